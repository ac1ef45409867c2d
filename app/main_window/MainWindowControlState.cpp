/*
 * Answers whether an id is enabled by scanning the list kept for its place; an id that no entry
 * names reads as disabled.
 */
#include "app/main_window/MainWindowControlState.h"


namespace {

bool Find(const std::vector<QVCommandState>& list, int32_t id) {
  // The last rule that names an id decides it.
  bool enabled = false;
  for (const QVCommandState& s : list) {
    if (s.id == id) enabled = s.enabled;
  }
  return enabled;
}

}  // namespace

bool QVControlStates::MenuEnabled(int32_t id) const { return Find(menu, id); }
bool QVControlStates::ToolbarEnabled(int32_t id) const { return Find(toolbar, id); }
bool QVControlStates::ControlEnabled(int32_t id) const { return Find(controls, id); }
