// The "ASCII Image Generator" window: the art of the first selected picture beside its character
// options, regenerated whenever an option changes; Copy puts it on the clipboard as RTF and plain
// text, Save As asks the main window (through onSaveRequest) to save the art of every selected
// picture, and the notification bar then offers to open what was saved.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/tools/ascii/QVASCIIImageSettings.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "image/model/LImageBuffer.h"

class ConversionOptions;
class QVASCIICharacterOptionsPanel;
class LSelfDrawnTextView;

enum : int {
  kAsciiResultView = 3700,
  kAsciiNotificationBar = 3301,
  kAsciiSaveAsButton = 3600,
  kAsciiCopyButton = 3601,
  kAsciiOpenSavedFile = 3525,
  kAsciiOpenSavedFolder = 3526,
};

class QVASCIIImageDialog : public LSelfDrawnWindow {
 public:
  static constexpr int32_t kHideTipTimer = 101;
  static constexpr const char* kTitle = "Quorvanta ASCII Image Generator";

  QVASCIIImageDialog(std::vector<std::string> paths, const ConversionOptions* conversionOptions);
  ~QVASCIIImageDialog() override;

  void CreateControls() override;
  void OnCommand(int command, int64_t argument) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnLayout() override;
  void OnTimer(int32_t timerId) override;
  void OnHelp() override;

  // The picture the art is made of, kept as 32-bit BGRA; false when it could not be converted.
  bool SetSource(const LImageBuffer& image);
  void Regenerate();
  void ApplySettings();
  void ApplyCustomCharacters() { Regenerate(); }
  void OnCharacterSetChanged();
  // The panel's width clamped to 20..250; with warn, a value outside asks for the range hint.
  int ReadWidth(bool warn);
  // The largest whole pixel height at which a line and all lines fit the result view.
  void FitResultFont();
  void CopyResult();
  void RequestSave();
  // After a save: "Save Successful" with the links to what was written, or the failure.
  void ShowSaveNotice(int written, bool rtf);
  void OpenFirstSavedFile();
  const char* DisplayFontName() const;

  // The panel's answer to a query; the fallback when it gives none.
  int QueryInt(int32_t code, int fallback);

  std::string resultText;
  LImageBuffer source;
  QVASCIIImageSettings applied;
  std::string firstSavedPath;
  int displayFontIndex = 0;
  const ConversionOptions* conversionOptions;
  std::vector<std::string> paths;
  // The main window's save menu, at a point of the dialog's canvas (pixels).
  std::function<void(int x, int y)> onSaveRequest;
  // Message boxes; replaced in tests.
  std::function<void(const char* message, const char* detail)> showProblem;

  LSelfDrawnTextView* resultView = nullptr;
  QVASCIICharacterOptionsPanel* panel = nullptr;
  int regenerations = 0;  // generations run, for tests
};
