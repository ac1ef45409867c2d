/*
 * Keeps a grid of format icons and the main window's format pull-down in step, in both directions.
 * Fill reads the pull-down's values, turns them into icons and adds them to the grid in the same
 * order, so an index into the icon vector is also a grid index. A choice in the grid arrives in
 * OnCommand, which maps it to a pull-down position; SelectCurrentFormat maps the other way. Both
 * mappings work on values read afresh from the pull-down. The filling flag marks selection changes
 * made by the code, so that OnCommand doesn't send them back.
 */
#include "app/preview/QVOutputWindow.h"

#include <cairo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/settings/QVOutputFormats.h"
#include "codecs/LImageCodec.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LIconList.h"
#include "gui/layout/LMovedControlCell.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKThemeIcons.h"

namespace {

// Halves round up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int R(double v) { return int(std::floor(v + 0.5)); }

// The section a pull-down position belongs to: 1 after the "--- ALL ---" heading, 0 before it,
// -1 when there is none.
int SectionOf(const std::vector<int64_t>& data, int position) {
  const auto all = std::find(data.begin(), data.end(), kFormatEntryAll);
  if (all == data.end()) return -1;
  // The comparison is strict, so the heading's own position counts as 0. With the heading at 3,
  // position 3 gives 0 and position 4 gives 1.
  return position > int(all - data.begin()) ? 1 : 0;
}

// A sheet of paper with a folded corner, drawn at the size asked.
LGuiCocoaImage FormatIcon(int side) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(s);
  // The sheet is centred in the square: at side 100 it is 62 by 80, starts at (19, 10) and has a
  // fold of 18.6.
  const double w = side * 0.62, h = side * 0.8, x = (side - w) / 2, y = (side - h) / 2, f = w * 0.3;
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + w - f, y);
  cairo_line_to(cr, x + w, y + f);
  cairo_line_to(cr, x + w, y + h);
  cairo_line_to(cr, x, y + h);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.93, 0.94, 0.96);
  // The path is preserved because the outline below strokes the same shape; a plain fill would
  // clear it.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);
  // The outline grows with the icon but stays at least one pixel wide: side 96 gives 2, side 24
  // gives 1.
  cairo_set_line_width(cr, std::max(1.0, side / 48.0));
  cairo_stroke(cr);
  cairo_move_to(cr, x + w - f, y);
  cairo_line_to(cr, x + w - f, y + f);
  cairo_line_to(cr, x + w, y + f);
  cairo_stroke(cr);
  cairo_rectangle(cr, x + w * 0.18, y + h * 0.45, w * 0.64, h * 0.35);
  cairo_set_source_rgb(cr, 0.29, 0.56, 0.85);
  cairo_fill(cr);
  cairo_destroy(cr);
  LGuiCocoaImage image;
  image.SetSurface(s);
  cairo_surface_destroy(s);
  return image;
}

// The icon theme's picture of a file type: the icon names the shared MIME database gives the
// extension, then the generic picture; the drawn sheet when the theme has none of them.
LGuiCocoaImage MimeIcon(const std::string& extension, int side) {
  std::vector<std::string> names;
  gboolean uncertain = FALSE;
  // The type is guessed from a made-up file name alone, with no contents read. Both "png" and
  // ".png" give "file.png"; an empty extension skips the guess and leaves the generic picture.
  gchar* type = extension.empty() ? nullptr : g_content_type_guess(("file" + std::string(extension[0] == '.' ? "" : ".") + extension).c_str(), nullptr, 0, &uncertain);
  if (type) {
    if (GIcon* icon = g_content_type_get_icon(type)) {
      if (G_IS_THEMED_ICON(icon)) {
        for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n && *n; ++n) names.push_back(*n);
      }
      g_object_unref(icon);
    }
    g_free(type);
  }
  names.push_back("image-x-generic");
  // The pointers are taken once all names are in, because a growing vector may move its strings
  // and leave earlier pointers dangling. The closing null ends the list.
  std::vector<const char*> list;
  for (const std::string& name : names) list.push_back(name.c_str());
  list.push_back(nullptr);
  cairo_surface_t* found = AKChooseColourThemeIcon(list.data(), side);
  if (!found) return FormatIcon(side);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(s);
  // The width sets the scale for both axes: a picture 48 wide asked at side 72 is enlarged 1.5
  // times. The lower bound of 1 keeps a zero width from dividing.
  const double k = double(side) / std::max(1, cairo_image_surface_get_width(found));
  // The scale must be set before the source, since cairo fixes a source to the coordinates in
  // force when it is set.
  cairo_scale(cr, k, k);
  cairo_set_source_surface(cr, found, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(found);
  LGuiCocoaImage image;
  image.SetSurface(s);
  cairo_surface_destroy(s);
  return image;
}

}  // namespace

