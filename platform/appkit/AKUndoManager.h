// An undo manager: groups of actions that reverse changes. While an undo runs, what it registers
// goes to the redo stack, and the other way round; a new change clears the redo stack. Changes
// registered outside an explicit group form one group per pass of the main loop, as changes of
// one user event belong together.
#pragma once

#include <functional>
#include <string>
#include <vector>

class AKUndoManager {
 public:
  using Action = std::function<void()>;

  AKUndoManager() = default;
  ~AKUndoManager();
  AKUndoManager(const AKUndoManager&) = delete;
  AKUndoManager& operator=(const AKUndoManager&) = delete;

  void RegisterUndo(Action action);

  void Undo();
  void Redo();
  // Closes an automatic group now (the main loop does it at the end of a pass).
  void CloseAutomaticGroup();
  bool IsUndoRegistrationEnabled() const { return disabled_ == 0; }

 private:
  struct Group {
    std::vector<Action> actions;
    std::string name;
  };
  std::vector<Group>& Target() { return undoing_ ? redo_ : undo_; }
  void OpenGroup();
  void CloseGroup();

  std::vector<Group> undo_;
  std::vector<Group> redo_;
  Group open_;
  bool* alive_ = nullptr;  // cleared on destruction, for the scheduled closing of a group
  size_t levels_ = 0;
  int level_ = 0;
  int disabled_ = 0;
  bool automatic_ = false;
  bool undoing_ = false;
  bool redoing_ = false;
};
