#include "app/settings/QVMultiFrameOptionsBlock.h"

#include <string>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVEncoderPresets.h"
#include "conversion/options/ConversionOptions.h"

int QVMultiFrameOptionsBlock::Create(LWindow* host, int x, int y) {
  host_ = host;
  options_->Load();
  const std::string name = options_->formatName ? options_->formatName : "GIF";
  host->CreateStaticTextAt(kIntroId, "Specify output for files containing multiple images:", TextAligned(0),
                           x + 18, y + 14, 444, 21);
  host->BeginRadioGroup();
  host->CreateRadioButtonAt(kAnimatedId, ("Multi-page " + name + " (animated " + name + ")").c_str(), x + 18,
                            y + 66, 444, 21);
  // The delay's stepper at the theme's height, its check box centred on it; the rows below move
  // down by what the row grew.
  const QVThemedRow delayRow(host, {AKThemePart::kEntry});
  const int g = delayRow.Growth();
  host->CreateCheckBoxAt(kSetDelayId, "Set frame delay in seconds", x + 42, delayRow.CentredTop(y + 96, 21), 236, 21);
  host->CreateUpDownAt(kDelayId, LTextInputFlags(), x + 284, delayRow.TopOf(y + 96, AKThemePart::kEntry), 88,
                       delayRow.field);
  host->SetUpDownDecimals(kDelayId, 2);
  host->SetUpDownRange(kDelayId, 0, int(kFrameDelayMaxSeconds), 1);
  // The block's right part is free: the delay shows whole beside the theme's − and +.
  host->WidenUpDownToNaturalWidth(kDelayId);
  host->SetUpDownChangeCommand(kDelayId, kDelayCommand);
  host->CreateRadioButtonAt(kPerFrameId, ("Multiple " + name + " files").c_str(), x + 18, y + 124 + g, 444, 21);
  host->CreateCheckBoxAt(kPromptId, "Prompt when converting multi-page images", x + 18, y + 176 + g, 444, 21);
  host->SetButtonCheck(kAnimatedId, options_->animated);
  host->SetButtonCheck(kPerFrameId, !options_->animated);
  host->SetButtonCheck(kSetDelayId, options_->setDuration);
  host->SetUpDownValue(kDelayId, options_->setDuration ? FrameDelayMsToSeconds(options_->frameDuration)
                                                       : kFrameDelayMinSeconds);
  host->SetButtonCheck(kPromptId, options_->prompt);
  UpdateControls();
  return kHeight + g;
}

void QVMultiFrameOptionsBlock::UpdateControls() {
  const bool animated = host_->IsButtonChecked(kAnimatedId);
  host_->EnableControl(kSetDelayId, animated);
  host_->EnableControl(kDelayId, animated && host_->IsButtonChecked(kSetDelayId));
}

bool QVMultiFrameOptionsBlock::OnCommand(int command) {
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
  options_->frameDuration = FrameDelaySecondsToMs(host_->GetUpDownValueDouble(kDelayId));
  options_->prompt = host_->IsButtonChecked(kPromptId);
  options_->Save();
}
