// Under the desktop's GTK theme, light and dark, at scale 1 and 2, the buttons along the bottom of
// the message box, the question box, the choice dialog, the password prompt and the progress window
// stand as tall as GTK's own push button (a real GtkButton's natural height, read here), and every
// other control of the window stays inside it and clear of them. A message box of each kind shows
// the theme's icon for it left of its text, as GTK's message dialogs do, drawn at the device's
// pixels.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "gui/windows/LMessageBox.h"
#include "gui/windows/LPasswordDialog.h"
#include "gui/windows/LProgressDialog.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKImage.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/ButtonRowCheck.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

class ThemedButtonRows : public wintest::ThemedWindowTest {};

// Every check box under view is wide enough for its mark and its whole title: none ends in "...".
void ExpectCheckBoxesWhole(AKView* view) {
  for (const AKRef<AKView>& sub : view->GetSubviews()) {
    if (auto* box = dynamic_cast<AKButton*>(sub.Get()); box && box->GetButtonType() == kAKButtonTypeSwitch) {
      EXPECT_GE(box->GetBounds().Width(), box->GetIntrinsicContentSize().width) << box->GetTitle();
    }
    ExpectCheckBoxesWhole(sub.Get());
  }
}

TEST_F(ThemedButtonRows, ButtonsStandAtTheThemesHeightClearOfEverythingElse) {
  const std::vector<int> alertButtons = {1001, 1002, 1003};
  const std::vector<int> standardRow = {kCommandOK, kCommandCancel, kCommandHelp};
  static const LMessageBoxChoice kChoices[] = {
      {7, "Save anyway", "Write the file over the old one"}, {9, "Choose another folder", "Somewhere else"}, {-1, "", ""}};
  struct Dialog {
    const char* name;
    std::vector<int> row;
    // Opens the window; check(window) runs on it once it shows the control named.
    std::function<void(std::function<void(LWindow*)>)> open;
  };
  const std::vector<Dialog> dialogs = {
      {"message box", alertButtons,
       [](std::function<void(LWindow*)> check) {
         LMessageBox box(nullptr, "The output folder cannot be written. Choose another one in the settings.", "");
         boxtest::AnswerWhenUp(1001, [check](LWindow* w) {
           check(w);
           w->SendCommand(1001);
         });
         box.DoModal();
       }},
      {"question box", alertButtons,
       [](std::function<void(LWindow*)> check) {
         LMessageBox box(nullptr, "Replace the existing file?", "Replace");
         CopyMessageBoxText(box.button1, "Replace");
         CopyMessageBoxText(box.button2, "Cancel");
         CopyMessageBoxText(box.button3, "Keep Both");
         box.showSuppression = true;
         CopyMessageBoxText(box.suppressionTitle, "Don't show this message again");
         boxtest::AnswerWhenUp(1002, [check](LWindow* w) {
           check(w);
           ExpectCheckBoxesWhole(w->nsWindow->GetContentView());
           w->SendCommand(1002);
         });
         box.DoModal();
       }},
      {"choice dialog", standardRow,
       [](std::function<void(LWindow*)> check) {
         LMessageBoxDialog box(nullptr, "Low Disk Space", "Save Failed", "Not enough space.", kChoices);
         boxtest::AnswerWhenUp(200, [check](LWindow* w) {
           check(w);
           w->SendCommand(kCommandCancel);
         });
         box.DoModal();
       }},
      {"password prompt", standardRow,
       [](std::function<void(LWindow*)> check) {
         char password[260] = {};
         boxtest::AnswerWhenUp(LPasswordDialog::kInputId, [check](LWindow* w) {
           check(w);
           w->SendCommand(kCommandCancel);
         });
         ShowPasswordPrompt(password, "Open PDF", nullptr, "The document is protected by a password.", "pdf", nullptr,
                            nullptr);
       }},
      {"progress window", standardRow,
       [this](std::function<void(LWindow*)> check) {
         LProgressDialog progress("Converting");
         ASSERT_TRUE(progress.Show(dialog.view));
         progress.SetStatusText("Converting 3 images", 0);
         check(&progress);
         progress.Close();
       }},
  };
  for (double scale : {1.0, 2.0}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << (dark ? " dark" : " light"));
      Build(scale);
      AKGtkThemeSetPreferDark(dark);
      Show();
      const int buttonH = int(gtktheme::NaturalHeight(gtk_button_new_with_label("Cancel")) * scale + 0.5);
      ASSERT_GT(buttonH, int(24 * scale)) << "the theme gives no button height";
      for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        bool checked = false;
        d.open([&](LWindow* w) {
          buttonrow::ExpectRowAtHeight(w, d.row, buttonH);
          checked = true;
        });
        EXPECT_TRUE(checked);
      }
      dialog.Destroy();
    }
  }
}

// The box's one picture.
AKImageView* FindIcon(AKView* parent) {
  for (const AKRef<AKView>& sub : parent->GetSubviews()) {
    if (auto* image = dynamic_cast<AKImageView*>(sub.Get())) return image;
    if (AKImageView* inner = FindIcon(sub.Get())) return inner;
  }
  return nullptr;
}

// Whether the premultiplied pixels a and b show the same colour (within a step of rounding).
bool SamePixel(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 3) return false;
  }
  return true;
}

uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s));
  return reinterpret_cast<const uint32_t*>(row)[x];
}

