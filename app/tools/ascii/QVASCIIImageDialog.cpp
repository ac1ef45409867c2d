/*
 * Drives a window that turns one picture into text art and keeps it in step with an options panel.
 * A picture given to SetSource before CreateControls is converted as soon as the controls exist
 * and are laid out. Panel commands arrive in OnCommand, which mostly compares the panel's answers
 * with the last settings recorded in applied and calls Regenerate on a difference. Regenerate
 * reads the panel, rebuilds the generator's tables when needed, converts into resultText and has
 * FitResultFont show it. Copying reads the same resultText, while saving is left to the
 * onSaveRequest callback.
 */
#include "app/tools/ascii/QVASCIIImageDialog.h"

#include <sys/stat.h>

#include <cmath>

#include "app/tools/ascii/AsciiArtSaving.h"
#include "app/tools/ascii/QVASCIICharacterOptionsPanel.h"
#include "base/system/LLaunch.h"
#include "base/threads/LProgressHandler.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/layout/selfdrawn/LSelfDrawnNotificationPanel.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"
#include "gui/windows/LMessageBox.h"
#include "image/model/PixelFormats.h"
#include "platform/appkit/AKPasteboard.h"

namespace {

constexpr uint32_t kReturnKey = kLKeyReturn, kEscapeKey = kLKeyEscape;

// Sends the edges as left, top, right, bottom. The array lives in this frame, so the pointer in
// the message is good only until HandleMessage returns. A null control is skipped, which lets
// OnLayout pass FindChild results straight in.
void SetBounds(LSelfDrawnControl* c, float l, float t, float r, float b) {
  if (!c) return;
  const float box[4] = {l, t, r, b};
  LSelfDrawnMessage m(SDM_SetBounds, reinterpret_cast<uint64_t>(box), sizeof box);
  c->HandleMessage(m);
}

}  // namespace

QVASCIIImageDialog::QVASCIIImageDialog(std::vector<std::string> paths, const ConversionOptions* conversionOptions)
    : LSelfDrawnWindow(3000), conversionOptions(conversionOptions), paths(std::move(paths)) {
  // The box takes the detail before the message, the reverse of this callback's own order. Without
  // a host it gets a null parent view.
  showProblem = [this](const char* message, const char* detail) {
    LMessageBox box(host ? host->view : nullptr, detail, message);
    box.DoModal();
  };
}

// Stops a pending tip timer from outliving the window it would report to.
QVASCIIImageDialog::~QVASCIIImageDialog() { KillTimer(kHideTipTimer); }

// The old picture goes first, so after a failure source is invalid and Regenerate empties the view
// instead of converting the previous picture.
bool QVASCIIImageDialog::SetSource(const LImageBuffer& image) {
  source.Clear();
  if (!image.IsValid()) return false;
  if (!source.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32) || !source.ConvertFrom(image)) {
    source.Clear();
    return false;
  }
  return true;
}

const char* QVASCIIImageDialog::DisplayFontName() const { return AsciiArtFontName(displayFontIndex); }

void QVASCIIImageDialog::CreateControls() {
  SetTitle(kTitle);
  const float none[4] = {0, 0, 0, 0};
  resultView = CreateSelfDrawnTextView(this, kAsciiResultView, none);
  resultView->readOnly = true;
  const LGuiColor white{0xFF00, 0xFF00, 0xFF00}, black{0, 0, 0};
  LSelfDrawnMessage back(SDM_SetBackColor, reinterpret_cast<uint64_t>(&white), 0);
  resultView->HandleMessage(back);
  LSelfDrawnMessage ink(SDM_SetTextColor, reinterpret_cast<uint64_t>(&black), 0);
  resultView->HandleMessage(ink);
  panel = CreateAsciiCharacterOptionsPanel(this, none);
  CreateSelfDrawnNotificationPanel(this, kAsciiNotificationBar, none);
  CreateSelfDrawnButton(this, kCommandCancel, none)->SetText("Close");
  CreateSelfDrawnButton(this, kAsciiCopyButton, none)->SetText("Copy");
  CreateSelfDrawnButton(this, kAsciiSaveAsButton, none)->SetText("Save As");
  focusRing = true;
  // The controls were created with empty rectangles. They need their real bounds before
  // Regenerate, because FitResultFont sizes the text from the result view.
  OnLayout();
  if (source.IsValid()) Regenerate();
}

