/*
 * Joins the rows of every command family into one table and answers from it which handler serves a
 * command and which ids are enabled. CurrentControlStates reads the live window into a
 * QVControlStateInput and hands it to ComputeControlStates, which works from that input and the
 * rows' rules alone. Row order matters: dispatch takes the first row with a handler that covers
 * the command, while a lookup in the computed states takes the last entry for an id. The list of
 * id spans stands apart from the table and is checked when the code is built.
 */
#include "app/main_window/MainWindowCommandIndex.h"

#include <iterator>
#include <vector>

#include "app/main_window/QVAsciiArtTool.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVConversionRun.h"
#include "app/main_window/QVEffectsCommands.h"
#include "app/main_window/QVFileCommands.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVOutputCommands.h"
#include "app/main_window/QVPreviewController.h"
#include "app/main_window/QVPrintEmailCommands.h"
#include "app/main_window/QVSettingsCommands.h"
#include "app/main_window/QVToolCommands.h"
#include "app/main_window/QVWebPageCommands.h"
#include "app/shell/MainWindowCommands.h"
#include "codecs/LImageCodec.h"
#include "gui/framework/LMenu.h"
#include "gui/framework/LWindow.h"
#include "options/ConversionOptions.h"
#include "services/help/QVShareIconStrip.h"
#include "services/help/ShareLinks.h"
#include "services/suite/QVSuiteLauncherPanel.h"

namespace {

// Every id the window's rows can take: one id, or a run from first to last.
struct MainIdSpan {
  int32_t first, last;
};
constexpr MainIdSpan kMainIdSpans[] = {
#define QV_MAIN_ID(name, id) {id, id},
#define QV_MAIN_RUN(name, first, last) {first, last},
    QV_MAIN_WINDOW_IDS(QV_MAIN_ID, QV_MAIN_RUN)
#undef QV_MAIN_RUN
#undef QV_MAIN_ID
    // The web pages' and the share strip's commands, which their panels send to the window.
    {kHideShareIconsCommand, kHideShareIconsCommand},
    {kShowShareIconsCommand, kShowShareIconsCommand},
    {kShowShareIconsAgainCommand, kShowShareIconsAgainCommand},
    {kShareFacebookCommand, kShareFacebookCommand},
    {kShareTwitterCommand, kShareTwitterCommand},
    {kShareLinkedInCommand, kShareLinkedInCommand},
    {kLikeOnFacebookCommand, kLikeOnFacebookCommand},
    {kSuiteLauncherCommand, kSuiteLauncherCommand},
    // The window's own readiness, which every window is sent once it shows.
    {kCommandWindowReady, kCommandWindowReady},
};

// Two ids that are one, or an id inside a run, would reach the handler of whichever row comes
// first: that cannot build.
constexpr bool MainIdsAreDisjoint() {
  for (size_t i = 0; i < std::size(kMainIdSpans); ++i) {
    // A reversed span such as 9..5 holds no id and could slip past the overlap test below, so it
    // is refused first.
    if (kMainIdSpans[i].first > kMainIdSpans[i].last) return false;
    for (size_t j = i + 1; j < std::size(kMainIdSpans); ++j) {
      // Two closed runs meet when each starts no later than the other ends: 10..14 and 14..20
      // share 14, while 10..14 and 15..20 are disjoint.
      if (kMainIdSpans[i].first <= kMainIdSpans[j].last &&
          kMainIdSpans[j].first <= kMainIdSpans[i].last)
        return false;
    }
  }
  return true;
}
static_assert(MainIdsAreDisjoint(),
              "two main-window ids are one, or an id falls in a run of others");

}  // namespace

namespace {

// Both ends must match a listed span. With the run 10..14 listed, 12..12 is not found, so a row
// cannot serve just part of a run.
bool IsListedSpan(int32_t first, int32_t last) {
  for (const MainIdSpan& span : kMainIdSpans) {
    if (span.first == first && span.last == last) return true;
  }
  return false;
}

}  // namespace

bool IsMainWindowIdSpan(int32_t first, int32_t last) {
  if (IsListedSpan(first, last)) return true;
  // A run of listed ids, each its own (the Filters submenu's presets).
  for (int32_t id = first; id <= last; ++id) {
    if (!IsListedSpan(id, id)) return false;
  }
  // A single id has been decided by now, so this only turns down a reversed span, for which the
  // loop above never ran.
  return first < last;
}

