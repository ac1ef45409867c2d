/*
 * Runs the window that presents the maker's other programs: a scrolling product list for the
 * chosen category tab, a strip of featured tasks, and a search box and links that open web pages.
 * OnInitDialog lays out the controls, attaches the two painted tiles and selects a tab; FillLists
 * then loads the tiles, and does so again on a tab change. While painting, the tiles record where
 * their blocks and rows lie, and their mouse methods test against these records. Clicks go back to
 * the panel, which launches a program or opens a page. OnDestroy saves the tab and the time spent,
 * then detaches the tiles.
 */
#include "services/suite/QVSuiteLauncherPanel.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/network/LNetworkIdentity.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LTextUtils.h"
#include "base/system/LLaunch.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LControlFlags.h"
#include "gui/windows/LMessageBox.h"
#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKImage.h"
#include "services/help/HelpLinks.h"

namespace {

// Rounds to the nearest whole pixel for values from zero up: 10.4 gives 10 and 10.5 gives 11.
int Px(float v) { return int(v + 0.5f); }

LGuiColorAlpha Rgb(int r, int g, int b) { return MakeGuiColorAlpha(uint8_t(r), uint8_t(g), uint8_t(b)); }

// The size is 13 pixels plus the difference, times the scale: a difference of 4 at scale 2 gives
// 34 pixels. A scale below 1 counts as 1.
LFontDescription SystemFont(float sizeDelta, bool bold, bool underline, double scale) {
  LFontDescription font;
  font.sizeUnit = LFontDescription::kUnitPixelHeight;
  font.size = float((13.0 + sizeDelta) * std::max(1.0, scale));
  font.styleFlags = (bold ? LFontDescription::kBold : 0u) | (underline ? LFontDescription::kUnderline : 0u);
  return font;
}

// Measures the text wrapped to the width. The width is held at 1 or more, because callers subtract
// margins and could arrive at nothing or less in a very narrow window.
float TextHeight(LPaintContext* pc, const char* text, float width) {
  LDrawTextFormat format;
  format.wordWrap = 1;
  float w = 0, h = 0;
  pc->MeasureText(&w, &h, text, &format, LTextBox{0, 0, std::max(1.0f, width), 100000});
  return h;
}

float TextWidth(LPaintContext* pc, const char* text) {
  LDrawTextFormat format;
  float w = 0, h = 0;
  pc->MeasureText(&w, &h, text, &format, LTextBox{0, 0, 100000, 0});
  return w;
}

// Centred text is centred vertically as well, which suits the button labels; any other alignment
// starts at the top of the box.
void DrawText(LPaintContext* pc, const char* text, float x, float y, float w, float h, const LGuiColorAlpha& color,
              bool wrap, int align = LDrawTextFormat::kAlignLeft) {
  LDrawTextFormat format;
  format.wordWrap = wrap ? 1 : 0;
  format.horizontalAlignment = align;
  format.verticalAlignment = align == LDrawTextFormat::kAlignCentre ? LDrawTextFormat::kAlignMiddle : LDrawTextFormat::kAlignTop;
  const LGuiSolidBrush brush(color);
  pc->DrawTextInBox(text, LTextBox{x, y, x + w, y + h}, &format, &brush);
}

// The product buttons' face: a vertical gradient of the state's colour and a grey frame.
void DrawButtonFace(LPaintContext* pc, int left, int top, int right, int bottom, int r, int g, int b, bool pressed,
                    bool hovered) {
  // Pressed wins over hovered. The green face 83, 215, 92 becomes 73, 175, 62 when pressed and
  // 113, 245, 122 when hovered.
  if (pressed) r -= 10, g -= 40, b -= 30;
  else if (hovered) r += 30, g += 30, b += 30;
  // The brighter end of the gradient can pass 255, as the hovered 245 times 1.05 gives 257.
  // Without the clamp the conversion to a byte in Rgb would wrap that to 1.
  auto clampc = [](double v) { return int(std::clamp(v, 0.0, 255.0)); };
  const LGuiColorAlpha from = Rgb(clampc(r * 1.05), clampc(g * 1.05), clampc(b * 1.05));
  const LGuiColorAlpha to = Rgb(clampc(r * 0.87), clampc(g * 0.87), clampc(b * 0.87));
  pc->FillGradientRect(&from, &to, 1, left, top, right - left, bottom - top);
  const LGuiSolidBrush frame(pressed ? Rgb(209, 209, 209) : Rgb(129, 130, 135));
  // The frame runs one pixel outside the face, and the added half puts a line of width 1 on the
  // middle of a pixel so that it stays sharp. A pressed button gets a second line just inside.
  pc->StrokeRect(float(left - 1) + 0.5f, float(top - 1) + 0.5f, float(right - left + 1), float(bottom - top + 1), &frame,
                 nullptr, 1);
  if (pressed) pc->StrokeRect(float(left) + 0.5f, float(top) + 0.5f, float(right - left - 1), float(bottom - top - 1), &frame, nullptr, 1);
}

}  // namespace

