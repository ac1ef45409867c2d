/*
 * Runs a modal box whose tab strip switches between a page of icon, name, version, distributor and
 * link and a larger page of scrolling text. Showing the box leads to the initial setup, which
 * joins the texts, derives the tabs from those that are not empty, creates the controls and opens
 * the first page. Later tab changes come back as commands and go through the same page switch,
 * which resizes the window and records which kind of page is up. Activation relies on that record.
 */
#include "app/dialogs/LAboutBox.h"

#include <cstring>

#include "base/settings/LSharedSettings.h"
#include "base/system/LComponentNotices.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/graphics/LGuiFont.h"
#include "gui/framework/native/LCocoaViews.h"

namespace {

// Points at the box on the stack of Show, so it holds only while the modal run lasts and is null
// otherwise.
LAboutBox* gOpenBox = nullptr;

// The ids from kIcon to kDistributor are shown and hidden as one range; kLink and kText lie
// outside it and are switched on their own.
constexpr int kTabs = 108, kIcon = 101, kName = 102, kVersion = 103, kDistributor = 104,
              kLink = 107, kText = 110;

constexpr const char* kAgreement =
    "QUORVANTA IMAGE CONVERTER - END-USER LICENCE AGREEMENT\r\n\r\n"
    "This program is provided \"as is\", without warranty of any kind, express or implied. In no "
    "event shall the authors be liable for any claim, damages or other liability arising from "
    "the use of the program.\r\n\r\n"
    "The program uses the libraries named below under their own licences.";

// Rounds halves up for sizes that are not negative: 2.5 gives 3, 2.4 gives 2.
int R(double v) { return int(v + 0.5); }

}  // namespace

void RegisterShellComponentNotices() {
  RegisterComponentNotice(nullptr,
                          "GTK, GLib, cairo and pango draw the windows and text of this program.\r\n"
                          "They are free software under the GNU Lesser General Public License "
                          "(version 2.1 or later); cairo also under the Mozilla Public License 1.1.");
}

void LAboutBox::BuildTexts(std::string* licenceText, std::string* creditsText) {
  *licenceText = kAgreement;
  creditsText->clear();
  JoinComponentNotices(*licenceText, *creditsText);
}

// Titles close up when a text is empty: with credits but no licence, index 1 is "Credits". A lone
// About page needs no tab, so the count is then 0 although out[0] is set. Entries past the count
// are left unwritten.
int LAboutBox::TabsFor(const std::string& licenceText, const std::string& creditsText,
                       const char* out[3]) {
  int n = 0;
  out[n++] = "About";
  if (!licenceText.empty()) out[n++] = "License Terms";
  if (!creditsText.empty()) out[n++] = "Credits";
  if (n == 1) n = 0;
  return n;
}

void LAboutBox::Show(LWindow* parent) {
  if (gOpenBox) return;
  LAboutBox box;
  gOpenBox = &box;
  box.DoModalWithCharSize(parent ? parent->view : nullptr, 42.5f, 15.0f);
  gOpenBox = nullptr;
}

// Ends the modal run from outside; Show then clears the pointer itself. Does nothing when no box
// is up.
void LAboutBox::CloseOpen() {
  if (gOpenBox && gOpenBox->IsValid()) gOpenBox->EndDialog(kCommandOK);
}

