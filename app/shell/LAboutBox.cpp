/*
 * Shows a modal box whose pages share one window: OnInitDialog creates the controls of every page
 * once, and ShowPage then shows or hides them. A tab change arrives in OnCommand under the tab
 * view's own id and leads to ShowPage, which records in aboutPage which kind of page is up;
 * OnActivate relies on that record. Show keeps the open box in a file-wide pointer, which also
 * bars a second box and lets CloseOpen reach the first.
 */
#include "app/shell/LAboutBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shell/LStartupOptions.h"
#include "base/settings/LSharedSettings.h"
#include "base/system/LComponentNotices.h"
#include "gui/framework/LControlFlags.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKImage.h"
#include "base/settings/QVSettingKeys.h"

namespace {

// Points at a local variable of Show, so it must be cleared before Show returns.
LAboutBox* gOpenBox = nullptr;

// The ids from kIcon to kDistributor must stay consecutive, with no other control's id between
// them: they are shown and hidden as the range 101 to 104.
constexpr int kTabs = 108, kIcon = 101, kName = 102, kVersion = 103, kDistributor = 104,
              kLink = 107, kText = 110;

constexpr const char* kAgreement =
    "QUORVANTA IMAGE CONVERTER - END-USER LICENCE AGREEMENT\r\n\r\n"
    "This program is provided \"as is\", without warranty of any kind, express or implied. In no "
    "event shall the authors be liable for any claim, damages or other liability arising from "
    "the use of the program.\r\n\r\n"
    "The program uses the libraries named below under their own licences.";

// Rounds to the nearest whole pixel for values from zero up: 9.44 gives 9 and 19.5 gives 20.
int R(double v) { return int(v + 0.5); }

}  // namespace

void LAboutBox::SetControlFont(int id, const AKFont& font) {
  // Point sizes: the control scales them to its screen.
  if (auto* control = dynamic_cast<AKControl*>(FindControl(id))) control->SetFont(font);
}

void RegisterShellComponentNotices() {
  RegisterComponentNotice(nullptr,
                          "GTK, GLib, cairo and pango draw the windows and text of this program.\r\n"
                          "They are free software under the GNU Lesser General Public License "
                          "(version 2.1 or later); cairo also under the Mozilla Public License 1.1.");
}

void LAboutBox::BuildTexts(std::string* licenceText, std::string* creditsText) {
  *licenceText = kAgreement;
  // Cleared first because the notices are added to both texts; the licence text starts from the
  // agreement instead.
  creditsText->clear();
  JoinComponentNotices(*licenceText, *creditsText);
}

int LAboutBox::TabsFor(const std::string& licenceText, const std::string& creditsText,
                       const char* out[3]) {
  int n = 0;
  out[n++] = "About";
  if (!licenceText.empty()) out[n++] = "License Terms";
  if (!creditsText.empty()) out[n++] = "Credits";
  // A lone About page needs no tab strip entry. The count of 0 still leads to the right page,
  // since ShowPage falls back to "About" for an index outside the list.
  if (n == 1) n = 0;
  return n;
}

void LAboutBox::Show(LWindow* parent) {
  if (gOpenBox) return;
  LAboutBox box;
  gOpenBox = &box;
  // One size for every page (resizing the modal window in place left its content at the old size
  // under the GTK host): the about page's content with room around it, within the work area.
  float columns = 0, rows = 0;
  AboutBoxSize(box.charHeightPixels, box.GetBackingScaleFactor(), &columns, &rows);
  LRectangle work{};
  if (parent && parent->view) GetViewScreenWorkArea(parent->view, &work);
  const int workW = work.right - work.left, workH = work.bottom - work.top;
  // Without a parent view the work area stays zero and the size is not capped. Otherwise pixels
  // become characters: 1000 pixels of width at 8 per character allow 0.9 * 1000 / 8 = 112.5
  // columns, so the wanted 48 stand.
  if (workW > 0 && workH > 0) {
    columns = std::min(columns, 0.9f * float(workW) / box.charWidthPixels);
    rows = std::min(rows, 0.85f * float(workH) / box.charHeightPixels);
  }
  box.DoModalWithCharSize(parent ? parent->view : nullptr, columns, rows);
  gOpenBox = nullptr;
}

// For a character height of 16 pixels at scale 1 the icon takes 4 rows and the content 12.7, so
// the box gets round(19.7) = 20 rows. At scale 2 with 32-pixel characters the result is the same.
void AboutBoxSize(float ch, double scale, float* columns, float* rows) {
  // The about page from the top: tabs, gaps, the 64-point icon, the name, two lines and the link.
  const float iconRows = float(64 * scale) / ch;
  const float content = 1.2f + 2 * 0.59f + iconRows + 0.59f + 1.25f + 0.59f + 2 * 1.1f + 0.59f + 1.1f;
  // A third of the spare height above the block, the rest below it, as the page places it.
  *rows = std::round(content + 7.0f);
  // The widest lines, the bold name and the tab strip, take about 30 average characters.
  *columns = 48.0f;
}

void LAboutBox::CloseOpen() {
  // This just ends the modal loop; Show clears the pointer once the loop has returned.
  if (gOpenBox && gOpenBox->IsValid()) gOpenBox->EndDialog(kCommandOK);
}