// ---- product list

void QVSuiteTaskTile::PaintContent(LPaintContext* pc, int* height, int* width, bool measureOnly) {
  // Character sizes drive the whole layout; 8 by 17 stands in while the tile has no window.
  const float cw = LPaintControl::window ? LPaintControl::window->charWidthPixels : 8.0f, ch = LPaintControl::window ? LPaintControl::window->charHeightPixels : 17.0f;
  const double scale = LPaintControl::window ? LPaintControl::window->GetBackingScaleFactor() : 1.0;
  const int g = Px(0.7f * ch), L = Px(1.5f * cw), Bh = Px(1.8f * ch);
  const int V = std::max(1, *width > 0 ? *width : this->width);
  if (!measureOnly) {
    const LGuiSolidBrush background(dark ? Rgb(75, 75, 75) : Rgb(255, 255, 255));
    pc->FillRect(&background, 0, 0, float(V), float(std::max(*height, this->height)));
  }
  // Rebuilt on measuring as well as on painting, one block for an entry and in the same order, so
  // a block's index is also the index of its entry.
  blocks.assign(entries.size(), Block());
  int y = g / 2;
  for (size_t i = 0; i < entries.size(); ++i) {
    const SuiteListEntry& e = entries[i];
    const bool hover = int(i) == hovered;
    pc->SetFont(SystemFont(4, dark, hover, scale));
    const float titleH = TextHeight(pc, e.product->fullName, float(V));
    pc->SetFont(SystemFont(0, false, false, scale));
    // The text starts 1.5 characters in and ends 17.5 from the right edge. The button begins 16
    // from that edge, which leaves a gap of 1.5 between them.
    const float descW = float(V) - 19 * cw;
    const float descH = TextHeight(pc, e.product->description, descW);
    // The block is as high as the taller of button and text, plus the gap, so a one-line
    // description cannot squeeze the button.
    const int u = std::max(Bh, int(titleH + descH + 1)) + g;
    Block& b = blocks[i];
    b.top = y;
    b.bottom = y + u;
    b.buttonLeft = V - Px(16 * cw);
    b.buttonRight = V - Px(2 * cw);
    // Centres the button in its block: with y 100, a block height of 60 and a button height of 30
    // it spans 115 to 145.
    b.buttonTop = y + u / 2 - Bh / 2;
    b.buttonBottom = b.buttonTop + Bh;
    if (!measureOnly) {
      pc->SetFont(SystemFont(4, dark, hover, scale));
      DrawText(pc, e.product->fullName, float(L), float(y), float(V - L), titleH, dark ? Rgb(255, 255, 255) : Rgb(17, 34, 204), true);
      pc->SetFont(SystemFont(0, false, false, scale));
      const LGuiColorAlpha descColor = dark ? (hover ? Rgb(205, 205, 205) : Rgb(255, 255, 255))
                                            : (hover ? Rgb(10, 48, 0) : Rgb(0, 0, 0));
      DrawText(pc, e.product->description, float(L), float(y) + titleH + 1, descW, descH + 2, descColor, true);
      const bool pressedHere = int(i) == pressed;
      if (e.installed) DrawButtonFace(pc, b.buttonLeft, b.buttonTop, b.buttonRight, b.buttonBottom, 83, 215, 192, pressedHere, hover && hoverOnButton);
      else DrawButtonFace(pc, b.buttonLeft, b.buttonTop, b.buttonRight, b.buttonBottom, 83, 215, 92, pressedHere, hover && hoverOnButton);
      pc->SetFont(SystemFont(2, false, false, scale));
      DrawText(pc, e.installed ? "Run It Now" : "Open App", float(b.buttonLeft), float(b.buttonTop),
               float(b.buttonRight - b.buttonLeft), float(Bh), Rgb(255, 255, 255), false, LDrawTextFormat::kAlignCentre);
    }
    y += u;
  }
  // The height is handed back only when measuring; a painting pass leaves the caller's value
  // alone.
  if (measureOnly) *height = y + g / 2;
}

