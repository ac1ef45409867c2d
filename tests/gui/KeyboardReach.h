// Which controls of a window the pointer can work but Tab never reaches: every shown, enabled
// button, pop-up, editable field, slider, list, tab row, link, date picker and painted stop must
// be in the window's key view loop.
#pragma once

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "gui/cocoa/LCocoaControls.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKDatePicker.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKTabView.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKWindow.h"

namespace qvtest {

inline bool WorkedByPointer(AKView* v) {
  if (auto* link = dynamic_cast<LCocoaHyperLinkImpl*>(v)) return link->IsLinkEnabled();
  if (auto* field = dynamic_cast<AKTextField*>(v)) return field->IsEnabled() && field->IsEditable();
  if (auto* control = dynamic_cast<AKControl*>(v)) {
    if (!control->IsEnabled()) return false;
    return dynamic_cast<AKButton*>(v) || dynamic_cast<AKSlider*>(v) || dynamic_cast<AKOutlineView*>(v) ||
           dynamic_cast<AKDatePicker*>(v);
  }
  if (auto* tabs = dynamic_cast<AKTabView*>(v)) return tabs->AcceptsFirstResponder();
  return false;
}

inline void CollectMissed(AKView* v, const std::set<AKView*>& reached, std::vector<std::string>* missed) {
  if (!v || v->IsHidden()) return;
  if (WorkedByPointer(v) && !reached.count(v)) {
    std::string name = typeid(*v).name();
    if (auto* button = dynamic_cast<AKButton*>(v)) name += " \"" + button->GetTitle() + "\"";
    missed->push_back(name + " #" + std::to_string(v->GetTag()));
  }
  // A list's own rows and cells are its own.
  if (dynamic_cast<AKOutlineView*>(v)) return;
  for (const AKRef<AKView>& sub : v->GetSubviews()) CollectMissed(sub.Get(), reached, missed);
}

// What Tab misses, one line a control (its class, title and tag); empty when it misses nothing.
inline std::vector<std::string> ControlsTabMisses(AKWindow* w) {
  const std::vector<AKView*> loop = w->GetKeyViewLoop();
  const std::set<AKView*> reached(loop.begin(), loop.end());
  std::vector<std::string> missed;
  if (w->GetToolbarView() && w->IsToolbarVisible()) CollectMissed(w->GetToolbarView(), reached, &missed);
  CollectMissed(w->GetContentView(), reached, &missed);
  return missed;
}

}  // namespace qvtest
