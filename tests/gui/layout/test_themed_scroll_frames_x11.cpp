// Under the desktop's GTK theme a framed list or text is GTK's framed scrolled window: the frame
// GTK itself draws round a tree view (compared with a real GtkScrolledWindow drawn here), the
// content set inside it, nothing round an unframed one. A text view shows the keyboard's focus by
// its caret alone, as GTK's text view does: the framework's edit view and the self-drawn text view
// alike, while a button still shows its ring. Adwaita light and dark, HighContrast, scales 1 and 2.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/framework/LControlFlags.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTextView.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using gtktheme::Hex;
using gtktheme::Near;

uint32_t Pack(const AKColor& c) {
  auto byte = [](double v) { return uint32_t(v * 255 + 0.5); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

// One row of device pixels of an image surface.
std::vector<uint32_t> Row(cairo_surface_t* s, int y, int from, int count) {
  cairo_surface_flush(s);
  const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      y * cairo_image_surface_get_stride(s));
  std::vector<uint32_t> row;
  for (int x = from; x < from + count; ++x) row.push_back(px[x] & 0xFFFFFF);
  return row;
}

// GTK's own framed scrolled window round a tree view, w x h points, drawn at the scale over the
// window's background: its middle row of device pixels.
std::vector<uint32_t> GtkFramedListRow(int w, int h, int scale, uint32_t windowBackground) {
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), false);
  gtk_container_add(GTK_CONTAINER(scrolled), tree);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  gtk_widget_set_size_request(scrolled, w, h);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w * scale, h * scale);
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, (windowBackground >> 16 & 255) / 255.0, (windowBackground >> 8 & 255) / 255.0,
                       (windowBackground & 255) / 255.0);
  cairo_paint(cr);
  gtk_widget_draw(scrolled, cr);
  cairo_destroy(cr);
  std::vector<uint32_t> row = Row(s, h * scale / 2, 0, w * scale);
  cairo_surface_destroy(s);
  gtk_widget_destroy(window);
  return row;
}

class ThemedScrollFrames : public wintest::ThemedWindowTest {
 protected:
  // The window's middle row of device pixels across a control, a few pixels beyond each side.
  std::vector<uint32_t> RowAcross(int id, int beyond) {
    int x = 0, y = 0, w = 0, h = 0;
    dialog.GetControlRect(id, &x, &y, &w, &h);
    cairo_surface_t* s = wintest::Host()->RenderWindow(Native());
    std::vector<uint32_t> row = Row(s, y + h / 2, x - beyond, w + 2 * beyond);
    cairo_surface_destroy(s);
    return row;
  }
  // The window's device pixels in a band round a box: `inside` pixels within its edges and
  // `outside` beyond them, less those of a caret (left, top, right, bottom), which blinks.
  std::vector<uint32_t> Band(int x, int y, int w, int h, int inside, int outside, const int caret[4] = nullptr) {
    cairo_surface_t* s = wintest::Host()->RenderWindow(Native());
    std::vector<uint32_t> band;
    for (int row = y - outside; row < y + h + outside; ++row) {
      const bool edgeRow = row < y + inside || row >= y + h - inside;
      const std::vector<uint32_t> r = Row(s, row, x - outside, w + 2 * outside);
      for (int i = 0; i < int(r.size()); ++i) {
        const int col = x - outside + i;
        const bool onCaret = caret && col >= caret[0] && col < caret[2] && row >= caret[1] && row < caret[3];
        if ((edgeRow || col < x + inside || col >= x + w - inside) && !onCaret) band.push_back(r[size_t(i)]);
      }
    }
    cairo_surface_destroy(s);
    return band;
  }
};