std::string OutputIconCaption(QVOutput output) { return OutputWrittenExtension(output); }

std::string OutputIconAccessibleName(QVOutput output) {
  const std::string caption = OutputIconCaption(output);
  // The pull-down's descriptive texts name the formats whatever texts the pull-down shows.
  std::string name = OutputFormatEntryText(output, QVFormatBoxFlags{false, true});
  // The plain format name steps in when there is no descriptive text, and the caption alone when
  // both are empty. A name "JPEG" with the caption ".jpg" becomes "JPEG (.jpg)".
  if (name.empty()) name = OutputFormatName(output);
  if (name.empty()) return caption;
  // A text that names its extension already says it once.
  if (caption.empty() || name.find(caption) != std::string::npos) return name;
  return name + " (" + caption + ")";
}

std::vector<QVOutputIcon> BuildOutputIcons(const std::vector<int64_t>& data, bool grouped) {
  std::vector<QVOutputIcon> out;
  // The group carries over from the last heading to the entries after it; entries ahead of the
  // first heading keep -1. A format listed in both sections makes two icons with equal data and
  // different groups.
  int group = -1;
  for (int64_t d : data) {
    if (d == kFormatEntryPopular || d == kFormatEntryAll) {
      if (grouped) group = d == kFormatEntryPopular ? 0 : 1;
      continue;
    }
    const QVOutput output = QVOutput::FromEntryValue(d);
    if (output.IsNone()) continue;
    out.push_back({OutputIconCaption(output), int(d), group});
  }
  return out;
}

int PullDownPositionForIcon(const std::vector<int64_t>& data, int selected, int iconData,
                            int iconGroup, bool grouped) {
  const int section = grouped ? SectionOf(data, selected) : -1;
  const int64_t selectedData = selected >= 0 && selected < int(data.size()) ? data[size_t(selected)] : -1;
  // The same format in the other section is still a change, so with grouping the value alone does
  // not settle it.
  if (iconData == selectedData && (!grouped || iconGroup == section)) return -1;
  int found = -1;
  for (int j = 0; j < int(data.size()); ++j) {
    if (data[size_t(j)] != iconData) continue;
    if (!grouped) return j;
    // For the values POPULAR, 5, 7, ALL, 3, 5, 7 with position 1 selected, the icon 5 of group 1
    // passes over position 1, which is in section 0, and gives 5. With grouping the last match in
    // the section wins, without it the first match in the list.
    if (SectionOf(data, j) == iconGroup) found = j;
  }
  return found;
}

int IconForPullDownPosition(const std::vector<QVOutputIcon>& icons, const std::vector<int64_t>& data,
                            int selected, bool grouped) {
  if (selected < 0 || selected >= int(data.size())) return -1;
  const int section = grouped ? SectionOf(data, selected) : -1;
  // With those same values, position 5 is value 5 in section 1 and gives icon 3, as headings take
  // no icon index. A selected heading matches no icon and gives -1.
  for (size_t i = 0; i < icons.size(); ++i)
    if (icons[i].data == data[size_t(selected)] && (!grouped || icons[i].group == section))
      return int(i);
  return -1;
}