void LAboutBox::OnInitDialog() {
  DisableDarkTheme();
  const float cw = charWidthPixels, ch = charHeightPixels;
  const double s = GetBackingScaleFactor();
  const int W = R(42.5 * cw);
  const int gapX = R(1.25 * cw), gapY = R(0.59 * ch);
  CreateTabViewAt(kTabs, gapX, gapY, W - 2 * gapX, R(15 * ch) - 2 * gapY);
  BuildTexts(&licence, &credits);
  tabCount = TabsFor(licence, credits, tabs);
  for (int i = 0; i < tabCount; ++i) InsertTab(kTabs, i, tabs[i]);
  SetTabViewChangeCommand(kTabs, kTabs);

  const int F = int(64 * s);
  const int G = R(1.2 * ch) + 2 * gapY;
  CreatePlainImageAt(kIcon, (W - F) / 2, G, F, F);
  LStaticTextFlags centred;
  centred.horizontalAlign = 1;
  const int Y1 = G + F + gapY;
  CreateStaticTextAt(kName, "Quorvanta Image Converter", centred, 0, Y1, W, R(1.25 * ch));
  LGuiFont bold;
  CreateFontForView(&bold, nullptr, 1, 0, 0, 1.25f, 0);
  SetViewFont(GetControlView(kName), bold);
  const int Y2 = Y1 + R(1.25 * ch) + gapY;
  const int lineH = R(1.1 * ch);
  CreateStaticTextAt(kVersion, "Version 12.49", centred, 0, Y2, W, lineH);
  char name[260], url[260];
  GetSharedSetting("Distributor", "Name", "Ostrel Software", name);
  GetSharedSetting("Distributor", "URL", "www.ostrelsoftware.example/quorvanta/", url);
  std::string link = url;
  if (link.find("http://") == std::string::npos && link.find("https://") == std::string::npos)
    link = "http://" + link;
  std::string distributed = std::string("Distributed by ") + name;
  CreateStaticTextAt(kDistributor, distributed.c_str(), centred, 0, Y2 + lineH, W, lineH);
  LGuiFont small;
  CreateFontForView(&small, nullptr, 0, 0, 0, 0.8f, 0);
  SetViewFont(GetControlView(kVersion), small);
  SetViewFont(GetControlView(kDistributor), small);
  const int L = MeasureTextWidth("Quorvanta Web Page") + R(2 * cw);
  CreateHyperLinkAlignedAt(kLink, "Quorvanta Web Page", link.c_str(), 1, (W - L) / 2,
                           Y2 + 2 * lineH + gapY - 3, L, lineH);
  LEditFlags textFlags;
  textFlags.readOnly = true;
  textFlags.vScroller = true;
  // The size is a placeholder: ShowPage places the view whenever a text page comes up.
  CreateEditViewAt(kText, textFlags, 0, 0, 10, 10);
  SetEditViewText(kText, licence.c_str());
  SetTitle("About Quorvanta");
  // Comes after every control exists, since it moves and hides them, and before centring, since it
  // sets the window's size.
  ShowPage(0);
  CenterOnParent();
}

void LAboutBox::ShowPage(int tab) {
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int W = R(42.5 * cw);
  const int gapX = R(1.25 * cw), gapY = R(0.59 * ch);
  // An index outside the tabs, as with a count of 0, falls back to the About page.
  const char* title = tab >= 0 && tab < tabCount ? tabs[tab] : "About";
  if (std::strcmp(title, "About") == 0) {
    ShowControl(kText, false);
    SetTopLevelWindowSize(W, R(15 * ch), true);
    MoveControl(kTabs, gapX, gapY, W - 2 * gapX, R(15 * ch) - 2 * gapY);
    aboutPage = true;
    ShowControlRange(kIcon, kDistributor, true);
    ShowControl(kLink, true);
    return;
  }
  const bool isLicence = std::strcmp(title, "License Terms") == 0;
  SetEditViewText(kText, isLicence ? licence.c_str() : credits.c_str());
  const int w = R(62.5 * cw), h = R(35.3 * ch);
  SetTopLevelWindowSize(w, h, true);
  MoveControl(kTabs, gapX, gapY, w - 2 * gapX, h - 2 * gapY);
  // With cw 8 and ch 16, h is 565 and gapY 9: the text starts at 37 and is 510 high, which leaves
  // 18, twice gapY, below it.
  MoveControl(kText, 2 * gapX, R(1.2 * ch) + 2 * gapY, w - 4 * gapX, h - R(1.2 * ch) - 4 * gapY);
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
  // Follows the page last shown, so that activation does not bring the About controls up over a
  // text page.
  ShowControlRange(kIcon, kDistributor, aboutPage);
  ShowControl(kLink, aboutPage);
  Redraw();
}