int QVSuiteTaskTile::BlockAt(int x, int y, bool* onButton) const {
  *onButton = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    // The edges belong to no block. One block's bottom is the next one's top, so a point exactly
    // on that line hits neither.
    if (y <= b.top || y >= b.bottom || x <= 0) continue;
    *onButton = x > b.buttonLeft && x < b.buttonRight && y > b.buttonTop && y < b.buttonBottom;
    return int(i);
  }
  return -1;
}

void QVSuiteTaskTile::OnMouseMove(int x, int y) {
  bool onButton = false;
  const int block = BlockAt(x, y, &onButton);
  // Within the tile but off the blocks, the mouse counts as having left, which clears the
  // highlight, the tip and a pressed button.
  if (block < 0) {
    OnMouseLeave();
    return;
  }
  SetPointingHandCursor();
  // Moves within the same part of a block end here, so the tip is set and the list repainted only
  // when something changes.
  if (block == hovered && onButton == hoverOnButton) return;
  hovered = block;
  hoverOnButton = onButton;
  const SuiteListEntry& e = entries[size_t(block)];
  char tip[400];
  if (onButton) snprintf(tip, sizeof tip, e.installed ? "Click to run %s" : "Click to install and run %s", e.product->fullName);
  else snprintf(tip, sizeof tip, "Click to visit the webpage for %s", e.product->fullName);
  if (LPaintControl::window) LPaintControl::window->SetControlToolTip(QVSuiteLauncherPanel::kListId, tip, nullptr, 0);
  Invalidate();
}

void QVSuiteTaskTile::OnMouseLeave() {
  SetArrowCursor();
  if (LPaintControl::window) LPaintControl::window->SetControlToolTip(QVSuiteLauncherPanel::kListId, "", nullptr, 0);
  if (hovered == -1 && pressed == -1) return;
  // Clearing the press too means that a button pressed, left and returned to before the release no
  // longer runs its product.
  hovered = pressed = -1;
  hoverOnButton = false;
  Invalidate();
}

void QVSuiteTaskTile::OnLButtonDown(int x, int y) {
  bool onButton = false;
  const int block = BlockAt(x, y, &onButton);
  if (block < 0) return;
  // A press on the button merely marks it and waits for the release in OnLButtonUp. Elsewhere in
  // the block the product's page opens at once.
  if (onButton) {
    pressed = block;
    Invalidate();
  } else if (panel) {
    panel->OpenProductPage(entries[size_t(block)].product);
  }
}

void QVSuiteTaskTile::OnLButtonUp(int x, int y) {
  const int was = pressed;
  // The press is taken and cleared before the product runs, because RunProduct can show a modal
  // message box, and the button would otherwise stay drawn as pressed behind it.
  pressed = -1;
  Invalidate();
  bool onButton = false;
  // Released over any product block, the pressed product runs.
  if (was >= 0 && BlockAt(x, y, &onButton) >= 0 && panel) panel->RunProduct(entries[size_t(was)].product, nullptr);
}

// ---- featured tasks