// Works from the bottom up: the bar's strip, the button row, then the art and the panel in what
// remains. The margins and button sizes are multiples of the scaled units cw and ch.
void QVASCIIImageDialog::OnLayout() {
  const float cw = float(ScaleX(1.0f)), ch = float(ScaleY(1.0f));
  // Also covers a layout call that comes before CreateControls has made the result view.
  if (cw <= 0 || ch <= 0 || !resultView) return;
  float area[4] = {0, 0, Width(), Height()};
  // The notification bar, while shown, takes a strip along the bottom edge.
  LSelfDrawnControl* bar = FindChild(kAsciiNotificationBar);
  uint8_t shown = 0;
  LSelfDrawnMessage ask(SDM_IsPanelShown, reinterpret_cast<uint64_t>(&shown), 1);
  if (bar && bar->HandleMessage(ask) == 1 && shown) {
    const float strip = std::round(2.375f * ch);
    SetBounds(bar, 0, area[3] - strip, area[2], area[3]);
    area[3] -= strip;
  } else {
    // A hidden bar is parked at zero height on the bottom edge and takes nothing from the area.
    SetBounds(bar, 0, area[3], area[2], area[3]);
  }
  const float margin = cw, buttonW = std::round(13.5f * cw), buttonH = std::round(2.5f * ch);
  const float buttonsTop = area[3] - margin - buttonH;
  // The art and the options share the width as 75 to 70 characters.
  const float top = margin, bottom = std::max(top + ch, buttonsTop - margin);
  // Three margins are left, between and right of the two columns. With cw 8 and a width of 1184,
  // inner is 1160 and split is 8 + 600 = 608, so the art spans 8 to 608 and the panel 616 to 1176.
  const float inner = std::max(0.0f, area[2] - 3 * margin);
  const float split = margin + std::round(inner * 75 / 145);
  SetBounds(resultView, margin, top, split, bottom);
  SetBounds(panel, split + margin, top, area[2] - margin, bottom);
  // Starts far enough left for the last button to end at the right margin. With cw 8 and a width
  // of 1184 the buttons are 108 wide and start at 836, 952 and 1068, the last ending at 1176.
  float x = area[2] - margin - 3 * buttonW - 2 * std::round(cw);
  for (int id : {int(kAsciiCopyButton), int(kAsciiSaveAsButton), int(kCommandCancel)}) {
    SetBounds(FindChild(id), x, buttonsTop, x + buttonW, buttonsTop + buttonH);
    x += buttonW + std::round(cw);
  }
  if (panel) panel->OnLayout();
  // The view's size may have changed, and the font depends on it.
  FitResultFont();
}

// Only a return of 1 counts as an answer. With any other result the fallback is returned, even if
// the handler wrote to v.
int QVASCIIImageDialog::QueryInt(int32_t code, int fallback) {
  int32_t v = fallback;
  LSelfDrawnMessage m(code, reinterpret_cast<uint64_t>(&v), sizeof v);
  if (!panel || panel->HandleMessage(m) != 1) return fallback;
  return v;
}

// The range is tested on the raw value and the clamp comes last: 300 with warn raises the hint and
// still returns 250. Callers therefore compare and store clamped widths only.
int QVASCIIImageDialog::ReadWidth(bool warn) {
  const int width = QueryInt(kAsciiGetWidth, 150);
  if (warn && (width < 20 || width > 250) && panel) {
    LSelfDrawnMessage warning(kAsciiWidthRangeWarning, 0, 0);
    panel->DispatchInputEvent(warning);
  }
  return ClampAsciiWidth(width);
}

