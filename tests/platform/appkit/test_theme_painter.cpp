// With a desktop theme installed, the model's controls hand their drawing to the theme's painter
// with the states they are in and take the theme's colours (window, text, selection); a window
// that is not the active one draws in the backdrop state and is redrawn when that changes; a theme
// change redraws every window and is announced; pictures drawn outside windows keep their
// colours.
#include <cairo.h>
#include <pango/pango.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

// The file's names stand apart from those of the files compiled with it.
namespace theme_painter_test {

namespace {

struct Call {
  AKThemePart part;
  AKRect rect;
  unsigned state;
  bool backdrop;  // the window drawn was not the active one
};

// Paints each part in a colour of its own and records what it was asked for.
class RecordingPainter : public AKThemePainter {
 public:
  RecordingPainter() {
    colors.dark = true;
    colors.windowBackground = AKColor::FromBytes(0x24, 0x68, 0xAC);
    colors.windowText = AKColor::FromBytes(0xF0, 0xE0, 0x10);
    colors.viewBackground = AKColor::FromBytes(0x10, 0x20, 0x30);
    colors.viewText = AKColor::FromBytes(0xE0, 0xF0, 0x20);
  }
  const AKThemeColors& GetColors() const override { return colors; }
  void DrawPart(cairo_t* cr, AKThemePart part, const AKRect& rect, unsigned state) override {
    calls.push_back({part, rect, state, AKIsThemeBackdrop()});
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, rect.MinX(), rect.MinY(), rect.Width(), rect.Height());
    cairo_fill(cr);
  }
  void DrawFocus(cairo_t*, AKThemePart part, const AKRect& rect) override {
    calls.push_back({part, rect, kAKThemeFocused, AKIsThemeBackdrop()});
  }
  AKColor GetTextColor(AKThemePart, unsigned) override { return AKColor::FromBytes(1, 2, 3); }
  AKSize GetMinimumSize(AKThemePart) override { return {16, 24}; }
  void SetPreferDark(bool dark) override { colors.dark = dark; }

  bool Drew(AKThemePart part, unsigned state) const {
    for (const Call& c : calls) {
      if (c.part == part && (c.state & state) == state) return true;
    }
    return false;
  }

  AKThemeColors colors;
  std::vector<Call> calls;
};

class FlippedView : public AKView {
 public:
  using AKView::AKView;
  bool IsFlipped() const override { return true; }
};

uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t p;
  std::memcpy(&p, row + x * 4, 4);
  return p & 0xFFFFFF;
}

class ThemePainter : public ::testing::Test {
 protected:
  void SetUp() override {
    AKHeadlessHost::GetDefault()->SetSingleScreen(1440, 900, 1.0);
    AKSetThemePainter(&painter);
    window = AKMake<AKWindow>(AKRect(100, 100, 200, 120), kAKWindowStyleTitled);
    auto content = AKMake<FlippedView>(AKRect(0, 0, 200, 120));
    window->SetContentView(content.Get());
  }
  void TearDown() override {
    AKSetThemePainter(nullptr);
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) w->Close();
    LRunLoop::RunPending();
  }
  cairo_surface_t* Render() { return AKHeadlessHost::GetDefault()->RenderWindow(window.Get()); }

  RecordingPainter painter;
  AKRef<AKWindow> window;
};

TEST_F(ThemePainter, ControlsAskThePainterWithTheirStates) {
  auto push = AKMake<AKButton>(AKRect(10, 10, 80, 24));
  push->SetTitle("OK");
  push->SetHighlighted(true);
  auto check = AKMake<AKButton>(AKRect(10, 40, 80, 20));
  check->SetButtonType(kAKButtonTypeSwitch);
  check->SetState(kAKOnState);
  check->SetEnabled(false);
  auto slider = AKMake<AKSlider>(AKRect(100, 10, 90, 24));
  auto progress = AKMake<AKProgressIndicator>(AKRect(100, 40, 90, 12));
  auto help = AKMake<AKButton>(AKRect(10, 70, 24, 24));
  help->SetBezelStyle(kAKBezelStyleHelpButton);
  for (AKView* v : std::vector<AKView*>{push.Get(), check.Get(), slider.Get(), progress.Get(), help.Get()})
    window->GetContentView()->AddSubview(v);
  cairo_surface_t* s = Render();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(painter.Drew(AKThemePart::kButton, kAKThemePressed));
  EXPECT_TRUE(painter.Drew(AKThemePart::kCheck, kAKThemeChecked | kAKThemeDisabled));
  EXPECT_TRUE(painter.Drew(AKThemePart::kScaleTrough, 0));
  EXPECT_TRUE(painter.Drew(AKThemePart::kScaleSlider, 0));
  EXPECT_TRUE(painter.Drew(AKThemePart::kProgressTrough, 0));
  // The window's own background is the theme's; the round help button shows the theme's button
  // face (not a white one on a dark window).
  EXPECT_EQ(PixelAt(s, 195, 115), 0x2468ACu);
  EXPECT_EQ(PixelAt(s, 15, 82), 0x00FF00u);
  cairo_surface_destroy(s);
}