void LAboutBox::OnInitDialog() {
  DisableDarkTheme();
  const float cw = charWidthPixels, ch = charHeightPixels;
  const double s = GetBackingScaleFactor();
  int W = 0, H = 0;
  GetClientSize(&W, &H);
  const int gapX = R(1.25 * cw), gapY = R(0.59 * ch);
  // The creation calls below take points; the layout is worked out in pixels.
  auto pt = [s](int pixels) { return int(pixels / s + 0.5); };
  CreateTabViewAt(kTabs, pt(gapX), pt(gapY), pt(W - 2 * gapX), pt(H - 2 * gapY));
  // The texts must be ready before the tabs, which depend on which of them are empty, and before
  // ShowPage reads them.
  BuildTexts(&licence, &credits);
  tabCount = TabsFor(licence, credits, tabs);
  for (int i = 0; i < tabCount; ++i) InsertTab(kTabs, i, tabs[i]);
  // The tab view reports a change as a command with its own id, which OnCommand looks for.
  SetTabViewChangeCommand(kTabs, kTabs);

  const int F = int(64 * s);
  // The about page's block sits a third of the way down the larger window.
  const int G = R(1.2 * ch) + 2 * gapY + (H - R(15 * ch)) / 3;
  CreatePlainImageAt(kIcon, (W - F) / 2, G, F, F);
  LGuiCocoaImage icon;
  // If the icon cannot be loaded, its control stays without a picture and the rest of the box is
  // built as usual.
  if (icon.LoadResourceId(320)) {
    auto image = AKMake<AKImage>(icon.GetSurface(), AKSize{64, 64});
    if (auto* control = dynamic_cast<LCocoaImageControlImpl*>(FindControl(kIcon)))
      control->SetImageWithResourceImage(image.Get());
  }
  LStaticTextFlags centred;
  centred.horizontalAlign = 1;
  const int Y1 = G + F + gapY;
  CreateStaticTextAt(kName, "Quorvanta Image Converter", centred, 0, pt(Y1), pt(W), pt(R(1.25 * ch)));
  SetControlFont(kName, AKFont::BoldSystemFont(kAKSystemFontSize * 1.25));
  const int Y2 = Y1 + R(1.25 * ch) + gapY;
  const int lineH = R(1.1 * ch);
  CreateStaticTextAt(kVersion, (std::string("Version ") + kProgramVersionText).c_str(), centred, 0, pt(Y2), pt(W), pt(lineH));
  char name[260], url[260];
  GetSharedSetting(DistributorKeys::kName.section, DistributorKeys::kName.key, DistributorKeys::kName.absent, name);
  GetSharedSetting(DistributorKeys::kUrl.section, DistributorKeys::kUrl.key, DistributorKeys::kUrl.absent, url);
  std::string link = url;
  if (link.find("http://") == std::string::npos && link.find("https://") == std::string::npos)
    link = "https://" + link;
  std::string distributed = std::string("Distributed by ") + name;
  CreateStaticTextAt(kDistributor, distributed.c_str(), centred, 0, pt(Y2 + lineH), pt(W), pt(lineH));
  SetControlFont(kVersion, AKFont::SystemFont(kAKSystemFontSize * 0.8));
  SetControlFont(kDistributor, AKFont::SystemFont(kAKSystemFontSize * 0.8));
  const int L = MeasureTextWidth("Quorvanta Web Page") + R(2 * cw);
  CreateHyperLinkAlignedAt(kLink, "Quorvanta Web Page", link.c_str(), 1, pt((W - L) / 2),
                           pt(Y2 + 2 * lineH + gapY - 3), pt(L), pt(lineH));
  LEditFlags textFlags;
  textFlags.readOnly = true;
  textFlags.vScroller = true;
  const int top = R(1.2 * ch) + 2 * gapY;
  // One edit view serves both text pages; ShowPage puts the wanted text into it and hides it on
  // the about page.
  CreateEditViewAt(kText, textFlags, pt(2 * gapX), pt(top), pt(W - 4 * gapX), pt(H - top - 2 * gapY));
  SetEditViewText(kText, licence.c_str());
  SetTitle("About Quorvanta");
  ShowPage(0);
  CenterOnParent();
}

void LAboutBox::ShowPage(int tab) {
  const char* title = tab >= 0 && tab < tabCount ? tabs[tab] : "About";
  // Pages are told apart by title, not by index: index 1 is "Credits" when there is no licence
  // text.
  if (std::strcmp(title, "About") == 0) {
    ShowControl(kText, false);
    aboutPage = true;
    ShowControlRange(kIcon, kDistributor, true);
    ShowControl(kLink, true);
    return;
  }
  const bool isLicence = std::strcmp(title, "License Terms") == 0;
  // The text is replaced while the about page's controls may still be up, and the view is shown
  // last.
  SetEditViewText(kText, isLicence ? licence.c_str() : credits.c_str());
  aboutPage = false;
  ShowControlRange(kIcon, kDistributor, false);
  ShowControl(kLink, false);
  ShowControl(kText, true);
}

void LAboutBox::OnCommand(int command, int extra) {
  if (command == kTabs) {
    ShowPage(GetCurrentTab(kTabs));
    return;
  }
  LDialog::OnCommand(command, extra);
}

void LAboutBox::OnActivate() {
  SetStaticText(kName, "Quorvanta Image Converter");
  // Follows the page ShowPage chose last, so that activating the window on a text page does not
  // bring the icon and name back over it.
  ShowControlRange(kIcon, kDistributor, aboutPage);
  ShowControl(kLink, aboutPage);
  Redraw();
}
