// Under the desktop's GTK theme a framed list or text is GTK's framed scrolled window: the frame
// GTK itself draws round a tree view (compared with a real GtkScrolledWindow drawn here), the
// content set inside it, nothing round an unframed one. A text view shows the keyboard's focus by
// its caret alone, as GTK's text view does: the framework's edit view and the self-drawn text view
// alike, while a button still shows its ring. A list shows its horizontal bar only when its columns
// overflow; a text view's text is the theme's view text; a self-drawn check box shows the theme's
// focus outline. Adwaita light and dark, HighContrast, scales 1 and 2.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui/framework/LControlFlags.h"
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"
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

// The themes the window is compared in: Adwaita light and dark, HighContrast.
struct ThemeCase {
  const char* theme;
  bool dark;
};
constexpr ThemeCase kThemes[] = {{"Adwaita", false}, {"Adwaita", true}, {"HighContrast", false}};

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
  // The dialog built anew in the theme at the scale.
  void BuildIn(const ThemeCase& c, int scale) {
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", c.theme, nullptr);
    Build(scale, c.dark);
    AKGtkThemeSetPreferDark(c.dark);
  }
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
  for (const ThemeCase& c : kThemes) {
    for (int s : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.theme << (c.dark ? " dark" : " light") << " at scale " << s);
      BuildIn(c, s);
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

namespace {

bool ShowsHorizontalBar(AKScrollView* scroll) {
  AKScroller* bar = scroll->GetHorizontalScroller();
  return bar && bar->GetSuperview() == scroll && !bar->IsHidden();
}

// GTK's scrolled window (automatic bars) round a tree view with columns of these widths, w x h
// points: whether it shows its horizontal bar.
bool GtkListShowsHorizontalBar(std::initializer_list<int> columns, int w, int h) {
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), false);
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  for (int width : columns) {
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes("C", gtk_cell_renderer_text_new(), "text", 0, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, width);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
  }
  gtk_container_add(GTK_CONTAINER(scrolled), tree);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  gtk_widget_set_size_request(scrolled, w, h);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  const bool shown = gtk_widget_get_mapped(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scrolled)));
  gtk_widget_destroy(window);
  return shown;
}

// An empty list whose columns fit shows no horizontal bar, made at the framework's default size
// and placed smaller afterwards as windows do, or placed at once; one whose columns overflow does,
// as GTK's scrolled tree view.
TEST_F(ThemedScrollFrames, AListShowsItsHorizontalBarOnlyWhenItsColumnsOverflow) {
  enum { kMovedId = 900, kPlacedId = 910, kWideId = 920 };
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (int s : {1, 2}) {
      SCOPED_TRACE(testing::Message() << theme << " at scale " << s);
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
      ASSERT_FALSE(GtkListShowsHorizontalBar({60, 60}, 200, 120));
      ASSERT_TRUE(GtkListShowsHorizontalBar({160, 160}, 200, 120));
      Build(s, false);
      dialog.CreateListView(kMovedId, LListFlags());
      dialog.InitListView(kMovedId, "Name,60;Size,60");
      dialog.MoveControl(kMovedId, 20 * s, 20 * s, 200 * s, 120 * s);
      dialog.CreateListViewAt(kPlacedId, LListFlags(), 240, 20, 200, 120);
      dialog.InitListView(kPlacedId, "Name,60;Size,60");
      dialog.CreateListViewAt(kWideId, LListFlags(), 20, 160, 200, 120);
      dialog.InitListView(kWideId, "Name,160;Size,160");
      Show();
      for (int id : {kMovedId, kPlacedId}) {
        auto* scroll = dynamic_cast<AKScrollView*>(dialog.FindControl(id));
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(ShowsHorizontalBar(scroll)) << (id == kMovedId ? "moved" : "placed") << " list";
        EXPECT_LE(scroll->GetDocumentView()->GetFrame().Width(), scroll->GetContentView()->GetFrame().Width());
      }
      auto* wide = dynamic_cast<AKScrollView*>(dialog.FindControl(kWideId));
      ASSERT_NE(wide, nullptr);
      EXPECT_TRUE(ShowsHorizontalBar(wide)) << "overflowing list";
      dialog.Destroy();
    }
  }
}

// The pixel of a box of device pixels farthest from the ground colour: a full glyph's ink.
uint32_t Ink(cairo_surface_t* s, int x, int y, int w, int h, uint32_t ground) {
  auto distance = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
    return d;
  };
  uint32_t ink = ground;
  for (int row = y; row < y + h; ++row) {
    for (uint32_t p : Row(s, row, x, w)) {
      if (distance(p, ground) > distance(ink, ground)) ink = p;
    }
  }
  return ink;
}

