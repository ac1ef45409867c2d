/*
 * Makes the multi-frame rows inside another window and moves their values to and from the options.
 * A host either calls Create or puts the rows into its own table with Declare and calls Load once
 * that table has been placed. After that it passes its commands to OnCommand, calls UpdateControls
 * when a button may have changed, and calls Store to save.
 */
#include "app/settings/QVMultiFrameOptionsBlock.h"

#include <string>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVEncoderPresets.h"
#include "options/ConversionOptions.h"

int QVMultiFrameOptionsBlock::Create(LWindow* host, int x, int y) {
  LControlTable table;
  // Declare only describes the rows, Place makes them and Load fills them, so the order is fixed.
  Declare(host, table);
  table.Place(x + 18, y + 14);
  Load();
  return table.Height() + kSpaceUnder;
}

void QVMultiFrameOptionsBlock::Declare(LWindow* host, LControlTable& table) {
  // Load, Store and the command handling reach the controls through this pointer, so Declare has
  // to come before them all.
  host_ = host;
  // This rereads the options from their section and replaces unsaved changes in the object; the
  // block's own Load only shows them.
  options_->Load();
  const std::string name = options_->formatName ? options_->formatName : "GIF";
  // The captions are kept with the block: the table makes the controls after this returns.
  animatedCaption_ = "Multi-page " + name + " (animated " + name + ")";
  // The cells hold pointers into both captions, so the strings must not change until the table has
  // been placed.
  perFrameCaption_ = "Multiple " + name + " files";
  table.Row().Control(
      444, 21, TextCell(host, kIntroId, "Specify output for files containing multiple images:"));
  table.Space(31).Row().Control(444, 21,
                                RadioCell(host, kAnimatedId, animatedCaption_.c_str(), true));
  // The delay's stepper at the theme's height, its check box centred on it; the rows below move
  // down by what the row grew.
  const int field = ThemePartHeightInPoints(host, AKThemePart::kEntry, QVThemedRow::kModelField);
  table.Space(9).Row().Gap(24).Control(236, 21,
                                       CheckCell(host, kSetDelayId, "Set frame delay in seconds"));
  table.Gap(6).Control(88, field, StepperCell(host, kDelayId), LControlTable::Align::kTop);
  table.Space(7).Row().Control(444, 21, RadioCell(host, kPerFrameId, perFrameCaption_.c_str()));
  table.Space(31).Row().Control(
      444, 21, CheckCell(host, kPromptId, "Prompt when converting multi-page images"));
}

void QVMultiFrameOptionsBlock::Load() {
  host_->SetUpDownDecimals(kDelayId, 2);
  // The range starts at 0, and OnCommand checks the value against kFrameDelayMinSeconds itself.
  host_->SetUpDownRange(kDelayId, 0, int(kFrameDelayMaxSeconds), 1);
  // The block's right part is free: the delay shows whole beside the theme's − and +.
  host_->WidenUpDownToNaturalWidth(kDelayId);
  host_->SetUpDownChangeCommand(kDelayId, kDelayCommand);
  host_->SetButtonCheck(kAnimatedId, options_->animated);
  host_->SetButtonCheck(kPerFrameId, !options_->animated);
  host_->SetButtonCheck(kSetDelayId, options_->setDuration);
  // While no delay is set the field shows the minimum, whatever duration the options hold.
  host_->SetUpDownValue(kDelayId, options_->setDuration
                                      ? FrameDelayMsToSeconds(options_->frameDuration)
                                      : kFrameDelayMinSeconds);
  host_->SetButtonCheck(kPromptId, options_->prompt);
  UpdateControls();
}

void QVMultiFrameOptionsBlock::UpdateControls() {
  const bool animated = host_->IsButtonChecked(kAnimatedId);
  host_->EnableControl(kSetDelayId, animated);
  // The delay needs both the animated choice and its own check box, so it is greyed for a file per
  // frame even when the box is ticked.
  host_->EnableControl(kDelayId, animated && host_->IsButtonChecked(kSetDelayId));
}

bool QVMultiFrameOptionsBlock::OnCommand(int command) {
  // Showing the tip or setting the value can bring a command back here. While a correction runs
  // every command is claimed, so it neither starts a second correction nor reaches the host's
  // other handling.
  if (correcting_) return true;
  if (command != kDelayCommand) return false;
  const double value = host_->GetUpDownValueDouble(kDelayId);
  if (value < kFrameDelayMinSeconds || value > kFrameDelayMaxSeconds) {
    correcting_ = true;
    ShowRefusalTip(host_, kDelayId, "Enter a valid value");
    host_->SetUpDownValue(kDelayId, value < kFrameDelayMinSeconds ? kFrameDelayMinSeconds : kFrameDelayMaxSeconds);
    correcting_ = false;
  }
  return true;
}

void QVMultiFrameOptionsBlock::Store() {
  options_->animated = host_->IsButtonChecked(kAnimatedId);
  options_->setDuration = host_->IsButtonChecked(kSetDelayId);
  // The delay is stored even when its check box is off, and setDuration tells whether it counts.
  options_->frameDuration = FrameDelaySecondsToMs(host_->GetUpDownValueDouble(kDelayId));
  options_->prompt = host_->IsButtonChecked(kPromptId);
  options_->Save();
}
