// The effects the main window's next conversion uses: edited in the Image Effects dialog (the
// default effects, or the one selected file's own under the apply choice), set by a command line,
// or kept from the last run after asking once. While the dialog is open the window's settings,
// format box and Remove button wait.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "options/EffectsOptions.h"

class ConversionOptions;
class EffectsDlg;
class LMainWindow;
class QVFileList;
class QVMainToolBar;
class QVOutputPanel;
class QVPreviewController;

class QVEffectsChoice {
 public:
  QVEffectsChoice(LMainWindow& window, QVFileList& files, ConversionOptions& options, QVMainToolBar& toolBar,
                  QVOutputPanel& output, QVPreviewController& preview)
      : window(window), files(files), options(options), toolBar(toolBar), output(output), preview(preview) {}
  QVEffectsChoice(const QVEffectsChoice&) = delete;
  QVEffectsChoice& operator=(const QVEffectsChoice&) = delete;

  // "Effects...", an effect's menu item or button, or a photo-filter preset opens the dialog;
  // false for other commands.
  bool OnCommand(int command);
  // The dialog at an effect (its index in the dialog); the dialog's result.
  int OpenDialog(int effectIndex);
  bool DialogOpen() const { return dialogOpen; }

  // Right after the options were loaded: the effects the last run saved wait aside, unused by the
  // list, the preview and any conversion, until OfferReuseLast lets them in.
  void HoldSaved();
  // At the first show, once the welcome overlay closed, or before a scripted run's command line:
  // whether the effects saved by the last run are used again (asked once; a scripted run asks
  // nothing and the "apply on every conversion" setting decides).
  void OfferReuseLast();
  // Before the options are stored at the end: effects still waiting for the question stay
  // stored for the next start to offer.
  void ReturnHeld();
  // A command line set effects: they decide, and the reuse question is not asked.
  void NoteSetByCommandLine() { untouched = false; }
  bool Untouched() const { return untouched; }

 private:
  EffectsOptions& EffectsToEdit();
  // The effects become the window's and every listed file's, and the list and preview show them.
  void UseForEveryFile(const EffectsOptions& effects);

  // White-box tests read and set the state of the question.
  friend struct MainDialogProbe;

  LMainWindow& window;
  QVFileList& files;
  ConversionOptions& options;
  QVMainToolBar& toolBar;
  QVOutputPanel& output;
  QVPreviewController& preview;
  bool dialogOpen = false;
  EffectsDlg* shownDialog = nullptr;  // while it runs
  bool untouched = true;
  bool reuseQuestionAsked = false;
  std::optional<EffectsOptions> held;
};

// The single-effect commands whose feature flags are off, in menu order.
std::vector<int32_t> EffectCommandsTurnedOff();