QVOutputWindow::QVOutputWindow(LWindow* main, bool group)
    : LEmbeddedWindow(false, false), mainWindow(main), grouped(group) {}

std::vector<int64_t> QVOutputWindow::PullDownData() const {
  std::vector<int64_t> data;
  if (!mainWindow) return data;
  const int n = mainWindow->GetPullDownItemCount(kOutputFormatPullDownId);
  for (int i = 0; i < n; ++i) data.push_back(mainWindow->GetPullDownItemData(kOutputFormatPullDownId, i));
  return data;
}

void QVOutputWindow::PaintBackground() {
  LRGBColor grey;
  // Multiplying by 257 spreads an 8-bit level over 16 bits, so that 255 would become 65535; 48
  // becomes 12336.
  grey.red = grey.green = grey.blue = 48 * 257;
  // Under the desktop's theme the panel is a view of the theme, as its grid is.
  if (AKGetThemePainter()) {
    const AKColor& view = AKGetThemeColors().viewBackground;
    grey.red = uint16_t(std::lround(view.red * 65535));
    grey.green = uint16_t(std::lround(view.green * 65535));
    grey.blue = uint16_t(std::lround(view.blue * 65535));
  }
  background.SetSolidColor(&grey);
}

void QVOutputWindow::OnMainWindowShown() {
  if (!backgroundPending) return;
  // Cleared before painting, so later showings of the main window do not paint again.
  backgroundPending = false;
  PaintBackground();
}

void QVOutputWindow::OnInitDialog() {
  background.Attach(this);
  if (paintWhenShown)
    backgroundPending = true;
  else
    PaintBackground();
  // The callback captures this window, so OnDestroy has to remove the observer before the window
  // goes away.
  themeObserver = AKNotificationCenter::GetDefault().AddObserver(
      kAKThemeDidChangeNotification, nullptr, [this](const AKNotification&) { PaintBackground(); },
      this);
  LStaticTextFlags flags;
  flags.horizontalAlign = 1;
  flags.verticalAlign = 1;
  CreateStaticTextWithFlags(kTitleId, "Output Format", flags);
  CreateIconList(kIconListId, LIconListParams{});
  if (LIconList* list = GetIconList(kIconListId)) list->SetAccessibleName("Output Format");
  AttachIconList(kIconListId);
  // The groups are added before Fill, whose items refer to them by the numbers 0 and 1.
  if (grouped) {
    AddIconListGroup(kIconListId, 0, "POPULAR");
    AddIconListGroup(kIconListId, 1, "ALL");
    ShowIconListGroups(kIconListId, true);
  }
  Fill();
  // The command is attached after the first fill, when the grid already has its items and
  // selection.
  SetIconListCommand(kIconListId, kSelectionCommand);
}

void QVOutputWindow::OnDestroy() {
  if (themeObserver) AKNotificationCenter::GetDefault().RemoveObserver(themeObserver);
  // A zero handle means no observer, so a second call would not remove it again.
  themeObserver = 0;
  background.Detach();
  DestroyIconList(kIconListId);
}

void QVOutputWindow::Fill() {
  // OnCommand returns early while this is set, so emptying and refilling the grid cannot change
  // the pull-down's format.
  filling = true;
  DeleteAllIconListItems(kIconListId);
  icons = BuildOutputIcons(PullDownData(), grouped);
  // The side is six character widths, 48 for a width of 8, the same term OnSize puts into the cell
  // height.
  const int side = R(6 * charWidthPixels);
  if (LIconList* list = GetIconList(kIconListId)) {
    if (list->GetIconWidth() == 0) list->SetIconWidth(side);
    if (list->GetIconHeight() == 0) list->SetIconHeight(side);
    // The theme's pictures are looked up when the grid is first painted: a run that never shows
    // the window never loads them. Each caption's picture serves all its icons.
    std::map<std::string, int> pictures;
    for (const QVOutputIcon& icon : icons) {
      auto it = pictures.find(icon.caption);
      if (it == pictures.end()) {
        // The caption and side are captured by value because the picture may be made long after
        // this function has returned.
        const int image =
            list->AddDeferredImage([caption = icon.caption, side] { return MimeIcon(caption, side); });
        it = pictures.emplace(icon.caption, image).first;
      }
      // The entry's value travels with the item; OnCommand reads it and the group back to find the
      // pull-down position.
      const int index = list->AddItem(it->second, icon.caption.c_str(), uint64_t(icon.data),
                                      grouped ? icon.group : LIconList::kDefaultGroup);
      list->SetItemAccessibleName(
          index, OutputIconAccessibleName(QVOutput::FromEntryValue(icon.data)).c_str());
    }
    list->Refresh();
  }
  filling = false;
  // Called after the flag is cleared, as it raises and clears the same flag around its own
  // selection.
  SelectCurrentFormat();
}

