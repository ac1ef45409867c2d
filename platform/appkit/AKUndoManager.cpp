/*
 * Collects undo actions into groups and replays them. A registered action joins the open group,
 * and closing the outermost level moves that group to the stack that Target picks. Undo and Redo
 * each pop one group and run it inside a newly opened one, so whatever the actions register
 * becomes the step for the opposite direction.
 */
#include "platform/appkit/AKUndoManager.h"

#include <memory>

#include "platform/LRunLoop.h"

AKUndoManager::~AKUndoManager() {
  // A posted closing may still be waiting; it owns the flag, reads false and frees it without
  // touching this object.
  if (alive_) *alive_ = false;
}

void AKUndoManager::OpenGroup() {
  if (level_++ == 0) open_ = Group();
}

void AKUndoManager::CloseGroup() {
  if (level_ == 0) return;
  if (--level_ > 0) return;
  if (open_.actions.empty()) return;
  std::vector<Group>& target = Target();
  target.push_back(std::move(open_));
  open_ = Group();
  // Over the limit the oldest group goes; a limit of 0 keeps every group.
  if (levels_ > 0 && target.size() > levels_) target.erase(target.begin());
}

void AKUndoManager::CloseAutomaticGroup() {
  if (!automatic_) return;
  automatic_ = false;
  CloseGroup();
}

void AKUndoManager::RegisterUndo(Action action) {
  if (disabled_ > 0 || !action) return;
  if (!undoing_ && !redoing_) redo_.clear();
  if (level_ == 0) {
    // One group per pass of the main loop: closed when the pass ends.
    OpenGroup();
    automatic_ = true;
    // A non-null flag means a closing is already posted, which will also close a group opened
    // later in the same pass.
    if (!alive_) {
      auto* alive = new bool(true);
      alive_ = alive;
      LRunLoop::Post([this, alive] {
        if (*alive) {
          alive_ = nullptr;
          CloseAutomaticGroup();
        }
        delete alive;
      });
    }
  }
  open_.actions.push_back(std::move(action));
}

void AKUndoManager::Undo() {
  CloseAutomaticGroup();
  if (level_ > 0 || undo_.empty()) return;
  Group group = std::move(undo_.back());
  undo_.pop_back();
  undoing_ = true;
  OpenGroup();
  open_.name = group.name;
  // Last change first: after A then B, B is reversed before A, as B may build on A.
  for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) (*it)();
  CloseGroup();
  undoing_ = false;
}

void AKUndoManager::Redo() {
  CloseAutomaticGroup();
  if (level_ > 0 || redo_.empty()) return;
  Group group = std::move(redo_.back());
  redo_.pop_back();
  redoing_ = true;
  OpenGroup();
  open_.name = group.name;
  for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) (*it)();
  CloseGroup();
  redoing_ = false;
}