void QVSuiteLauncherTile::Paint(LPaintContext* pc) {
  const float cw = window ? window->charWidthPixels : 8.0f, ch = window ? window->charHeightPixels : 17.0f;
  const double scale = window ? window->GetBackingScaleFactor() : 1.0;
  const LGuiSolidBrush background(dark ? Rgb(75, 75, 75) : Rgb(255, 255, 255));
  pc->FillRect(&background, 0, 0, float(width), float(height));
  const LGuiSolidBrush border(Rgb(137, 140, 149));
  pc->StrokeRect(0.5f, 0.5f, float(width - 1), float(height - 1), &border, nullptr, 1);
  pc->SetFont(SystemFont(2, true, false, scale));
  const float headingH = TextHeight(pc, "Featured Tasks", float(width));
  DrawText(pc, "Featured Tasks", 1.7f * cw, 2, float(width), headingH, dark ? Rgb(255, 255, 255) : Rgb(0, 0, 0), false);
  float y = 0.2f * ch + headingH + 2;
  for (size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    const bool hover = int(i) == hovered;
    // Without the bullet picture a dot is drawn in its place, 0.6 of the picture's size and
    // centred in the same square: at a character height of 17 the square is 11.9 wide, the dot
    // 7.14, and the offset 2.38.
    if (!bullet.IsEmpty()) {
      pc->DrawImageStretched(&bullet, 3 * cw, y + 2, 0.7f * ch, 0.7f * ch, 1);
    } else {
      const LGuiSolidBrush dot(dark ? Rgb(160, 217, 255) : Rgb(0, 50, 198));
      const float side = 0.7f * ch * 0.6f;
      pc->FillEllipse(&dot, 3 * cw + (0.7f * ch - side) / 2, y + 2 + (0.7f * ch - side) / 2, side, side);
    }
    pc->SetFont(SystemFont(-2, false, hover, scale));
    // A row without a task shows the product's full name in its place.
    const char* text = row.task ? row.task->text : row.product->fullName;
    const float w = TextWidth(pc, text), h = TextHeight(pc, text, 100000);
    const LGuiColorAlpha color = dark ? (hover ? Rgb(63, 200, 230) : Rgb(160, 217, 255)) : (hover ? Rgb(30, 144, 0) : Rgb(0, 50, 198));
    DrawText(pc, text, 5 * cw, y, w + 2, h, color, false);
    pc->SetFont(SystemFont(-2, false, false, scale));
    const float openW = TextWidth(pc, "Open App");
    DrawText(pc, "Open App", 5 * cw + w + 3.3f * cw, y, openW + 2, h, dark ? Rgb(83, 215, 92) : Rgb(30, 144, 0), false);
    // The mouse methods depend on these values, so they have to follow what was just drawn. The
    // right end takes in the "Open App" text, which makes it react like the task itself.
    row.top = int(y);
    row.bottom = int(y + h);
    row.right = int(5 * cw + w + 3.3f * cw + openW);
    y += h + 2;
  }
}

void QVSuiteLauncherTile::OnMouseMove(int x, int y) {
  int hit = -1;
  for (size_t i = 0; i < rows.size(); ++i)
    if (y >= rows[i].top && y < rows[i].bottom && x < rows[i].right) hit = int(i);
  if (hit < 0) SetArrowCursor();
  else SetPointingHandCursor();
  if (hit == hovered) return;
  hovered = hit;
  if (window) {
    // Starts empty, so moving off the rows sets an empty tip and removes the old one.
    char tip[400] = {};
    if (hit >= 0) snprintf(tip, sizeof tip, "Click to run %s", rows[size_t(hit)].product->fullName);
    window->SetControlToolTip(QVSuiteLauncherPanel::kFeaturedId, tip, nullptr, 0);
  }
  Invalidate();
}

void QVSuiteLauncherTile::OnMouseLeave() {
  if (hovered == -1) return;
  hovered = -1;
  Invalidate();
}

void QVSuiteLauncherTile::OnLButtonDown(int, int y) {
  for (const Row& row : rows)
    if (y >= row.top && y < row.bottom && panel) return panel->RunProduct(row.product, row.task);
}

// ---- the window

QVSuiteLauncherPanel::QVSuiteLauncherPanel(const char* tab) : requestedTab(tab ? tab : "") {
  // The tiles report clicks through these pointers; with a null panel they would draw but run and
  // open nothing.
  list.panel = this;
  featured.panel = this;
}

int QVSuiteLauncherPanel::Run(LWindow* parent) {
  // Being opened without a parent is passed on to the product list and to the choice of featured
  // tasks in FillLists.
  standalone = parent == nullptr;
  darkTheme = IsDarkThemeEnabled();
  // The size given here is provisional, as OnInitDialog sets the real one once it knows the
  // character sizes and the screen.
  return DoModalWithSize(parent ? parent->view : nullptr, 200, 200);
}