void QVOutputWindow::SelectCurrentFormat() {
  if (!mainWindow) return;
  const int i = IconForPullDownPosition(icons, PullDownData(),
                                        mainWindow->GetPullDownSelection(kOutputFormatPullDownId), grouped);
  // When no icon matches, the grid keeps the selection it has.
  if (i < 0) return;
  filling = true;
  SelectIconListItem(kIconListId, i);
  filling = false;
  // The format may stand in the "ALL" group, below what the panel shows.
  if (LIconList* list = GetIconList(kIconListId)) list->EnsureItemVisible(i);
}

void QVOutputWindow::OnCommand(int command, int extra) {
  if (command != kSelectionCommand) return LEmbeddedWindow::OnCommand(command, extra);
  if (filling || !mainWindow) return;
  const int n = GetIconListItemCount(kIconListId);
  int i = 0;
  while (i < n && !IsIconListItemSelected(kIconListId, i)) ++i;
  // Nothing is selected, which includes an empty grid.
  if (i == n) return;
  const std::vector<int64_t> data = PullDownData();
  const int position = PullDownPositionForIcon(
      data, mainWindow->GetPullDownSelection(kOutputFormatPullDownId),
      int(GetIconListItemData(kIconListId, i)), GetIconListItemGroup(kIconListId, i), grouped);
  if (position < 0) return;
  // The pull-down is moved before the command is sent, so a handler that reads it finds the new
  // format.
  mainWindow->SelectPullDownItem(kOutputFormatPullDownId, position);
  mainWindow->SendCommand(kOutputFormatChangedCommand);
}

// Laid out again at every size: the grid fills the window, its cells as wide as it.
void QVOutputWindow::OnSize(int x, int y, int w, int h) {
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int t = int(26 * GetBackingScaleFactor());
  const int scrollBar = int(15 * GetBackingScaleFactor());
  // The scroll bar's width and one pixel are left free: a width of 300 at scale 1 gives cells 284
  // wide. The height adds three separately rounded parts; characters 8 by 16 give 9 + 48 + 20 =
  // 77.
  SetIconListCellSize(kIconListId, std::max(1, w - scrollBar - 1),
                      R(0.59 * ch) + R(6 * cw) + R(1.23 * ch));
  const auto kTop = LControlTable::Align::kTop;
  LControlTable table;
  table.Row().Gap(x).Control(w, t, MovedControlCell(this, kTitleId), kTop);
  // The grid starts at the window's left edge, under the title.
  table.Row().Control(w, std::max(0, h - R(1.23 * ch)), MovedControlCell(this, kIconListId), kTop);
  // The controls must be placed before the grid is updated below, since it takes its size from its
  // view.
  table.Place(0, y);
  // The grid lays its cells out for its new size.
  if (LIconList* list = GetIconList(kIconListId)) {
    list->UpdateSizeFromView();
    list->Refresh();
    // Opened or resized: the current format stays whole in view.
    for (int i = 0, n = GetIconListItemCount(kIconListId); i < n; ++i) {
      if (IsIconListItemSelected(kIconListId, i)) {
        list->EnsureItemVisible(i);
        break;
      }
    }
  }
}