TEST_F(ThemePainter, StandardColoursBecomeTheThemesAndOthersStay) {
  struct Case {
    AKColor in;
    bool onView;
    AKColor out;
  };
  const AKThemeColors& c = painter.colors;
  const Case cases[] = {
      {AKColor::Grey(75 / 255.0), false, c.windowBackground},
      {AKColor::Grey(0.925), false, c.windowBackground},
      {AKColor::White(), false, c.viewBackground},
      {AKColor::Grey(48 / 255.0), true, c.viewBackground},
      {AKColor::FromBytes(200, 10, 10), false, AKColor::FromBytes(200, 10, 10)},
      {AKColor::Grey(75 / 255.0, 0.5), false, AKColor::Grey(75 / 255.0, 0.5)},
  };
  for (const Case& k : cases) EXPECT_EQ(AKThemeBackgroundColor(k.in, k.onView), k.out);
  EXPECT_EQ(AKThemeTextColor(AKColor::White(), false), c.windowText);
  EXPECT_EQ(AKThemeTextColor(AKColor::Black(), true), c.viewText);
  EXPECT_EQ(AKThemeTextColor(AKColor::Black().WithAlpha(0.5), false), c.windowText.WithAlpha(0.5));
  EXPECT_EQ(AKThemeTextColor(AKColor::Red(), false), AKColor::Red());
  AKSetThemePainter(nullptr);
  EXPECT_EQ(AKThemeBackgroundColor(AKColor::White(), true), AKColor::White());
  EXPECT_EQ(AKThemeTextColor(AKColor::White(), false), AKColor::White());
}

TEST_F(ThemePainter, LabelsTakeTheThemesTextAndOnlyWindowSurfacesAreMarked) {
  auto label = AKMake<AKTextField>(AKRect(10, 10, 180, 30));
  label->SetStringValue("WWWWWWWW");
  label->SetEditable(false);
  label->SetBezeled(false);
  label->SetDrawsBackground(false);
  label->SetTextColor(AKColor::White());
  label->SetFont(AKFont::BoldSystemFont(24));
  window->GetContentView()->AddSubview(label.Get());
  cairo_surface_t* s = Render();
  ASSERT_NE(s, nullptr);
  int themed = 0, white = 0;
  for (int y = 10; y < 40; ++y) {
    for (int x = 10; x < 190; ++x) {
      themed += PixelAt(s, x, y) == 0xF0E010u;
      white += PixelAt(s, x, y) == 0xFFFFFFu;
    }
  }
  EXPECT_GT(themed, 20);
  EXPECT_EQ(white, 0);
  cairo_t* windowCr = cairo_create(s);
  EXPECT_TRUE(AKIsWindowSurface(windowCr));
  cairo_destroy(windowCr);
  cairo_surface_destroy(s);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(picture);
  EXPECT_FALSE(AKIsWindowSurface(cr));
  cairo_destroy(cr);
  cairo_surface_destroy(picture);
}