// Copies the panel's present state into applied, the record that OnCommand and
// OnCharacterSetChanged compare against. It converts nothing itself. Answers outside the known
// sets or fonts fall back to the first entry, and customCharacters becomes empty unless the custom
// set is chosen.
void QVASCIIImageDialog::ApplySettings() {
  const int set = QueryInt(kAsciiGetCharacterSet, 0);
  applied.characterSet = set >= 0 && set <= 2 ? set : kAsciiSetAll;
  std::string custom;
  if (applied.characterSet == kAsciiSetCustom && panel) {
    LSelfDrawnMessage m(kAsciiGetCustomCharacters, reinterpret_cast<uint64_t>(&custom), 0);
    panel->HandleMessage(m);
  }
  applied.customCharacters = custom;
  applied.highDetail = QueryInt(kAsciiGetDetail, 0) == 1;
  applied.width = ReadWidth(false);
  const int font = QueryInt(kAsciiGetFontIndex, 0);
  applied.fontIndex = font >= 0 && font <= 2 ? font : 0;
  uint8_t invert = 0;
  LSelfDrawnMessage m(kAsciiGetInvert, reinterpret_cast<uint64_t>(&invert), 1);
  if (panel) panel->HandleMessage(m);
  applied.invert = invert != 0;
}

// Runs in a fixed order: check the source, check custom characters, record the settings, build
// tables if needed, convert, fit the font.
void QVASCIIImageDialog::Regenerate() {
  if (!source.IsValid()) {
    if (resultView) resultView->SetText("");
    Invalidate();
    return;
  }
  if (QueryInt(kAsciiGetCharacterSet, 0) == kAsciiSetCustom && panel) {
    std::string custom;
    LSelfDrawnMessage m(kAsciiGetCustomCharacters, reinterpret_cast<uint64_t>(&custom), 0);
    panel->HandleMessage(m);
    // A rejected set returns before ApplySettings, so applied, resultText and the art on screen
    // still belong to the last accepted settings.
    if (const int check = CheckCustomCharacters(custom); check != 0) {
      showProblem("Cannot generate the result", CustomCharactersProblem(check));
      LSelfDrawnMessage hint(check == 1 ? kAsciiShowCustomHint : kAsciiShowDuplicatesHint, 0, 0);
      panel->HandleMessage(hint);
      return;
    }
  }
  ApplySettings();
  displayFontIndex = applied.fontIndex;
  // The glyph tables follow the font, the characters and the detail; width and invert only
  // change the conversion, which then runs on the tables already built.
  const QVASCIIImageOptions options = applied.ToOptions();
  // A failed build leaves tablesBuilt false, so the next run builds again even when the options
  // are unchanged.
  const bool sameTables = tablesBuilt && options.characters == tableOptions.characters &&
                          options.fontName == tableOptions.fontName && options.highDetail == tableOptions.highDetail;
  LDefaultProgressHandler progress;
  // Set even when the tables are reused, because Convert reads the width and the inversion from
  // the generator's options.
  generator.SetOptions(options);
  if (!sameTables) {
    tableOptions = options;
    tablesBuilt = generator.BuildTables(progress) == 0;
  }
  if (tablesBuilt) generator.Convert(progress, source, resultText);
  ++regenerations;
  FitResultFont();
}

// Acts only when the panel's set differs from the recorded one. A custom set that already has
// characters goes through Regenerate, which also checks them.
void QVASCIIImageDialog::OnCharacterSetChanged() {
  const int set = QueryInt(kAsciiGetCharacterSet, 0);
  if (set == applied.characterSet) return;
  std::string custom;
  if (set == kAsciiSetCustom && panel) {
    LSelfDrawnMessage m(kAsciiGetCustomCharacters, reinterpret_cast<uint64_t>(&custom), 0);
    panel->HandleMessage(m);
  }
  if (set != kAsciiSetCustom || !custom.empty()) {
    Regenerate();
    return;
  }
  // The custom set chosen with nothing typed yet: no art until characters are applied.
  resultText.clear();
  if (resultView) resultView->SetText("");
  Invalidate();
  // Records the custom set although nothing was generated. Otherwise going back to the previous
  // set would look like no change and the view would stay empty.
  ApplySettings();
}

