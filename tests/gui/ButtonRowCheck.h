// A window's button row checked against a height: its buttons that height (any, for 0), every
// other shown control inside the window and clear of them. And a window's shown controls all
// inside it, no two overlapping.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKView.h"

namespace buttonrow {

struct Box {
  int x, y, w, h;
};

inline bool Apart(const Box& a, const Box& b) {
  return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

inline void ExpectRowAtHeight(LWindow* w, const std::vector<int>& rowIds, int buttonH) {
  int W = 0, H = 0;
  w->GetClientSize(&W, &H);
  auto rect = [w](int id) {
    Box b{};
    w->GetControlRect(id, &b.x, &b.y, &b.w, &b.h);
    return b;
  };
  std::vector<Box> row;
  for (int id : rowIds) {
    AKView* button = w->FindControl(id);
    if (!button || button->IsHidden()) continue;
    const Box b = rect(id);
    if (buttonH > 0) {
      EXPECT_NEAR(b.h, buttonH, 1) << "button " << id;
    }
    row.push_back(b);
  }
  ASSERT_FALSE(row.empty()) << "no button in the row";
  for (const AKRef<AKView>& v : w->view->GetSubviews()) {
    const int id = int(v->GetTag());
    if (id == 0 || id == -1 || v->IsHidden()) continue;  // views without an id
    const Box b = rect(id);
    if (b.w <= 0 || b.h <= 0) continue;
    EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= W && b.y + b.h <= H)
        << "control " << id << " at " << b.x << "," << b.y << " " << b.w << "x" << b.h << " leaves the window of " << W
        << "x" << H;
    bool inRow = false;
    for (int r : rowIds) inRow = inRow || r == id;
    if (inRow) continue;
    for (const Box& r : row) EXPECT_TRUE(Apart(b, r)) << "control " << id << " runs into the button row";
  }
}

// Every shown control with an id lies inside the window, and no two overlap but a frame (of
// frameIds) and what it frames.
inline void ExpectControlsApart(LWindow* w, const std::vector<int>& frameIds = {}) {
  int W = 0, H = 0;
  w->GetClientSize(&W, &H);
  std::vector<std::pair<int, Box>> shown;
  for (const AKRef<AKView>& v : w->view->GetSubviews()) {
    const int id = int(v->GetTag());
    if (id <= 0 || v->IsHidden()) continue;
    Box b{};
    w->GetControlRect(id, &b.x, &b.y, &b.w, &b.h);
    if (b.w <= 0 || b.h <= 0) continue;
    EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= W && b.y + b.h <= H)
        << "control " << id << " at " << b.x << "," << b.y << " " << b.w << "x" << b.h << " leaves " << W << "x" << H;
    if (std::find(frameIds.begin(), frameIds.end(), id) == frameIds.end()) shown.emplace_back(id, b);
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      EXPECT_TRUE(Apart(shown[i].second, shown[j].second))
          << "controls " << shown[i].first << " and " << shown[j].first << " overlap";
    }
  }
}

}  // namespace buttonrow