// A list's cells show their text in the view's text colour, not the labels' (the two differ in
// every desktop theme: black against dark grey in a light one), and a selected row's in the
// theme's selected text colour, even where that differs from the view's text only on the
// selection (a light theme's black text).
TEST_F(ThemePainter, ListRowsShowTheViewsTextAndSelectedRowsTheSelectedTextColour) {
  painter.colors.viewText = AKColor::FromBytes(0x01, 0x02, 0x03);
  painter.colors.selectedText = AKColor::FromBytes(0xFE, 0xFD, 0xFC);
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    auto row = AKMake<AKTableRowView>(AKRect(0, 0, 200, 40));
    auto cell = AKMake<AKTextField>(AKRect(0, 0, 200, 40));
    cell->SetStringValue("WWWWWWWW");
    cell->SetFont(AKFont::BoldSystemFont(24));
    cell->SetTextColor(AKColor::Black());
    cell->SetEditable(false);
    cell->SetBezeled(false);
    cell->SetDrawsBackground(false);
    row->AddSubview(cell.Get());
    row->SetSelected(selected);
    window->GetContentView()->AddSubview(row.Get());
    cairo_surface_t* s = Render();
    const uint32_t wanted = selected ? 0xFEFDFCu : 0x010203u;
    int themed = 0, label = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 200; ++x) {
        themed += PixelAt(s, x, y) == wanted;
        label += PixelAt(s, x, y) == 0xF0E010u;  // the window's (labels') text
      }
    }
    EXPECT_GT(themed, 20);
    EXPECT_EQ(label, 0);
    cairo_surface_destroy(s);
    row->RemoveFromSuperview();
  }
}

// A text field being typed in is the theme's focused entry while its window is the active one,
// as the toolkit's own entries are; the same field in a window that is not, and the field left,
// are the plain entry.
TEST_F(ThemePainter, ATypedInFieldIsTheFocusedEntryInTheActiveWindowOnly) {
  auto field = AKMake<AKTextField>(AKRect(10, 10, 180, 24));
  field->SetEditable(true);
  field->SetBezeled(true);
  auto other = AKMake<AKTextField>(AKRect(10, 50, 120, 24));
  other->SetEditable(true);
  other->SetBezeled(true);
  window->GetContentView()->AddSubview(field.Get());
  window->GetContentView()->AddSubview(other.Get());
  AKRef<AKWindow> elsewhere = AKMake<AKWindow>(AKRect(400, 100, 200, 120), kAKWindowStyleTitled);
  // Whether that field's entry (told by its width) was drawn focused.
  auto focusedEntry = [&](const AKTextField& f) {
    painter.calls.clear();
    cairo_surface_destroy(Render());
    bool drawn = false, focused = false;
    for (const Call& c : painter.calls) {
      if (c.part != AKThemePart::kEntry || c.rect.Width() != f.GetFrame().Width()) continue;
      drawn = true;
      focused = focused || (c.state & kAKThemeFocused) != 0;
    }
    EXPECT_TRUE(drawn);
    return focused;
  };
  window->MakeKeyAndOrderFront();
  ASSERT_TRUE(window->MakeFirstResponder(field.Get()));
  LRunLoop::RunPending();
  EXPECT_TRUE(focusedEntry(*field));
  EXPECT_FALSE(focusedEntry(*other));
  elsewhere->MakeKeyAndOrderFront();
  LRunLoop::RunPending();
  EXPECT_FALSE(focusedEntry(*field)) << "focused in a window that is not the active one";
  window->MakeKeyAndOrderFront();
  ASSERT_TRUE(window->MakeFirstResponder(other.Get()));
  LRunLoop::RunPending();
  EXPECT_FALSE(focusedEntry(*field));
  EXPECT_TRUE(focusedEntry(*other));
  elsewhere->Close();
}

TEST_F(ThemePainter, AnInactiveWindowDrawsInTheBackdropStateAndIsRedrawnWhenItChanges) {
  auto push = AKMake<AKButton>(AKRect(10, 10, 80, 24));
  push->SetTitle("OK");
  window->GetContentView()->AddSubview(push.Get());
  AKRef<AKWindow> other = AKMake<AKWindow>(AKRect(400, 100, 200, 120), kAKWindowStyleTitled);
  auto drawnInBackdrop = [&](bool* any, bool* all) {
    painter.calls.clear();
    cairo_surface_destroy(Render());
    *any = false;
    *all = !painter.calls.empty();
    for (const Call& c : painter.calls) {
      *any = *any || c.backdrop;
      *all = *all && c.backdrop;
    }
  };
  struct Step {
    AKWindow* key;
    bool backdrop;
  };
  for (const Step& step : {Step{window.Get(), false}, Step{other.Get(), true}, Step{window.Get(), false}}) {
    const int before = AKHeadlessHost::GetDefault()->GetDisplayCount(window.Get());
    step.key->MakeKeyAndOrderFront();
    LRunLoop::RunPending();
    EXPECT_GT(AKHeadlessHost::GetDefault()->GetDisplayCount(window.Get()), before);
    bool any = false, all = false;
    drawnInBackdrop(&any, &all);
    EXPECT_EQ(any, step.backdrop);
    EXPECT_EQ(all, step.backdrop);
    EXPECT_FALSE(AKIsThemeBackdrop()) << "the state outlived the drawing";
  }
  other->Close();
}