TEST_F(ThemedScrollFrames, AFramedListOrTextIsTheThemesFramedScrolledWindow) {
  enum { kListId = 700, kFramedTextId = 710, kPlainTextId = 720 };
  struct Case {
    const char* theme;
    bool dark;
  };
  for (const Case& c : {Case{"Adwaita", false}, Case{"Adwaita", true}, Case{"HighContrast", false}}) {
    for (int s : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.theme << (c.dark ? " dark" : " light") << " at scale " << s);
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", c.theme, nullptr);
      Build(s, c.dark);
      AKGtkThemeSetPreferDark(c.dark);
      // Placed in points.
      dialog.CreateListViewAt(kListId, LListFlags(), 20, 20, 200, 80);
      dialog.SetScrollViewFramed(kListId, true);
      LEditFlags framed;
      framed.border = framed.vScroller = true;
      dialog.CreateEditViewAt(kFramedTextId, framed, 20, 120, 200, 80);
      LEditFlags plain;
      plain.vScroller = true;
      dialog.CreateEditViewAt(kPlainTextId, plain, 20, 220, 200, 80);
      Show();
      const uint32_t window = Pack(AKGetThemeColors().windowBackground);
      const std::vector<uint32_t> gtk = GtkFramedListRow(200, 80, s, window);
      const uint32_t inside = gtk[gtk.size() / 2];
      int thickness = 0;
      while (thickness < int(gtk.size()) / 2 && !Near(gtk[size_t(thickness)], inside, 2)) ++thickness;
      ASSERT_GE(thickness, s) << "GTK draws no frame round its list";
      const int beyond = 3;
      for (int id : {kListId, kFramedTextId}) {
        SCOPED_TRACE(id == kListId ? "list" : "framed text");
        const std::vector<uint32_t> ours = RowAcross(id, beyond);
        // The frame's pixels and the first one inside it, at both ends, as GTK draws them.
        for (int i = 0; i <= thickness; ++i) {
          const size_t left = size_t(beyond + i), right = ours.size() - 1 - size_t(beyond + i);
          EXPECT_TRUE(Near(ours[left], gtk[size_t(i)], 2))
              << "pixel " << i << " from the left: " << Hex(ours[left]) << " against GTK's " << Hex(gtk[size_t(i)]);
          EXPECT_TRUE(Near(ours[right], gtk[gtk.size() - 1 - size_t(i)], 2))
              << "pixel " << i << " from the right: " << Hex(ours[right]) << " against GTK's "
              << Hex(gtk[gtk.size() - 1 - size_t(i)]);
        }
        EXPECT_TRUE(Near(ours[0], window, 2)) << "the window round the frame: " << Hex(ours[0]);
      }
      // Content set inside the frame by the frame's width.
      auto* scroll = dynamic_cast<AKScrollView*>(dialog.FindControl(kFramedTextId));
      ASSERT_NE(scroll, nullptr);
      const AKRect clip = scroll->GetContentView()->GetFrame();
      EXPECT_EQ(clip.MinX() * s, thickness);
      EXPECT_EQ(clip.MinY() * s, thickness);
      // An unframed text view has none: its own background to its edge.
      const std::vector<uint32_t> bare = RowAcross(kPlainTextId, beyond);
      EXPECT_TRUE(Near(bare[size_t(beyond)], inside, 2)) << "unframed text's edge: " << Hex(bare[size_t(beyond)]);
      dialog.Destroy();
    }
  }
}