std::span<const QVMainCommand> MainCommandTable() {
  // Built once, at the first call. The returned span points into this vector, which stays
  // unchanged for the rest of the program, so pointers to its rows stay valid too.
  static const std::vector<QVMainCommand> all = [] {
    std::vector<QVMainCommand> rows;
    for (const QVCommandFamily* family :
         {&QVConversionCommands::Family(), &WindowOwnCommands(), &QVSettingsCommands::Family(),
          &QVEffectsCommands::Family(), &QVFileCommands::Family(), &QVOutputCommands::Family(),
          &QVToolCommands::Family(), &QVPrintEmailCommands::Family(), &QVWebPageCommands::Family()})
      rows.insert(rows.end(), family->commands.begin(), family->commands.end());
    return rows;
  }();
  return all;
}

const QVMainCommand* FindMainCommandHandler(int command) {
  for (const QVMainCommand& row : MainCommandTable()) {
    // A row without a handler is passed over, so a later row that covers the same command can
    // still serve it.
    if (row.handle && command >= row.first && command <= row.last) return &row;
  }
  return nullptr;
}

QVControlStates ComputeControlStates(const QVControlStateInput& in) {
  QVControlStates out;
  const int R = in.rows, S = in.selected;
  out.convertEnabled = !in.conversionRunning && R >= 1;
  // Without the flag the defaults stand: the list is shown even with no rows.
  if (in.emptyAreaFlag) {
    out.listShown = R >= 1;
    out.emptyAreaShown = R == 0;
  }
  out.removeTitle = S == 1 ? "Re&move file" : "Re&move selected files";
  out.compressShown = in.compressButton;
  out.compressPdf = in.compressButton && S >= 1 && in.selectionAllPdf;
  for (const QVMainCommand& row : MainCommandTable()) {
    // A row skipped here records nothing, which differs from recording a disabled state: an
    // earlier row's entry for the same id keeps its say.
    if (!row.enabled || (row.present && !row.present(in))) continue;
    const bool on = row.enabled(in);
    // The rule runs once and its answer goes to every id of the run. A row for 30..32 placed in
    // both menu and toolbar adds three entries to each list.
    for (int32_t id = row.first; id <= row.last; ++id) {
      if (row.places & kPlaceMenu) out.menu.push_back({id, on});
      if (row.places & kPlaceToolbar) out.toolbar.push_back({id, on});
      if (row.places & kPlaceControl) out.controls.push_back({id, on});
    }
  }
  // The count of selected files decides, so one selected file shows no stepping buttons.
  if (in.multiFilePreview && !in.refreshDeferred) out.previewNavShown = S > 1;
  return out;
}

QVControlStates CurrentControlStates(QVMainParts& parts) {
  const QVFileList& files = parts.files;
  QVControlStateInput in;
  in.rows = int(files.Rows().size());
  in.selected = int(files.SelectedCount());
  in.conversionRunning = parts.run.Running();
  in.emptyAreaFlag = files.HasEmptyArea();
  in.compressButton = parts.toolBar.CompressOffered();
  // Starts false for an empty selection, which therefore never counts as all PDF.
  bool allPdf = in.selected > 0, svg = false;
  for (size_t i = 0; i < files.Rows().size(); ++i) {
    // Rows and paths are read with the same index, so the two lists must stay in step.
    if (!files.Rows()[i].selected) continue;
    LImageCodec codec;
    codec.SetFromFileName(files.Paths()[i].c_str());
    // The PDF compressor is a tool of that format alone, not a property of any format.
    allPdf = allPdf && codec.Get() == kImageCodecPDF;
    svg = svg || codec.Holds(kFormatHoldsSvgDrawing);
    // Neither answer can change once a file other than a PDF and one with an SVG drawing have been
    // seen, so the rest of a long list is not read.
    if (!allPdf && svg) break;
  }
  in.selectionAllPdf = allPdf;
  in.selectionHasSvg = svg;
  in.outputToSource = parts.options.outputToSourceFolder;
  in.outputFolderEmpty = parts.options.outputFolder.empty();
  in.asciiArt = parts.asciiArt.Offered();
  // The items of features that are off left the menu when it was made.
  in.vectorization = FindMainMenuItem(kCmdVectorization) != nullptr;
  in.convertToVector = FindMainMenuItem(kCmdVectorize) != nullptr;
  in.refreshDeferred = files.RefreshDeferred();
  in.multiFilePreview = parts.preview.StepsThroughSelection();
  in.previewIndex = parts.preview.Index();
  return ComputeControlStates(in);
}