void QVSuiteLauncherPanel::OnInitDialog() {
  openedAt = int64_t(time(nullptr));
  SetTitle("Ostrel Software Suite");
  // The layout is reckoned in pixels; most controls are placed in points (links in pixels).
  const double s = std::max(1.0, GetBackingScaleFactor());
  // Converts pixels to points, rounded: at scale 2, 85 pixels become 43 points.
  const auto pt = [s](int pixels) { return int(pixels / s + 0.5); };
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int M = Px(1.25f * cw), G = Px(0.59f * ch), T = Px(1.23f * ch);
  // The small pictures are as wide as four characters but no higher than a row of text controls,
  // so they fit beside the search box and the links.
  const int S = std::min(Px(4 * cw), T), B = Px(12.5f * cw), K = Px(12 * cw);
  // A screen too small for the whole window (a high scale on a small screen) narrows it and
  // shortens the product list, which scrolls.
  LRectangle work{};
  GetViewScreenWorkArea(view, &work);
  const int workW = work.right - work.left, workH = work.bottom - work.top - 2 * T;
  int W = Px(85 * cw), listH = Px(16 * ch);
  // This sum must match the positions below, where H comes out as listH plus fixedH; a row added
  // there has to be added here too. With characters of 8 by 17 it is 105 + 120 + 85 = 310.
  const int fixedH = 5 * T + 12 * G + Px(5 * ch);  // all but the product list
  if (workW > 0) W = std::max(Px(50 * cw), std::min(W, workW));
  // The list gives up the missing height but keeps at least five lines. With 500 pixels free and
  // 310 fixed, it shrinks from 272 to 190. A work area of no size leaves the usual measures.
  if (workH > 0 && fixedH + listH > workH) listH = std::max(Px(5 * ch), workH - fixedH);

  CreateTabViewAt(kTabsId, pt(M), pt(G), pt(W - 2 * M), pt(T + 4 * G + listH));
  SetTabViewChangeCommand(kTabsId, kTabChanged);
  LPaintControlFlags scrolled;
  scrolled.verticalScroller = true;
  const int listX = 2 * M, listY = T + 3 * G, listW = W - 4 * M;
  CreatePaintControlAt(kListId, pt(listX), pt(listY), pt(listW), pt(listH), scrolled);
  CreatePaintControlAt(kFeaturedId, pt(M), pt(T + 6 * G + listH), pt(W - 2 * M), pt(Px(5 * ch)), LPaintControlFlags());
  const int y4 = T + 7 * G + listH + Px(5 * ch);
  PlacePicture(kSearchIconId, 329, M, y4, S);
  LTextInputFlags input;
  input.horizontalAlign = 0;
  CreateEditAt(kSearchBoxId, input, pt(S + 2 * M), pt(y4 + (S - T) / 2), pt(W - 4 * M - S - B));
  CreatePushButtonAt(kSearchButtonId, "Search", pt(W - M - B), pt(y4), pt(B), pt(T));
  MakeDefaultButton(kSearchButtonId);
  // R is the distance from one link row to the next.
  const int y5 = y4 + T + 2 * G, R = G / 2 + T;
  const char* links[] = {"See more of our software", "Subscribe to our newsletter", "See the latest discounts for purchase"};
  const int linkIds[] = {kMoreLinkId, kNewsLinkId, kDiscountLinkId};
  const int iconIds[] = {kMoreIconId, kNewsIconId, kDiscountIconId};
  const int pictures[] = {331, 334, darkTheme && IsDarkThemeEnabled() ? 333 : 332};
  for (int i = 0; i < 3; ++i) {
    const int rowY = y5 + i * R + (i < 2 ? 1 : 0);
    PlacePicture(iconIds[i], pictures[i], M, y5 + i * R, S);
    // The links carry no address of their own; OnCommand builds it when a link is clicked, so it
    // can include the mail account set at that time.
    CreateHyperLinkWithURLAt(linkIds[i], links[i], "", S + 2 * M, rowY + (S - T) / 2, W - 3 * M - S - K, T);
  }
  // The site's picture leads its link, as the pictures of the other links do.
  PlacePicture(kLogoPictureId, 330, W - M - K - S - M / 2, y5, S);
  CreateHyperLinkWithURLAt(kLogoId, "Our website", "", W - M - K, y5 + (S - T) / 2, K, T);
  const int H = y5 + 2 * R + T + 2 * G;
  SetWindowSize(W, H);
  if (auto* box = dynamic_cast<LCocoaTextFieldImpl*>(FindControl(kSearchBoxId))) box->SetPrompt("Search for more software");
  // Like the framework's other windows: the tabs, box and links take the dark look too.
  if (darkTheme && IsDarkThemeEnabled()) {
    EnableDarkTheme();
    // Tab views draw by their appearance rather than by the window's dark flag.
    if (AKView* tabs = FindControl(kTabsId)) tabs->SetAppearanceName(kAKAppearanceNameDarkAqua);
  }
  featured.bullet.LoadResourceId(328);
  const bool darkLinks = darkTheme && IsDarkThemeEnabled();
  // The same two colours as the resting rows of the featured tasks, so the links match them in
  // either look.
  for (int id : {kMoreLinkId, kNewsLinkId, kDiscountLinkId, kLogoId}) {
    if (auto* link = dynamic_cast<LCocoaHyperLinkImpl*>(FindControl(id)))
      link->SetColor(darkLinks ? AKColor::FromBytes(160, 217, 255) : AKColor::FromBytes(0, 50, 198));
  }

  // Set before the tiles are attached, so that their first painting already has the right colours.
  list.dark = featured.dark = darkTheme;
  list.Attach(this, kListId);
  featured.Attach(this, kFeaturedId);
  categories = SuiteCategories();
  RemoveAllTabs(kTabsId);
  // Tabs go in the order of the categories because SelectedTabLabel turns the tab's index back
  // into a label through that list.
  for (size_t i = 0; i < categories.size(); ++i) InsertTab(kTabsId, int(i), categories[i].c_str());
  const std::string saved = ReadSetting(SettingsKeys::kSelectedSuiteTab);
  // A tab asked for by the caller goes before the one saved last time. A name that matches no
  // category, ignoring case, leaves the first tab selected.
  const std::string wanted = requestedTab.empty() ? saved : requestedTab;
  int selected = 0;
  for (size_t i = 0; i < categories.size(); ++i)
    if (strcasecmp(categories[i].c_str(), wanted.c_str()) == 0) selected = int(i);
  SelectTab(kTabsId, selected);
  // Reads the selected tab, so it has to come after SelectTab.
  FillLists();
  list.Move(listX, listY, listW, listH);
  FocusControl(kSearchBoxId);
  CenterOnParent();
}