// The box w of the kind shows iconName's picture left of its heading, one to one with the device
// pixels, and stays an alert with its buttons for assistive tools.
void ExpectKindIcon(LWindow* w, const char* iconName, bool question, double scale) {
  AKImageView* icon = FindIcon(w->GetNSWindow()->GetContentView());
  ASSERT_NE(icon, nullptr) << "the box shows no icon";
  const int side = int(48 * scale + 0.5);
  int ix = 0, iy = 0, iw = 0, ih = 0, tx = 0, ty = 0, tw = 0, th = 0;
  w->GetControlRect(icon->GetTag(), &ix, &iy, &iw, &ih);
  w->GetControlRect(101, &tx, &ty, &tw, &th);
  EXPECT_EQ(iw, side);
  EXPECT_EQ(ih, side);
  EXPECT_LE(ix + iw + int(12 * scale), tx) << "the icon is not left of the text with GTK's gap";
  EXPECT_NEAR(iy, ty, 6 * scale) << "the icon and the heading do not start on one line";
  // The picture has a pixel for every device pixel: it is drawn one to one, not stretched.
  ASSERT_NE(icon->GetImage(), nullptr);
  cairo_surface_t* rep = icon->GetImage()->GetBestRepresentation();
  ASSERT_NE(rep, nullptr);
  ASSERT_EQ(cairo_image_surface_get_width(rep), side);
  ASSERT_EQ(cairo_image_surface_get_height(rep), side);
  cairo_surface_t* shot = wintest::Host()->RenderWindow(w->GetNSWindow());
  ASSERT_NE(shot, nullptr);
  int opaque = 0, same = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const uint32_t p = Pixel(rep, x, y);
      if ((p >> 24) != 255) continue;
      ++opaque;
      same += SamePixel(p, Pixel(shot, ix + x, iy + y));
    }
  }
  EXPECT_GT(opaque, side * side / 32) << "the icon is nearly empty";
  EXPECT_EQ(same, opaque) << "the icon's pixels are not on the window one to one";
  // The theme's own icon of the kind where it has one as big (GTK's message dialogs'
  // full-colour icons come at 48 pixels).
  if (scale == 1.0) {
    GdkPixbuf* own = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), iconName, 48, GtkIconLookupFlags(0), nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(own), 48);
    const int n = gdk_pixbuf_get_n_channels(own), stride = gdk_pixbuf_get_rowstride(own);
    const guchar* px = gdk_pixbuf_read_pixels(own);
    int differ = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const guchar* q = px + y * stride + x * n;
        const uint32_t a = n == 4 ? q[3] : 255;
        const uint32_t want = (a << 24) | (q[0] * a / 255) << 16 | (q[1] * a / 255) << 8 | (q[2] * a / 255);
        differ += !SamePixel(want, Pixel(rep, x, y));
      }
    }
    g_object_unref(own);
    EXPECT_EQ(differ, 0) << "not the theme's " << iconName;
  }
  cairo_surface_destroy(shot);
  // Assistive tools still meet an alert named by its heading, with its buttons.
  const AKAccessibleInfo alert = AKDescribeAccessibleWindow(w->GetNSWindow());
  EXPECT_EQ(alert.role, AKAccessibleRole::kAlert);
  EXPECT_EQ(alert.name, "The output folder cannot be written.");
  int buttons = 0;
  for (const AKAccessibleNode& n : AKAccessibleWindowChildren(w->GetNSWindow())) {
    AKAccessibleInfo info;
    buttons += AKDescribeAccessible(n, &info) && info.role == AKAccessibleRole::kPushButton;
  }
  EXPECT_EQ(buttons, question ? 2 : 1);
}

TEST_F(ThemedButtonRows, EachKindOfBoxShowsItsThemeIconLeftOfTheTextAtDevicePixels) {
  struct Kind {
    const char* icon;
    int style;
    bool question;
  };
  const Kind kinds[] = {{"dialog-information", 1, false},
                        {"dialog-question", 1, true},
                        {"dialog-warning", 0, false},
                        {"dialog-error", 2, false}};
  for (double scale : {1.0, 2.0}) {
    for (bool dark : {false, true}) {
      Build(scale);
      AKGtkThemeSetPreferDark(dark);
      Show();
      for (const Kind& kind : kinds) {
        SCOPED_TRACE(testing::Message() << kind.icon << " scale " << scale << (dark ? " dark" : " light"));
        LMessageBox box(nullptr, "The output folder cannot be written. Choose another one in the settings.", "");
        box.style = kind.style;
        if (kind.question) CopyMessageBoxText(box.button2, "Cancel");
        bool checked = false;
        boxtest::AnswerWhenUp(1001, [&](LWindow* w) {
          checked = true;
          ExpectKindIcon(w, kind.icon, kind.question, scale);
          // The desktop's message dialog keeps 12 points round its content: right of and below
          // the default button.
          int x = 0, y = 0, bw = 0, bh = 0, W = 0, H = 0;
          w->GetControlRect(1001, &x, &y, &bw, &bh);
          w->GetClientSize(&W, &H);
          EXPECT_NEAR(W - (x + bw), 12 * scale, 1) << "right margin";
          EXPECT_NEAR(H - (y + bh), 12 * scale, 1) << "bottom margin";
          w->SendCommand(1001);
        });
        box.DoModal();
        EXPECT_TRUE(checked);
      }
      dialog.Destroy();
    }
  }
}

}  // namespace
