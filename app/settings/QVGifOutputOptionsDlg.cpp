#include "app/settings/QVGifOutputOptionsDlg.h"

#include <cstdio>
#include <string>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVEncoderPresets.h"
#include "conversion/options/ConversionOptions.h"
#include "gui/framework/native/LCocoaViews.h"

int QVGifOutputOptionsDlg::Run(AKView* parentView) {
  // The same options of WebP output carry their own title.
  const bool webp = options_->formatName && std::string(options_->formatName) == "WEBP";
  const LDialogGenData data(webp ? "WebP Output Options" : "GIF Output Options", 496, 299, nullptr, true);
  return DoModal(parentView, data);
}

void QVGifOutputOptionsDlg::OnInitDialog() {
  options_->Load();
  const std::string name = options_->formatName ? options_->formatName : "GIF";
  CreateStaticTextAt(kIntroId, "Specify output for files containing multiple images:", TextAligned(0),
                     18, 14, 444, 21);
  BeginRadioGroup();
  CreateRadioButtonAt(kAnimatedId, ("Multi-page " + name + " (animated " + name + ")").c_str(), 18, 66, 444, 21);
  CreateCheckBoxAt(kSetDelayId, "Set frame delay in seconds", 42, 98, 200, 21);
  CreateUpDownAt(kDelayId, LTextInputFlags(), 248, 96, 88);
  SetUpDownDecimals(kDelayId, 2);
  SetUpDownRange(kDelayId, 0, int(kFrameDelayMaxSeconds), 1);
  SetUpDownChangeCommand(kDelayId, kDelayCommand);
  CreateRadioButtonAt(kPerFrameId, ("Multiple " + name + " files").c_str(), 18, 124, 444, 21);
  CreateCheckBoxAt(kPromptId, "Prompt when converting multi-page images", 18, 176, 444, 21);
  CreateButtonRow(this, kSeparatorId, 496, 246, "Save");
  SetButtonCheck(kAnimatedId, options_->animated);
  SetButtonCheck(kPerFrameId, !options_->animated);
  SetButtonCheck(kSetDelayId, options_->setDuration);
  SetUpDownValue(kDelayId, options_->setDuration ? FrameDelayMsToSeconds(options_->frameDuration)
                                                 : kFrameDelayMinSeconds);
  SetButtonCheck(kPromptId, options_->prompt);
  UpdateControls();
}

void QVGifOutputOptionsDlg::UpdateControls() {
  const bool animated = IsButtonChecked(kAnimatedId);
  EnableControl(kSetDelayId, animated);
  EnableControl(kDelayId, animated && IsButtonChecked(kSetDelayId));
}

void QVGifOutputOptionsDlg::OnCommand(int command, int extraDetail) {
  if (correcting_) return;
  if (command == kDelayCommand) {
    const double value = GetUpDownValueDouble(kDelayId);
    if (value < kFrameDelayMinSeconds || value > kFrameDelayMaxSeconds) {
      correcting_ = true;
      ShowRefusalTip(this, kDelayId, "Enter a valid value");
      SetUpDownValue(kDelayId, value < kFrameDelayMinSeconds ? kFrameDelayMinSeconds : kFrameDelayMaxSeconds);
      correcting_ = false;
    }
    return;
  }
  LDialog::OnCommand(command, extraDetail);
  UpdateControls();
}

bool QVGifOutputOptionsDlg::OnOK() {
  options_->animated = IsButtonChecked(kAnimatedId);
  options_->setDuration = IsButtonChecked(kSetDelayId);
  options_->frameDuration = FrameDelaySecondsToMs(GetUpDownValueDouble(kDelayId));
  options_->prompt = IsButtonChecked(kPromptId);
  options_->Save();
  return true;
}

void QVGifOutputOptionsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_gif"); }