void QVSuiteLauncherPanel::PlacePicture(int controlId, int imageId, int x, int y, int side) {
  const double s = std::max(1.0, GetBackingScaleFactor());
  const auto pt = [s](int pixels) { return int(pixels / s + 0.5); };
  AKView* image = CreatePlainImageAt(controlId, pt(x), pt(y), pt(side), pt(side));
  LGuiCocoaImage picture;
  // If the control or the picture is not to be had, the place stays empty and the layout is
  // unchanged. The picture is drawn at its side in points, whatever its own resolution.
  if (auto* control = dynamic_cast<LCocoaImageControlImpl*>(image); control && picture.LoadResourceId(imageId))
    control->SetImageWithResourceImage(AKMake<AKImage>(picture.GetSurface(), AKSize{side / s, side / s}).Get());
}

std::string QVSuiteLauncherPanel::SelectedTabLabel() const {
  const int index = GetCurrentTab(kTabsId);
  // Without a valid tab the label is empty, and callers pass that on as it is.
  return index >= 0 && size_t(index) < categories.size() ? categories[size_t(index)] : "";
}

void QVSuiteLauncherPanel::FillLists() {
  const std::string tab = SelectedTabLabel();
  list.entries = BuildSuiteList(tab.c_str(), standalone);
  // Both are indices into the previous entries and could point past the end of the new ones.
  list.hovered = list.pressed = -1;
  featured.rows.clear();
  SeedRandom();
  for (const SuiteListEntry& e : PickFeaturedTasks(tab.c_str(), standalone, RandomInt)) {
    // The running program is left out of its own featured tasks.
    if (strcmp(e.product->key, "Quorvanta") == 0) continue;
    // A product with three picked tasks gives three rows, all naming the same product; one without
    // tasks gives none.
    for (const SuiteTask* t : e.tasks) {
      QVSuiteLauncherTile::Row row;
      row.product = e.product;
      row.task = t;
      featured.rows.push_back(row);
    }
  }
  featured.hovered = -1;
  if (list.LPaintControl::window) {
    // The new tab's list begins at its top, however far the previous one was scrolled.
    list.ScrollToY(0);
    int x = 0, y = 0, w = 0, h = 0;
    list.GetRect(&x, &y, &w, &h);
    if (w > 0 && h > 0) list.Move(x, y, w, h);
    list.Invalidate();
  }
  if (featured.window) featured.Invalidate();
}