// A window that stays in its backdrop look while the keys move between two others keeps what it
// drew: only the windows whose look changed are drawn again.
TEST_F(ThemePainter, AWindowWhoseLookHoldsIsNotRedrawnWhenTheKeysMoveElsewhere) {
  AKHeadlessHost* host = AKHeadlessHost::GetDefault();
  AKRef<AKWindow> other = AKMake<AKWindow>(AKRect(400, 100, 200, 120), kAKWindowStyleTitled);
  AKRef<AKWindow> aside = AKMake<AKWindow>(AKRect(100, 400, 200, 120), kAKWindowStyleTitled);
  aside->SetContentView(AKMake<FlippedView>(AKRect(0, 0, 200, 120)).Get());
  aside->OrderFront();
  window->MakeKeyAndOrderFront();
  LRunLoop::RunPending();
  cairo_surface_destroy(Render());
  cairo_surface_destroy(host->RenderWindow(aside.Get()));
  const int asideBefore = host->GetDisplayCount(aside.Get());
  for (AKWindow* key : {other.Get(), window.Get(), other.Get()}) {
    const int before = host->GetDisplayCount(window.Get());
    key->MakeKeyAndOrderFront();
    LRunLoop::RunPending();
    EXPECT_GT(host->GetDisplayCount(window.Get()), before) << "the window whose look changed";
    cairo_surface_destroy(Render());
  }
  EXPECT_EQ(host->GetDisplayCount(aside.Get()), asideBefore);
  other->Close();
  aside->Close();
}

// The desktop's interface font stands for the system font at its size: 13 points become the
// theme's size and the other system sizes follow in proportion; other families and a size no
// interface font has keep the model's sizes.
TEST(ThemeFont, SystemSizesMapToTheThemeFontsSize) {
  auto pangoSize = [](const AKFont& f) {
    return pango_font_description_get_size(f.GetDescription()) / double(PANGO_SCALE);
  };
  auto family = [](const AKFont& f) {
    return std::string(pango_font_description_get_family(f.GetDescription()));
  };
  struct Case {
    const char* family;
    double themeSize, systemSize, drawnSize;
    const char* drawnFamily;
  };
  const Case cases[] = {
      {"DejaVu Serif", 16, 13, 16, "DejaVu Serif"},
      {"DejaVu Serif", 16, 11, 16 * 11 / 13.0, "DejaVu Serif"},
      {"DejaVu Serif", 14.6667, 26, 29.3333, "DejaVu Serif"},
      {"DejaVu Serif", 400, 13, 13, "DejaVu Serif"},  // a misread size: the family alone
      {nullptr, 16, 13, 13, "Sans"},                   // no theme font
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.themeSize) + " " + std::to_string(c.systemSize));
    AKSetThemeFont(c.family, c.themeSize);
    const AKFont system = AKFont::SystemFont(c.systemSize);
    EXPECT_NEAR(pangoSize(system), c.drawnSize, 0.01);
    EXPECT_EQ(family(system), c.drawnFamily);
    const AKFont named("Monospace", c.systemSize);
    EXPECT_NEAR(pangoSize(named), c.systemSize, 0.01);
  }
  AKSetThemeFont(nullptr, 0);
}

TEST_F(ThemePainter, AChangeRedrawsEveryWindowAndIsAnnounced) {
  window->OrderFront();
  LRunLoop::RunPending();
  const int before = AKHeadlessHost::GetDefault()->GetDisplayCount(window.Get());
  int announced = 0;
  const uint64_t token = AKNotificationCenter::GetDefault().AddObserver(
      kAKThemeDidChangeNotification, nullptr, [&](const AKNotification&) { ++announced; });
  painter.colors.windowBackground = AKColor::FromBytes(0xF6, 0xF5, 0xF4);
  AKThemeDidChange();
  LRunLoop::RunPending();
  AKNotificationCenter::GetDefault().RemoveObserver(token);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(AKHeadlessHost::GetDefault()->GetDisplayCount(window.Get()), before + 1);
  cairo_surface_t* s = Render();
  EXPECT_EQ(PixelAt(s, 195, 115), 0xF6F5F4u);
  cairo_surface_destroy(s);
}

}  // namespace

}  // namespace theme_painter_test