// Tries pixel heights upward from 2 and keeps the last one that fits, with 1 as the floor and 399
// as the ceiling. One line is measured and its height multiplied by the line count, so the whole
// text need not be measured at each size.
void QVASCIIImageDialog::FitResultFont() {
  if (!resultView) return;
  if (resultText.empty()) {
    resultView->SetText("");
    resultView->Invalidate();
    return;
  }
  const float margin = float(2 * ScaleY(1.0f));
  const float usableW = resultView->Width() - margin, usableH = resultView->Height() - margin;
  const size_t lineChars = size_t(ReadWidth(false));
  size_t lines = 0;
  for (size_t at = 0; (at = resultText.find('\n', at)) != std::string::npos; ++at) ++lines;
  // Counts a last line without a line break: "ab\r\ncd\r\n" and "ab\r\ncd" both give 2.
  if (!resultText.empty() && resultText.back() != '\n') ++lines;
  LFontDescription face;
  face.SetFaceName(DisplayFontName());
  face.sizeUnit = LFontDescription::kUnitPixelHeight;
  int chosen = 1;
  if (usableW > 0 && usableH > 0) {
    face.size = 1;
    LTextMeasureContext measure(face, true);
    for (int size = 2; size < 400; ++size) {
      face.size = float(size);
      measure.SetFont(face);
      float w = 0, h = 0;
      measure.MeasureTextSize(&w, &h, resultText.c_str(), lineChars);
      // Reaching the usable size already counts as too big. The search can stop here because
      // larger sizes are expected to need more room.
      if (w >= usableW || h * float(lines) >= usableH) break;
      chosen = size;
    }
  }
  LSelfDrawnFontRecord record{};
  snprintf(record.faceName, sizeof record.faceName, "%s", DisplayFontName());
  record.size = float(chosen);
  record.kind = 2;
  record.scale = 1;
  LSelfDrawnMessage font(SDM_SetFont, reinterpret_cast<uint64_t>(&record), sizeof record);
  resultView->HandleMessage(font);
  // The text is set again only when it differs, so a mere resize changes just the font.
  if (resultView->GetText() != resultText) resultView->SetText(resultText);
  resultView->Invalidate();
}

// Offers the same art in two formats, so the receiving application can take styled or plain text.
// The tip is anchored at the middle of the Copy button's top edge.
void QVASCIIImageDialog::CopyResult() {
  const std::string rtf = AsciiArtToRtf(resultText, DisplayFontName(), 3);
  AKPasteboard& board = AKPasteboard::GetGeneral();
  // The general pasteboard has to be cleared before new data is written, and one clear covers both
  // formats.
  board.ClearContents();
  board.SetData(kAKPasteboardTypeRTF, rtf.data(), rtf.size());
  board.SetData(kAKPasteboardTypeUTF8PlainText, resultText.data(), resultText.size());
  if (LSelfDrawnControl* copy = FindChild(kAsciiCopyButton)) {
    ShowToolTip("The result is copied to clipboard!", int((copy->bounds[0] + copy->bounds[2]) / 2),
                int(copy->bounds[1]));
  }
  SetTimer(kHideTipTimer, 2000);
}

// Passes on the lower left corner of the Save As button, converted to canvas coordinates. Without
// a callback the command does nothing.
void QVASCIIImageDialog::RequestSave() {
  LSelfDrawnControl* save = FindChild(kAsciiSaveAsButton);
  if (!save || !onSaveRequest) return;
  int x = int(save->bounds[0]), y = int(save->bounds[3]);
  PointToCanvas(&x, &y);
  onSaveRequest(x, y);
}

// A count above zero selects the success notice; zero or less selects the failure notice.
void QVASCIIImageDialog::ShowSaveNotice(int written, bool rtf) {
  LSelfDrawnControl* bar = FindChild(kAsciiNotificationBar);
  if (!bar) return;
  LNotificationBarContent content{};
  if (written > 0) {
    content.title = "Save Successful";
    content.style = 1;
    // Decided by the number of selected pictures, not by written: with several pictures there is
    // no single file to open, so only the folder is offered.
    if (paths.size() == 1) {
      content.firstButtonText = rtf ? "Open RTF" : "Open TXT";
      content.firstButtonCommand = kAsciiOpenSavedFile;
      content.secondButtonText = "Open Folder";
      content.secondButtonCommand = kAsciiOpenSavedFolder;
    } else {
      content.firstButtonText = "Open Folder";
      content.firstButtonCommand = kAsciiOpenSavedFolder;
      content.secondButtonText = "";
      content.secondButtonCommand = -1;
    }
  } else {
    // Nothing was written: no success, and nothing to open.
    content.title = "Save failed";
    content.style = 2;
    content.firstButtonText = "";
    content.firstButtonCommand = -1;
    content.secondButtonText = "";
    content.secondButtonCommand = -1;
  }
  content.extra = -1;
  LSelfDrawnMessage show(SDM_ShowPanel, reinterpret_cast<uint64_t>(&content), sizeof content);
  bar->HandleMessage(show);
  // The bar now takes a strip of the window, so the other controls must move up.
  OnLayout();
}

