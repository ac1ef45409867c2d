// The welcome overlay's tips on a main window made with the welcome not yet seen: each inside
// the window, touching the control it names (or under or over it just beyond the controls
// stacked against it across its middle, each within its height of the next: a tab hemmed in by
// the menu bar and the toolbar's buttons, a field with another row above it), and covering no
// control the window shows (named or not: the toolbar's buttons and tabs, the output area's
// fields, labels and buttons, the menu bar's titles, the status bar's texts, the group boxes'
// titles, the scroll bars) nor another tip.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/dialogs/LWelcomeOverlay.h"
#include "app/main_window/MainDialogPrivate.h"
#include "tests/app/MainWindowFixture.h"
#include "app/shell/MainWindowCommands.h"
#include "base/strings/LUnicode.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKSimpleControls.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace qvtest {

inline void ExpectWelcomeTipsClearOfEveryControl(MainDialog* window, double scale) {
  struct Target {
    const char* tipStart;
    int id;
    bool toolBarItem, tab;
  };
  const Target targets[] = {
      {"Click here to add image", kCmdAddFiles, true, false},
      {"Click here to view more", kMainEditTab, false, true},
      {"Click here to change", kMainEncoderSettings, false, false},
      {"View selected image", kMainPreviewPane, false, false},
      {"Select the output format", kMainOutputFormatBox, false, false},
      {"Edit your images", kMainEffectsButton, false, false},
      {"Click here to convert", kMainConvertButton, false, false},
  };
  window->OnWindowReady();
  ASSERT_TRUE(MainDialogProbe::Welcome(*window));
  // Everything in screen pixels, the controls from the window's own geometry.
  auto toScreen = [&](int x, int y, int w, int h) {
    int a[2] = {x, y}, b[2] = {x + w, y + h};
    window->ClientToScreenPoint(a);
    window->ClientToScreenPoint(b);
    return LRectangle{a[0], a[1], b[0], b[1]};
  };
  // Where each target's control shows (empty where none does).
  auto namedRects = [&] {
    std::vector<LRectangle> rects;
    for (const Target& t : targets) {
      int x = 0, y = 0, w = 0, h = 0;
      LRectangle r{};
      if (t.toolBarItem) {
        if (window->ToolBar().GetItemRect(t.id, &x, &y, &w, &h)) r = toScreen(x, y, w, h);
      } else if (t.tab) {
        if (window->ToolBar().GetTabRect(t.id, &r)) r = toScreen(r.left, r.top, r.right - r.left, r.bottom - r.top);
      } else if (window->GetControlView(t.id) && !window->GetControlView(t.id)->IsHiddenOrHasHiddenAncestor()) {
        window->GetControlRect(t.id, &x, &y, &w, &h);
        r = toScreen(x, y, w, h);
      }
      rects.push_back(r);
    }
    return rects;
  };
  // The tips are placed after the window's first layout, and a control laid out later gets its
  // tip then: late on a loaded machine. Waited for: a tip at every control that shows.
  const bool settled = wintest::RunUntil([&] {
    const std::vector<AKRect> tips = MainDialogProbe::Welcome(*window)->TipFrames();
    const std::vector<LRectangle> rects = namedRects();
    int shown = 0;
    for (size_t i = 0; i < tips.size() && i < rects.size(); ++i) {
      if (rects[i].right > rects[i].left && tips[i].IsEmpty()) return false;
      shown += !tips[i].IsEmpty();
    }
    return shown >= 5;
  }, 30000);
  EXPECT_TRUE(settled) << "fewer than five tips, or a control without its tip, after 30 s";
  const std::vector<LRectangle> named = namedRects();
  for (size_t i = 0; i < std::size(targets); ++i) {
    if (targets[i].toolBarItem || targets[i].tab) {
      EXPECT_GT(named[i].right, named[i].left) << targets[i].tipStart << ": the toolbar shows no such item";
    }
  }
  // Every control shown: the named ones, the toolbar's buttons beside them, and whatever else the
  // window publishes as a control (its frames in client points).
  std::vector<LRectangle> controls = named;
  for (int id : {kCmdAddFolder, kCmdSelectAll}) {
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(window->ToolBar().GetItemRect(id, &x, &y, &w, &h)) << "toolbar button " << id;
    controls.push_back(toScreen(x, y, w, h));
  }
  const std::vector<AKRect> published = ShownControlFrames(window->GetNSWindow());
  EXPECT_GT(published.size(), 15u) << "the window publishes too few controls to check against";
  for (const AKRect& f : published) {
    controls.push_back(toScreen(int(std::lround(f.MinX() * scale)), int(std::lround(f.MinY() * scale)),
                                int(std::lround(f.Width() * scale)), int(std::lround(f.Height() * scale))));
  }
  // The menu bar's titles, the status bar's texts and group boxes' titles, read from the tree
  // here; a status text covers its characters, or its whole part where it tells none.
  std::vector<AKAccessibleNode> pending = AKAccessibleWindowChildren(window->GetNSWindow());
  auto pointsToScreen = [&](const AKRect& f) {
    return toScreen(int(std::lround(f.MinX() * scale)), int(std::lround(f.MinY() * scale)),
                    int(std::lround(f.Width() * scale)), int(std::lround(f.Height() * scale)));
  };
  int menuTitles = 0, statusTexts = 0;
  while (!pending.empty()) {
    const AKAccessibleNode node = pending.back();
    pending.pop_back();
    AKAccessibleInfo info;
    if (!AKDescribeAccessible(node, &info)) continue;
    const std::vector<AKAccessibleNode> children = AKAccessibleChildren(node);
    if (info.role == AKAccessibleRole::kMenuBar) {
      for (const AKAccessibleNode& title : children) {
        AKAccessibleInfo t;
        if (!AKDescribeAccessible(title, &t) || t.frame.IsEmpty()) continue;
        controls.push_back(pointsToScreen(t.frame));
        ++menuTitles;
      }
    } else if (info.role == AKAccessibleRole::kStatusBar) {
      for (const AKAccessibleNode& part : children) {
        AKAccessibleInfo t;
        if (!AKDescribeAccessible(part, &t) || t.name.empty()) continue;
        AKRect shown = t.frame, first, last;
        const int n = int(Utf8CharCount(t.name.c_str()));
        if (AKGetAccessibleCharacterRect(part, 0, &first) && AKGetAccessibleCharacterRect(part, n - 1, &last))
          shown = first.Union(last);
        controls.push_back(pointsToScreen(shown));
        ++statusTexts;
      }
    } else {
      // A group box's title stands in the gap of its top edge.
      const auto* box = node.part == kAKAccessibleWhole ? dynamic_cast<const AKBox*>(node.view) : nullptr;
      if (box && !box->TitleRect().IsEmpty()) {
        const AKRect t = box->TitleRect();
        controls.push_back(pointsToScreen(AKRect(info.frame.MinX() + t.MinX(), info.frame.MinY() + t.MinY(), t.Width(),
                                                 t.Height())));
      }
      pending.insert(pending.end(), children.begin(), children.end());
    }
  }
  EXPECT_GE(menuTitles, 4) << "the menu bar's titles are not published";
  EXPECT_GE(statusTexts, 2) << "the status bar's texts are not published";
  const LRectangle frame = MainDialogProbe::WelcomeFrame(*window);
  const std::vector<AKRect> tips = MainDialogProbe::Welcome(*window)->TipFrames();
  ASSERT_EQ(tips.size(), std::size(targets));
  auto overlap = [](const LRectangle& a, const LRectangle& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  std::vector<LRectangle> shown;
  for (size_t i = 0; i < tips.size(); ++i) {
    SCOPED_TRACE(targets[i].tipStart);
    const bool hasControl = named[i].right > named[i].left;
    EXPECT_EQ(!tips[i].IsEmpty(), hasControl) << "a tip shows exactly where its control does";
    if (tips[i].IsEmpty()) continue;
    const AKRect px = ScreenRectToGlobalPixels(tips[i], nullptr);
    const LRectangle tip{int(std::lround(px.MinX())), int(std::lround(px.MinY())), int(std::lround(px.MaxX())),
                         int(std::lround(px.MaxY()))};
    EXPECT_GE(tip.left, frame.left);
    EXPECT_GE(tip.top, frame.top);
    EXPECT_LE(tip.right, frame.right);
    EXPECT_LE(tip.bottom, frame.bottom);
    for (const LRectangle& c : controls) {
      EXPECT_FALSE(overlap(tip, c)) << "covers a control: tip " << tip.left << "," << tip.top << "-" << tip.right
                                    << "," << tip.bottom << " control " << c.left << "," << c.top << "-" << c.right
                                    << "," << c.bottom;
    }
    const int reach = int(4 * scale);
    auto grown = [reach](const LRectangle& r) {
      return LRectangle{r.left - reach, r.top - reach, r.right + reach, r.bottom + reach};
    };
    // In line with it beyond its column's stack: the stack's ends, walked from the control.
    const LRectangle& n = named[i];
    const int step = n.bottom - n.top + 1, quarter = (n.right - n.left) / 4;
    int top = n.top, bottom = n.bottom;
    for (bool moved = true; moved;) {
      moved = false;
      for (const LRectangle& c : controls) {
        if (c.right <= n.left + quarter || c.left >= n.right - quarter) continue;
        if (c.top < top && c.bottom >= top - step) top = c.top, moved = true;
        if (c.bottom > bottom && c.top <= bottom + step) bottom = c.bottom, moved = true;
      }
    }
    const bool inLine = tip.left < n.right && n.left < tip.right;
    const bool beyondItsStack = inLine && ((tip.bottom <= n.top && tip.bottom >= top - reach) ||
                                           (tip.top >= n.bottom && tip.top <= bottom + reach));
    EXPECT_TRUE(overlap(tip, grown(named[i])) || beyondItsStack) << "points at its control from afar";
    for (const LRectangle& other : shown) EXPECT_FALSE(overlap(tip, other)) << "covers another tip";
    shown.push_back(tip);
  }
}

}  // namespace qvtest