TEST_F(ThemedScrollFrames, TextViewsShowTheKeyboardFocusByTheCaretAlone) {
  enum { kButtonId = 800, kTextId = 810, kSelfDrawnHostId = 820, kSelfDrawnTextId = 830 };
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (int s : {1, 2}) {
      SCOPED_TRACE(testing::Message() << theme << " at scale " << s);
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
      Build(s, false);
      AKGtkThemeSetPreferDark(false);
      dialog.CreatePushButtonAt(kButtonId, "Button", 20, 20, 120, 34);
      LEditFlags flags;
      flags.border = flags.vScroller = true;
      dialog.CreateEditViewAt(kTextId, flags, 20, 80, 200, 80);
      dialog.SetEditViewText(kTextId, "Quick brown fox");
      dialog.CreatePaintControl(kSelfDrawnHostId);
      dialog.MoveControl(kSelfDrawnHostId, 240 * s, 60 * s, 220 * s, 120 * s);
      LSelfDrawnRoot root(1);
      root.BindHost(&dialog, kSelfDrawnHostId);
      root.focusRing = true;
      root.backColor = MakeGuiColor(236, 236, 236);
      const float box[4] = {float(10 * s), float(20 * s), float(210 * s), float(100 * s)};
      LSelfDrawnTextView* selfDrawn = CreateSelfDrawnTextView(&root, kSelfDrawnTextId, box);
      ASSERT_NE(selfDrawn, nullptr);
      selfDrawn->SetText("Quick brown fox");
      Show();
      int bx, by, bw, bh, tx, ty, tw, th;
      dialog.GetControlRect(kButtonId, &bx, &by, &bw, &bh);
      dialog.GetControlRect(kTextId, &tx, &ty, &tw, &th);
      const int sx = 240 * s + 10 * s, sy = 60 * s + 20 * s, sw = 200 * s, sh = 80 * s;
      auto* scroll = dynamic_cast<AKScrollView*>(dialog.FindControl(kTextId));
      ASSERT_NE(scroll, nullptr);
      auto* text = dynamic_cast<AKTextView*>(scroll->GetDocumentView());
      ASSERT_NE(text, nullptr);
      // Both carets at the text's end; where they show, with a pixel's room.
      dialog.SetEditViewSelection(kTextId, 15, 15);
      selfDrawn->SetCaret(selfDrawn->GetText().size(), false);
      LRunLoop::RunPending();
      const AKRect caretPoints = text->ConvertRectToView(text->GetCaretRect(), dialog.view);
      const int caret[4] = {int(caretPoints.MinX() * s) - s, int(caretPoints.MinY() * s) - s,
                            int(caretPoints.MaxX() * s) + 2 * s, int(caretPoints.MaxY() * s) + 2 * s};
      const float* c = selfDrawn->caretRect;
      const int selfCaret[4] = {sx + int(c[0]) - selfDrawn->scrollPos[0] - s, sy + int(c[1]) - selfDrawn->scrollPos[1] - s,
                                sx + int(c[2]) - selfDrawn->scrollPos[0] + 2 * s,
                                sy + int(c[3]) - selfDrawn->scrollPos[1] + 2 * s};
      ASSERT_GT(caret[3] - caret[1], 4 * s);
      ASSERT_GT(selfCaret[3] - selfCaret[1], 4 * s);
      // Round each where the theme's rings lie: its edge, a few pixels within and beyond it.
      const int in = 8 * s, out = 4 * s;
      const std::vector<uint32_t> buttonBefore = Band(bx, by, bw, bh, in, out);
      const std::vector<uint32_t> textBefore = Band(tx, ty, tw, th, in, out, caret);
      const std::vector<uint32_t> selfBefore = Band(sx, sy, sw, sh, in, out, selfCaret);
      const std::vector<uint32_t> caretBefore = Band(caret[0], caret[1], caret[2] - caret[0], caret[3] - caret[1], 100, 0);
      // The focus on the button, as the keyboard shows it: its ring shows.
      Native()->MakeFirstResponder(dialog.FindControl(kButtonId));
      Native()->SetFocusRingVisible(true);
      LRunLoop::RunPending();
      ASSERT_EQ(Native()->GetFirstResponder(), dialog.FindControl(kButtonId));
      EXPECT_NE(Band(bx, by, bw, bh, in, out), buttonBefore) << "the focused button shows no ring";
      // On to the text view: its caret shows, nothing else round it changes.
      Native()->MakeFirstResponder(text);
      Native()->SetFocusRingVisible(true);
      LRunLoop::RunPending();
      ASSERT_EQ(Native()->GetFirstResponder(), text);
      EXPECT_NE(Band(caret[0], caret[1], caret[2] - caret[0], caret[3] - caret[1], 100, 0), caretBefore)
          << "no caret shows the focus";
      EXPECT_EQ(Band(tx, ty, tw, th, in, out, caret), textBefore) << "a ring round the focused text view";
      EXPECT_EQ(Band(bx, by, bw, bh, in, out), buttonBefore) << "the button's ring stays after the focus left";
      // The self-drawn text view focused by its own keyboard handling: its caret blinks, no ring.
      root.SetFocus(selfDrawn->handle, true);
      LRunLoop::RunPending();
      ASSERT_TRUE(selfDrawn->focused);
      EXPECT_TRUE(selfDrawn->IsCaretTimerArmed()) << "no caret shows the focus";
      EXPECT_EQ(Band(sx, sy, sw, sh, in, out, selfCaret), selfBefore) << "a ring round the focused self-drawn text view";
      root.DeleteChildren();
      root.UnbindHost();
      dialog.Destroy();
    }
  }
}

}  // namespace