// The file may have been moved or deleted since it was saved, so it is looked up again, and
// anything but a regular file is ignored. If opening fails, the file is shown in Finder instead.
void QVASCIIImageDialog::OpenFirstSavedFile() {
  struct stat st {};
  if (firstSavedPath.empty() || stat(firstSavedPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!OpenUrl(firstSavedPath.c_str())) RevealInFinder(firstSavedPath.c_str());
}

// Commands with passOn set also reach the base class, after the handling here. For the font,
// detail and width, the comparison with applied avoids a new run when the same value is chosen
// again.
void QVASCIIImageDialog::OnCommand(int command, int64_t argument) {
  bool passOn = false;
  switch (command) {
    case kAsciiFontList:
      if (QueryInt(kAsciiGetFontIndex, 0) != applied.fontIndex) Regenerate();
      passOn = true;
      break;
    case kAsciiSetList:
      OnCharacterSetChanged();
      passOn = true;
      break;
    case kAsciiApplyButton:
      ApplyCustomCharacters();
      passOn = true;
      break;
    case kAsciiDetailList:
      if ((QueryInt(kAsciiGetDetail, 0) == 1) != applied.highDetail) Regenerate();
      passOn = true;
      break;
    case kAsciiWidthInput:
      // Compares clamped widths: typing 300 while 250 is applied gives the hint but no new run.
      if (ReadWidth(true) != applied.width) Regenerate();
      passOn = true;
      break;
    case kAsciiInvertBox:
      Regenerate();
      passOn = true;
      break;
    case kAsciiOpenSavedFile: OpenFirstSavedFile(); break;
    case kAsciiOpenSavedFolder:
      // With no saved path there is nothing to reveal, so the command goes to the base class.
      if (firstSavedPath.empty()) passOn = true;
      else RevealInFinder(firstSavedPath.c_str());
      break;
    case kAsciiSaveAsButton: RequestSave(); break;
    case kAsciiCopyButton: CopyResult(); break;
    case kAsciiNotificationBar:
      if (argument == LSelfDrawnNotificationPanel::kShownOrHidden) OnLayout();
      else passOn = true;
      break;
    default: passOn = true; break;
  }
  if (passOn) LSelfDrawnWindow::OnCommand(command, argument);
}

// Handles Return and Escape before the base class can pass them to a control.
int QVASCIIImageDialog::DispatchInputEvent(LSelfDrawnMessage& event) {
  if (event.code == SDE_KeyDown && uint32_t(event.value) == kReturnKey) {
    if (source.IsValid() && QueryInt(kAsciiGetCharacterSet, 0) == kAsciiSetCustom) ApplyCustomCharacters();
    // Return is consumed even when there is nothing to apply, so it goes no further.
    return 1;
  }
  if (event.code == SDE_KeyDown && uint32_t(event.value) == kEscapeKey) {
    // Escape closes the window, as it does every dialog of the desktop and the Close button.
    SetFocus(0, true);
    // Takes the same route as the Close button, so both ways of closing share one path.
    OnCommand(kCommandCancel, 0);
    return 1;
  }
  return LSelfDrawnWindow::DispatchInputEvent(event);
}

void QVASCIIImageDialog::OnTimer(int32_t timerId) {
  if (timerId == kHideTipTimer) {
    // Makes the timer one-shot, so one copy hides the tip once.
    KillTimer(kHideTipTimer);
    HideToolTip();
    return;
  }
  LSelfDrawnWindow::OnTimer(timerId);
}

void QVASCIIImageDialog::OnHelp() {}