void QVSuiteLauncherPanel::OpenProductPage(const SuiteProduct* product) {
  RecordSuiteLinkUse(product->key, SelectedTabLabel().c_str(), "", IsRelatedAppInstalled(product->key));
  lastOpenedUrl = SuiteProductPageUrl(*product);
  OpenUrl(lastOpenedUrl.c_str());
}

void QVSuiteLauncherPanel::RunProduct(const SuiteProduct* product, const SuiteTask* task) {
  // Asked afresh instead of taken from the list entry, as the program may have been installed or
  // removed while the window was open.
  const bool installed = IsRelatedAppInstalled(product->key);
  RecordSuiteLinkUse(product->key, SelectedTabLabel().c_str(), task ? task->text : "", installed);
  // A program that is installed but fails to launch also goes on to the message below.
  if (installed && LaunchSuiteProduct(product->key)) return;
  // Programs are never downloaded or installed from here: the user gets them from the site.
  lastMissingProduct = product->key;
  const std::string text = std::string("Quorvanta Image Converter cannot launch the program required to perform the "
                                       "selected task. Please go to ") + SuiteMakerSite() + "/software to download it and try again.";
  LMessageBox box(view, text.c_str(), "Quorvanta Image Converter");
  box.DoModal();
}

bool QVSuiteLauncherPanel::OnOK() {
  // Confirming the dialog while typing keywords posts the button's command, so the search takes
  // the same path through OnCommand as a click.
  if (IsControlFocused(kSearchBoxId)) PostCommand(kSearchButtonId);
  return false;
}

void QVSuiteLauncherPanel::OnCommand(int command, int extraDetail) {
  // Both start out zeroed, so an account that is not filled in reads as an empty text. Only the
  // account goes into the addresses.
  char account[256] = {}, host[256] = {};
  switch (command) {
    case kSearchButtonId: {
      std::string keywords;
      GetControlTextLong(kSearchBoxId, &keywords);
      GetMailSettings(host, account);
      const std::string url = SuiteSearchUrl(keywords.substr(0, 259), account);
      // An empty address means there was nothing to search for, so the user gets a hint at the
      // button and no page opens.
      if (url.empty()) {
        ShowBubbleTip(&bubbleTip, kSearchButtonId, "Please enter keywords to search for");
        return;
      }
      lastOpenedUrl = url;
      OpenUrl(url.c_str());
      return;
    }
    case kMoreLinkId:
      lastOpenedUrl = SuiteSoftwareListUrl();
      OpenUrl(lastOpenedUrl.c_str());
      return;
    case kNewsLinkId:
      GetMailSettings(host, account);
      lastOpenedUrl = SuiteNewsletterUrl(account);
      OpenUrl(lastOpenedUrl.c_str());
      return;
    case kDiscountLinkId:
      GetMailSettings(host, account);
      lastOpenedUrl = SuiteDiscountsUrl(account);
      OpenUrl(lastOpenedUrl.c_str());
      return;
    case kLogoId:
      lastOpenedUrl = GetMakerPageUrl("+index");
      OpenUrl(lastOpenedUrl.c_str());
      return;
    case kTabChanged:
      FillLists();
      return;
    default:
      LDialog::OnCommand(command, extraDetail);
  }
}

void QVSuiteLauncherPanel::OnHelp() { OpenHelpTopic(view, "lostrelsuitedialoglxa"); }

void QVSuiteLauncherPanel::OnDestroy() {
  // The label is read while the tab control still exists, hence before the base class runs. Saving
  // the name instead of the index keeps the choice valid if the categories change their order.
  WriteSetting(SettingsKeys::kSelectedSuiteTab, SelectedTabLabel());
  AddSuiteLauncherSeconds(int(std::lround(double(int64_t(time(nullptr)) - openedAt))));
  // The tiles let go of their controls before the base class ends the dialog.
  list.Detach();
  featured.Detach();
  LDialog::OnDestroy();
}

void ShowSuiteLauncher(LWindow* parent, const char* tab) {
  CountSuiteLauncherOpening(parent != nullptr);
  // The panel lives on the stack for the whole modal run, so the tiles' pointers to it hold until
  // the window is closed.
  QVSuiteLauncherPanel panel(tab);
  panel.Run(parent);
}