// A text view's ground and text are the theme's text view's, light or dark (the dark look's ground
// is not a grey of its own): the framework's edit view and the self-drawn text view alike.
TEST_F(ThemedScrollFrames, ATextViewsTextIsTheThemesViewText) {
  enum { kTextId = 930, kSelfDrawnHostId = 931, kSelfDrawnTextId = 932 };
  for (const ThemeCase& c : kThemes) {
    for (int s : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.theme << (c.dark ? " dark" : " light") << " at scale " << s);
      BuildIn(c, s);
      LEditFlags flags;
      flags.border = flags.vScroller = true;
      dialog.CreateEditViewAt(kTextId, flags, 20, 20, 200, 80);
      dialog.SetEditViewText(kTextId, "\u2588\u2588\u2588");
      dialog.CreatePaintControl(kSelfDrawnHostId);
      dialog.MoveControl(kSelfDrawnHostId, 240 * s, 20 * s, 220 * s, 100 * s);
      LSelfDrawnRoot root(1);
      root.BindHost(&dialog, kSelfDrawnHostId);
      const float box[4] = {0, 0, float(200 * s), float(80 * s)};
      LSelfDrawnTextView* selfDrawn = CreateSelfDrawnTextView(&root, kSelfDrawnTextId, box);
      ASSERT_NE(selfDrawn, nullptr);
      selfDrawn->SetText("\u2588\u2588\u2588");
      Show();
      const uint32_t gtkText = gtktheme::Foreground({"window.background", "textview.view", "text"});
      const uint32_t gtkGround = gtktheme::Background({"window.background", "textview.view", "text"});
      int x = 0, y = 0, w = 0, h = 0;
      dialog.GetControlRect(kTextId, &x, &y, &w, &h);
      struct Place {
        const char* what;
        int x, y, w, h;
      };
      cairo_surface_t* shot = wintest::Host()->RenderWindow(Native());
      for (const Place& p : {Place{"edit view", x, y, w, h}, Place{"self-drawn text view", 240 * s, 20 * s, 200 * s, 80 * s}}) {
        SCOPED_TRACE(p.what);
        const uint32_t ground = Row(shot, p.y + p.h - 6 * s, p.x + p.w / 2, 1)[0];
        const uint32_t ink = Ink(shot, p.x + 4 * s, p.y + 4 * s, p.w / 2, p.h / 2, ground);
        EXPECT_TRUE(Near(ground, gtkGround, 2)) << "ground " << Hex(ground) << " against GTK's " << Hex(gtkGround);
        EXPECT_TRUE(Near(ink, gtkText, 2)) << "text " << Hex(ink) << " against GTK's " << Hex(gtkText);
      }
      cairo_surface_destroy(shot);
      root.DeleteChildren();
      root.UnbindHost();
      dialog.Destroy();
    }
  }
}

// The colour of GTK's focus outline of a check button (gtk_render_focus on its node) drawn over
// the ground, at the scale: its pixel farthest from the ground.
uint32_t GtkCheckFocusOutline(uint32_t ground, int scale) {
  const int w = 120, h = 24;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w * scale, h * scale);
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, (ground >> 16 & 255) / 255.0, (ground >> 8 & 255) / 255.0, (ground & 255) / 255.0);
  cairo_paint(cr);
  GtkStyleContext* node = gtktheme::NodeContext({"window.background", "checkbutton"});
  gtk_style_context_set_state(node, GTK_STATE_FLAG_FOCUSED);
  gtk_style_context_set_scale(node, scale);
  gtk_render_focus(node, cr, 4, 4, w - 8, h - 8);
  g_object_unref(node);
  cairo_destroy(cr);
  const uint32_t ink = Ink(s, 0, 0, w * scale, h * scale, ground);
  cairo_surface_destroy(s);
  return ink;
}

// A self-drawn check box focused from the keyboard shows the theme's check button outline round
// its mark and label, as GTK's check button does; not a glow of its own round the mark.
TEST_F(ThemedScrollFrames, ASelfDrawnCheckBoxShowsTheThemesFocusOutline) {
  enum { kHostId = 940, kCheckId = 950 };
  for (const ThemeCase& c : kThemes) {
    for (int s : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.theme << (c.dark ? " dark" : " light") << " at scale " << s);
      BuildIn(c, s);
      dialog.CreatePaintControl(kHostId);
      const int hx = 20 * s, hy = 20 * s;
      dialog.MoveControl(kHostId, hx, hy, 300 * s, 80 * s);
      LSelfDrawnRoot root(1);
      root.BindHost(&dialog, kHostId);
      root.focusRing = true;
      const float bounds[4] = {float(10 * s), float(20 * s), float(250 * s), float(44 * s)};
      LSelfDrawnCheckBox* check = CreateSelfDrawnCheckBox(&root, kCheckId, bounds);
      ASSERT_NE(check, nullptr);
      check->SetText("Invert the Image");
      Show();
      const int x = hx + int(bounds[0]), y = hy + int(bounds[1]);
      const int w = int(bounds[2] - bounds[0]), h = int(bounds[3] - bounds[1]);
      const int out = 4 * s;
      cairo_surface_t* before = wintest::Host()->RenderWindow(Native());
      root.SetFocus(check->handle, true);
      LRunLoop::RunPending();
      ASSERT_TRUE(check->DrawsFocus());
      cairo_surface_t* after = wintest::Host()->RenderWindow(Native());
      // The pixels the focus changed: where they lie, and the one farthest from what it covered.
      int changed = 0, right = -1;
      uint32_t ink = 0, under = 0;
      int inkDistance = -1;
      for (int row = y - out; row < y + h + out; ++row) {
        const std::vector<uint32_t> a = Row(before, row, x - out, w + 2 * out);
        const std::vector<uint32_t> b = Row(after, row, x - out, w + 2 * out);
        for (size_t i = 0; i < a.size(); ++i) {
          if (a[i] == b[i]) continue;
          ++changed;
          right = std::max(right, x - out + int(i));
          int d = 0;
          for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int(a[i] >> shift & 255) - int(b[i] >> shift & 255)));
          if (d > inkDistance) inkDistance = d, ink = b[i], under = a[i];
        }
      }
      cairo_surface_destroy(before);
      cairo_surface_destroy(after);
      ASSERT_GT(changed, 0) << "the focus shows nothing";
      EXPECT_GT(right, hx + int(check->labelBox[0] + check->labelBox[2]) / 2) << "the outline leaves the label out";
      const uint32_t gtk = GtkCheckFocusOutline(under, s);
      EXPECT_TRUE(Near(ink, gtk, 3)) << "outline " << Hex(ink) << " against GTK's " << Hex(gtk);
      root.DeleteChildren();
      root.UnbindHost();
      dialog.Destroy();
    }
  }
}

}  // namespace
