// Answers the message box or choice dialog that is up, on the next pass of the loop, as a user
// would: a click on the button with that caption, or on the command-link button with that title.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "gui/framework/LWindow.h"
#include "gui/windows/LCommandLinkButton.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"

namespace boxtest {

inline LWindow* ModalBox() {
  AKWindow* modal = AKApplication::GetShared()->GetModalWindow();
  return modal ? GetLWindowForView(modal->GetContentView()) : nullptr;
}

// Runs answer on the window that is modal once it holds the control (any other modal window,
// such as a progress window, is waited past).
inline void AnswerWhenUp(int control, std::function<void(LWindow*)> answer) {
  LRunLoop::PerformAfter(20, new LMainThreadFunction([control, answer] {
    LWindow* box = ModalBox();
    if (!box || !box->FindControl(control)) {
      AnswerWhenUp(control, answer);
      return;
    }
    answer(box);
  }));
}

inline void ClickControl(LWindow* box, int id) {
  int x = 0, y = 0, w = 0, h = 0;
  box->GetControlRect(id, &x, &y, &w, &h);
  const double s = box->GetBackingScaleFactor();
  AKHeadlessHost::GetDefault()->Click(box->GetNSWindow(), {(x + w / 2.0) / s, (y + h / 2.0) / s});
}

// The identifier of the push button with the caption, 0 when none.
inline int FindButton(LWindow* box, const std::string& caption) {
  const int ids[] = {1001, 1002, 1003, kCommandOK, kCommandCancel};
  for (int id : ids) {
    if (!box->FindControl(id)) continue;
    char text[260] = {};
    box->GetControlText(id, text);
    if (caption == text) return id;
  }
  return 0;
}

inline void ClickButtonLater(const std::string& caption) {
  LRunLoop::Post([caption] {
    LWindow* box = ModalBox();
    ASSERT_NE(box, nullptr) << "no box is up";
    const int id = FindButton(box, caption);
    ASSERT_NE(id, 0) << "no button " << caption;
    ClickControl(box, id);
  });
}

inline void ClickChoiceLater(const std::string& title) {
  LRunLoop::Post([title] {
    LWindow* box = ModalBox();
    ASSERT_NE(box, nullptr) << "no box is up";
    for (int id = 200; box->FindControl(id); ++id) {
      auto* b = dynamic_cast<LCommandLinkButton*>(
          LPaintControl::GetPaintControlForView(box->FindControl(id)));
      if (b && title == b->title) {
        ClickControl(box, id);
        return;
      }
    }
    ADD_FAILURE() << "no choice " << title;
  });
}

}  // namespace boxtest
