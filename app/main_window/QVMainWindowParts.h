// The main window as its command families see it: the parts they work on (the file list, the
// options, the output panel, the preview, the conversion run, the toolbar, the ASCII-art tool,
// the effects, the info bar) and the few things only the window itself can answer (where a
// question's box goes, whether anybody is there to answer it, a tip at one of its controls).
// The window builds them once; a family reads none of the window's own members.
#pragma once

#include <memory>
#include <string>

class AKView;
class ConversionOptions;
class LInfoBar;
class LMainWindow;
class MainDialog;
class QVAsciiArtTool;
class QVConversionRun;
class QVEffectsChoice;
class QVFileList;
class QVMainToolBar;
class QVOutputPanel;
class QVPreviewController;

// What the families ask of the window itself rather than of a part.
class QVMainWindowHost final {
 public:
  explicit QVMainWindowHost(MainDialog& window) : window_(window) {}
  QVMainWindowHost(const QVMainWindowHost&) = delete;
  QVMainWindowHost& operator=(const QVMainWindowHost&) = delete;

  // The window: the owner of the dialogs, menus and progress windows the commands open, and the
  // one their own commands go back to.
  LMainWindow& Window() const;
  // The window's own content view, where its message boxes and dialogs are placed.
  AKView* View() const;
  // Whether the window is on the desktop: a window made without one asks nothing.
  bool HasNativeWindow() const;
  // The desktop window's content view; null without one.
  AKView* ContentView() const;
  // A command line asked the run to quit by itself: nobody is there to answer a question.
  bool Unattended() const;
  // The window's tip balloon at one of its controls.
  void ShowControlTip(int control, const char* text) const;
  // Where the pointer is, in the content view's device pixels; false without a desktop window.
  bool PointerInView(int* x, int* y) const;
  // A Combine's document while it is written (a signal meanwhile stops the Combine, and the end
  // names the document and says whether it was whole).
  void BeginDocument(const std::string& path) const;
  void EndDocument(bool written) const;
  // Expires with the window: work handed to another thread checks it before it touches a part.
  std::weak_ptr<const int> Lifetime() const { return lifetime_; }

 private:
  MainDialog& window_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

struct QVMainParts {
  QVFileList& files;
  ConversionOptions& options;
  QVOutputPanel& output;
  QVPreviewController& preview;
  // Whether a conversion runs, its outputs and outcome, and what command lines asked for.
  QVConversionRun& run;
  QVMainToolBar& toolBar;
  QVAsciiArtTool& asciiArt;
  // The effects the next conversion uses, and the dialog that edits them.
  QVEffectsChoice& effects;
  // The bar over the list that tells a run's outcome and what an add left out.
  LInfoBar& infoBar;
  QVMainWindowHost& window;
};
