/*
 * Runs a modal prompt in which the user edits a password in a secure field. ShowPasswordPrompt
 * copies the caller's text into a local buffer, points the dialog at it and runs the dialog.
 * OnInitDialog fills the controls from the dialog's pointers, and OnOK writes the field back into
 * that buffer. The caller's own buffer changes only after an accepted dialog. GetHeightForWidth
 * and OnSize compute the same margins, gaps and row heights separately, so a change to one needs
 * the same change in the other.
 */
#include "gui/windows/LPasswordDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/framework/LControlFlags.h"
#include "gui/cocoa/LCocoaViews.h"

namespace {

// Adding a half and truncating rounds correctly for non-negative values only: 2.5 gives 3, but
// -1.6 gives -1.
int Round(float v) { return int(v + 0.5f); }

constexpr const char* kCaption = "Password:";
constexpr int kTextChangedCommand = 0x70777463;  // 'pwtc'

// Overwrites a secret in memory in a way the compiler keeps.
void Wipe(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

}  // namespace

void LPasswordDialog::OnInitDialog() {
  LStaticTextFlags captionFlags;
  captionFlags.horizontalAlign = 0;
  captionFlags.verticalAlign = 1;
  CreateStaticText(kLabelId, "");
  CreateStaticTextWithFlags(kCaptionId, kCaption, captionFlags);
  LTextInputFlags input;
  input.password = true;
  input.horizontalAlign = 0;
  CreateEdit(kInputId, input);
  CreateSeparator(kSeparatorId);
  if (helpTopic)
    CreateOKCancelHelpButtons();
  else
    CreateOKCancelButtons();
  SetTitle(title ? title : "");
  char text[260];
  if (label) {
    snprintf(text, sizeof text, "%s", label);
  } else {
    // Without a label the title serves as one, so a title "Unlock" shows as "Unlock:". Longer text
    // is cut to 259 characters.
    snprintf(text, sizeof text, "%s:", title ? title : "");
  }
  SetStaticText(kLabelId, text);
  SetPasswordText(kInputId, password ? password : "");
  SelectAllEditText(kInputId);
  FocusControl(kInputId);
  SetTextChangeCommand(kInputId, kTextChangedCommand);
  if (okCaption) SetButtonText(kCommandOK, okCaption);
  if (cancelCaption) SetButtonText(kCommandCancel, cancelCaption);
  const int W = Round(60 * charWidthPixels);
  // The height depends on the label, which is read back from its control, so the label text must
  // be set before this call.
  const int H = GetHeightForWidth(W);
  SetWindowSize(W, H);
  OnSize(0, 0, W, H);
  CenterOnParent();
}

int LPasswordDialog::GetHeightForWidth(int W) const {
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int margin = Round(2 * cw), top = Round(0.94f * ch), vgap = Round(0.59f * ch);
  const int lineH = Round(1.23f * ch), textW = W - 2 * margin;
  char text[260] = {};
  GetControlText(kLabelId, text);
  const int separatorH = int(1 * GetBackingScaleFactor());
  // From top to bottom: margin, label, gap, caption row, gap, separator, gap, buttons, margin.
  // With a character height of 17 the margins are 16 and the gaps 10, which adds 2 * 16 + 3 * 10 =
  // 62 to the measured parts.
  return MeasureTextHeight(text, textW) + 2 * top + 3 * vgap +
         std::max(MeasureTextHeight(kCaption, textW), lineH) + separatorH + GetStandardButtonHeight();
}

void LPasswordDialog::OnSize(int x, int y, int w, int h) {
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int margin = Round(2 * cw), top = Round(0.94f * ch), vgap = Round(0.59f * ch);
  const int lineH = Round(1.23f * ch), textW = w - 2 * margin, left = x + margin;
  char text[260] = {};
  GetControlText(kLabelId, text);
  const int labelH = MeasureTextHeight(text, textW);
  MoveControl(kLabelId, left, y + top, textW, labelH);
  // The extra width is the space between caption and field; the field then takes what is left of
  // the text width.
  const int captionW = MeasureTextWidth(kCaption) + Round(1.25f * cw);
  const int rowH = std::max(MeasureTextHeight(kCaption, captionW), lineH);
  const int rowY = y + top + labelH + vgap;
  MoveControl(kCaptionId, left, rowY, captionW, rowH);
  MoveControl(kInputId, left + captionW, rowY, textW - captionW, rowH);
  MoveControl(kSeparatorId, left, rowY + rowH + vgap, textW, int(1 * GetBackingScaleFactor()));
  LayoutStandardButtons(0, 0, w, h);
}

bool LPasswordDialog::OnOK() {
  // An empty field cannot be accepted (Return while OK is disabled).
  if (GetControlTextLength(kInputId) == 0) return false;
  if (password) GetControlTextBounded(kInputId, password, 260);
  return true;
}

void LPasswordDialog::UpdateControls() {
  EnableControl(kCommandOK, GetControlTextLength(kInputId) > 0);
}

void LPasswordDialog::OnHelp() {
  if (helpTopic) OpenHelpTopic(view, helpTopic);
}

void LPasswordDialog::OnDestroy() {
  // The secure field's text leaves memory with the window, not later.
  if (FindControl(kInputId)) SetPasswordText(kInputId, "");
}

bool ShowPasswordPrompt(char* password, const char* title, AKView* parentView, const char* label,
                        const char* helpTopic, const char* okCaption, const char* cancelCaption) {
  LPasswordDialog dialog;
  char entered[260] = {};
  // At most 259 bytes are copied into the zeroed array, so the text stays terminated even when the
  // caller's 260 bytes hold no zero.
  if (password) memcpy(entered, password, strnlen(password, 259));
  dialog.password = entered;
  dialog.title = title;
  dialog.label = label;
  dialog.helpTopic = helpTopic;
  dialog.okCaption = okCaption;
  dialog.cancelCaption = cancelCaption;
  const bool ok = dialog.DoModalWithSize(parentView, 200, 200) != 0;
  // The whole array is copied, so bytes after the terminator in the caller's buffer are replaced
  // too.
  if (ok && password) memcpy(password, entered, sizeof entered);
  Wipe(entered, sizeof entered);
  return ok;
}
