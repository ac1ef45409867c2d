#include "gui/windows/LMessageBox.h"

#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LDateTime.h"
#include "base/system/LLaunch.h"
#include "graphics/desktop/LGuiFont.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LDialog.h"
#include "gui/windows/LCommandLinkButton.h"
#include "platform/appkit/AKImage.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKThemeIcons.h"
#include "platform/appkit/AKWindow.h"

namespace {

int Round(float v) { return int(v + 0.5f); }

// A message without a heading of its own reads as the desktop's dialogs do: its first sentence
// is the bold heading, the rest the text below it.
void SplitHeading(const std::string& all, std::string* heading, std::string* rest) {
  size_t end = std::string::npos;
  for (size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    if (c == '\n' || ((c == '.' || c == '?' || c == '!' || c == ':') &&
                      (i + 1 == all.size() || all[i + 1] == ' ' || all[i + 1] == '\n'))) {
      end = c == '\n' ? i : i + 1;
      break;
    }
  }
  if (end == std::string::npos || end >= all.size()) {
    *heading = all;
    rest->clear();
    return;
  }
  *heading = all.substr(0, end);
  size_t start = end;
  while (start < all.size() && (all[start] == ' ' || all[start] == '\n')) ++start;
  *rest = all.substr(start);
}

// The window's title names what the box is about, as the desktop's dialogs do ("Overwrite
// File?"): the heading (or the text's first sentence) up to a colon, in the desktop's title
// capitals. A subject too long for a title bar, or none, gives the kind of box instead.
std::string SubjectTitle(const std::string& heading, const std::string& text, int style,
                         int buttonCount) {
  std::string subject = heading, rest;
  if (subject.empty()) SplitHeading(text, &subject, &rest);
  const size_t colon = subject.find(": ");
  if (colon != std::string::npos) subject.resize(colon);
  while (!subject.empty() && (subject.back() == '.' || subject.back() == ' ')) subject.pop_back();
  constexpr size_t kLongestTitle = 40;
  if (subject.empty() || subject.size() > kLongestTitle || subject.rfind("Quorvanta", 0) == 0) {
    if (style == 0) return "Warning";
    if (style == 2) return "Error";
    return buttonCount > 1 ? "Question" : "Information";
  }
  // Small words stay lower case but at either end; words with other than letters (".png",
  // "HTML5", a path) are kept as written.
  static const char* const kSmall[] = {"a",   "an",   "and", "as",   "at",  "but", "by",
                                       "for", "from", "in",  "into", "nor", "of",  "on",
                                       "or",  "per",  "the", "to",   "via", "with"};
  std::vector<std::string> words;
  for (size_t at = 0; at <= subject.size();) {
    const size_t end = std::min(subject.find(' ', at), subject.size());
    words.push_back(subject.substr(at, end - at));
    at = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string& w = words[i];
    const std::string bare = w.back() == '?' || w.back() == '!' ? w.substr(0, w.size() - 1) : w;
    const bool letters = !bare.empty() && std::all_of(bare.begin(), bare.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '-';
    });
    const bool small =
        i > 0 && i + 1 < words.size() &&
        std::any_of(std::begin(kSmall), std::end(kSmall), [&](const char* s) { return bare == s; });
    if (letters && !small && w[0] >= 'a' && w[0] <= 'z') w[0] = char(w[0] - 'a' + 'A');
    if (i) out += ' ';
    out += w;
  }
  return out;
}

constexpr int kMessageId = 101;
constexpr int kTextId = 102;
constexpr int kSuppressionId = 103;
constexpr int kIconId = 104;
// As the desktop's message dialogs: a 48-point icon of the box's kind, 12 points from the text.
constexpr int kIconPoints = 48, kIconGapPoints = 12;
constexpr int kFirstButtonId = 1001;  // + 0, 1, 2 for button1, button2, button3
constexpr const char* kSupportForumUrl = "https://www.ostrel.com/forum/";
// The window title of a choice dialog that names no subject: the program's.
constexpr const char* kAlertWindowTitle = "Quorvanta Image Converter";

// The icon name of the desktop's message dialog of that kind: a box with a choice asks a question.
const char* AlertIconName(int style, int buttonCount) {
  if (style == 0) return "dialog-warning";
  if (style == 2) return "dialog-error";
  return buttonCount > 1 ? "dialog-question" : "dialog-information";
}

// The alert's window: message, text, check box and a right-aligned row of up to three buttons,
// button1 rightmost and the default. Under the desktop's theme its kind's icon stands left of the
// text, drawn at the window's device pixels.
class LAlertWindow final : public LDialog {
 public:
  explicit LAlertWindow(LMessageBox* box) : box_(box) {}

  void OnInitDialog() override {
    const float cw = charWidthPixels, ch = charHeightPixels;
    const double s = GetBackingScaleFactor();
    // The desktop's message dialogs keep 12 points round their content.
    const bool themed = AKGetThemePainter() != nullptr;
    const int margin = themed ? int(12 * s + 0.5) : Round(2.5f * cw);
    const int top = themed ? margin : Round(1.18f * ch), vgap = Round(0.59f * ch);
    const int lineH = Round(1.23f * ch), gap = Round(0.75f * cw);
    const char* captions[3] = {box_->button1, box_->button2, box_->button3};
    int rowW = 0, count = 0, widths[3] = {};
    // Buttons are numbered by their place in the row, as the alert answers: an empty second
    // caption makes the third one the second button.
    for (int i = 0; i < 3; ++i) {
      if (i > 0 && !captions[i][0]) continue;
      CreateButton(kFirstButtonId + count, captions[i]);
      widths[count] = std::max(int(96 * s), MeasurePushButtonWidth(captions[i]));
      rowW += widths[count] + (count ? gap : 0);
      shown_[count++] = captions[i];
    }
    const int iconW = themed ? PlaceIcon(AlertIconName(box_->style, count), margin, top) : 0;
    const int textX = margin + (iconW ? iconW + int(kIconGapPoints * s) : 0);
    const int W = std::max(Round(52 * cw) + textX - margin, rowW + 2 * margin);
    const int textW = W - textX - margin;

    std::string heading = box_->title, body = box_->text.CStr() ? box_->text.CStr() : "";
    if (heading.empty() && AKGetThemePainter()) SplitHeading(std::string(body), &heading, &body);
    SetTitle(SubjectTitle(heading, body, box_->style, count).c_str());
    if (AKWindow* w = GetNSWindow()) w->SetAlertText(heading, body);
    LGuiFont bold;
    bold.CreateSystemFont(kSystemFontSize, true);
    CreateStaticText(kMessageId, heading.c_str());
    SetViewFont(FindControl(kMessageId), bold);
    int y = top;
    const int messageH = std::max(MeasureWrappedTextHeight(this, &bold, heading.c_str(), textW), lineH);
    MoveControl(kMessageId, textX, y, textW, messageH);
    y += messageH + vgap;
    const char* text = body.c_str();
    if (*text) {
      CreateStaticText(kTextId, text);
      const int textH = MeasureWrappedTextHeight(this, nullptr, text, textW);
      MoveControl(kTextId, textX, y, textW, textH);
      y += textH + vgap;
    }
    if (box_->showSuppression) {
      CreateCheckBox(kSuppressionId, box_->suppressionTitle);
      SetButtonCheck(kSuppressionId, box_->suppressionState);
      MoveControl(kSuppressionId, textX, y, std::min(textW, GetCheckBoxWidth(kSuppressionId)), lineH);
      y += lineH + vgap;
    }
    y = std::max(y, top + iconW + vgap) + vgap;
    int right = W - margin;
    // Buttons at the theme's height where the desktop draws them.
    const int buttonH = GetStandardButtonHeight();
    for (int i = 0; i < 3; ++i) {
      if (!widths[i]) continue;
      MoveControl(kFirstButtonId + i, right - widths[i], y, widths[i], buttonH);
      right -= widths[i] + gap;
    }
    SetWindowSize(W, y + buttonH + top);
    SetClosable(false);
    MakeDefaultButton(kFirstButtonId);
    // As the desktop's alerts do, Escape presses a button named "Cancel".
    for (int i = 0; i < count; ++i) {
      if (strcasecmp(shown_[i], "Cancel") == 0) MakeCancelButton(kFirstButtonId + i);
    }
  }

  void OnCommand(int command, int extra) override {
    if (command >= kFirstButtonId && command < kFirstButtonId + 3) {
      response = command - kFirstButtonId + 1;
      EndDialog(kCommandOK);
      return;
    }
    LDialog::OnCommand(command, extra);
  }

  void OnDestroy() override {
    if (box_->showSuppression) box_->suppressionState = IsButtonChecked(kSuppressionId);
  }

  int response = 0;  // 0 when no button ended the box

 private:
  // The theme's icon of that name at (x, y), at the window's device pixels; its side in pixels,
  // 0 when the theme has none.
  int PlaceIcon(const char* name, int x, int y) {
    const int side = int(kIconPoints * GetBackingScaleFactor() + 0.5);
    const AKColor& ink = AKGetThemeColors().windowText;
    cairo_surface_t* icon = AKLoadSharpThemeIcon(name, side, {ink.red, ink.green, ink.blue});
    if (!icon) return 0;
    auto* control = dynamic_cast<LCocoaImageControlImpl*>(CreatePlainImageAt(kIconId, x, y, side, side));
    if (control) {
      const double points = double(kIconPoints);
      control->SetImageWithResourceImage(AKMake<AKImage>(icon, AKSize{points, points}).Get());
    }
    cairo_surface_destroy(icon);
    return control ? side : 0;
  }

  LMessageBox* box_;
  const char* shown_[3] = {};
};

// The choice dialog's window.
class LChoiceWindow final : public LDialog {
 public:
  explicit LChoiceWindow(LMessageBoxDialog* owner) : owner_(owner) {}

  void OnInitDialog() override {
    DisableDarkTheme();
    const float cw = charWidthPixels, ch = charHeightPixels;
    SetTitle(owner_->title && *owner_->title ? owner_->title : kAlertWindowTitle);
    LGuiFont bold;
    bold.CreateSystemFont(kSystemFontSize * 1.3f, true);
    const char* text = owner_->text ? owner_->text : "";
    const char* detail = owner_->detail ? owner_->detail : "";
    if (AKWindow* w = GetNSWindow()) w->SetAlertText(text, detail);
    CreateStaticText(101, text);
    SetViewFont(FindControl(101), bold);
    const int minW = Round(50 * cw) + 2 * Round(2 * cw);
    int widest = minW;
    std::vector<int> heights;
    for (int i = 0; i < owner_->choiceCount; ++i) {
      const LMessageBoxChoice& c = owner_->choices[i];
      int w = 0, h = 0;
      if (LCommandLinkButton* b = CreateCommandLinkButton(this, 200 + i, c.label, c.description)) {
        b->GetIdealSize(&w, &h);
      }
      heights.push_back(h);
      widest = std::max(widest, w);
    }
    CreateButton(kCommandCancel, "Cancel");
    MakeCancelButton(kCommandCancel);
    const int rowW = std::max(int(96 * GetBackingScaleFactor()), GetCancelButtonWidth()) +
                     Round(1.25f * cw);
    const int h = std::min(std::max(widest, rowW), 100000);
    const int margin = Round(2 * cw), top = Round(0.94f * ch), vgap = Round(0.59f * ch);
    const int lineH = Round(1.23f * ch);
    const int textH = MeasureWrappedTextHeight(this, &bold, text, h);
    MoveControl(101, margin, top, h, textH);
    int y = top + textH + 2 * vgap;
    if (*detail) {
      CreateStaticText(102, detail);
      const int detailH = MeasureWrappedTextHeight(this, nullptr, detail, h);
      MoveControl(102, margin, y, h, detailH);
      y += detailH + vgap;
    }
    // The choices span the row of the separator and the buttons below them.
    const int W = h + 2 * Round(1.25f * cw) + 2 * margin;
    for (int i = 0; i < owner_->choiceCount; ++i) {
      MoveControl(200 + i, margin, y, W - 2 * margin, heights[size_t(i)]);
      y += heights[size_t(i)] + vgap;
    }
    CreateSeparator(9501);
    y += vgap + 1;
    const int H = y + lineH + top + GetButtonAreaHeight();
    SetWindowSize(W, H);
    CenterOnScreen();
    LayoutStandardButtons(0, 0, W, H);
    // Return presses the first choice: it holds the keyboard focus.
    if (owner_->choiceCount > 0) MakeFirstResponder(FindControl(200));
    SetClosable(false);
  }

  void OnCommand(int command, int extra) override {
    const int j = command - 200;
    if (j >= 0 && j < owner_->choiceCount) {
      owner_->chosenId = owner_->choices[j].id;
      EndDialog(kCommandOK);
      return;
    }
    LDialog::OnCommand(command, extra);
  }

 private:
  LMessageBoxDialog* owner_;
};

bool AskTwo(AKView* parentView, const char* text, const char* title, const char* label1,
            const char* label2, int style) {
  LMessageBox box(parentView, text, title);
  CopyMessageBoxText(box.button1, label1);
  CopyMessageBoxText(box.button2, label2);
  box.style = style;
  return box.DoModal() == 1;
}

}  // namespace

void CopyMessageBoxText(char* field, const char* text) { CopyTextCut259(field, text); }

LMessageBox::LMessageBox(AKView* parent, const char* informativeText, const char* messageText)
    : parentView(parent) {
  if (informativeText) text.Append(informativeText);
  CopyMessageBoxText(title, messageText);
  CopyMessageBoxText(button1, "OK");
}

int LMessageBox::DoModal() {
  LAlertWindow alert(this);
  if (!alert.CreateDialogWindow(1, 1, parentView)) return 2;
  LWindow* parent = GetLWindowForView(parentView);
  if (parent && !parent->IsTopLevel()) parent = parent->GetTopLevelWindow();
  alert.RunModal(parent, parent ? 1 : 2);
  return alert.response == 1 ? 1 : alert.response == 3 ? 3 : 2;
}

int LMessageBox::DoModalUnlessSuppressed(const char* section, const char* key) {
  const int stored = GetSettingInt(section, key, 0);
  if (stored >= 1 && stored <= 3) return stored;
  showSuppression = true;
  if (!suppressionTitle[0]) CopyMessageBoxText(suppressionTitle, "Do not show this message again");
  const int result = DoModal();
  if (suppressionState) {
    char value[16];
    snprintf(value, sizeof value, "%d", result);
    SetSettingString(section, key, value);
  }
  return result;
}

bool AskOkCancelWithLabels(AKView* parentView, const char* text, const char* title,
                           const char* label1, const char* label2) {
  return AskTwo(parentView, text, title, label1, label2, 1);
}

bool AskYesNoWithLabels(AKView* parentView, const char* text, const char* title,
                        const char* label1, const char* label2) {
  return AskTwo(parentView, text, title, label1, label2, 1);
}

bool AskWarningWithLabels(AKView* parentView, const char* text, const char* title,
                          const char* label1, const char* label2) {
  return AskTwo(parentView, text, title, label1, label2, 0);
}

bool AskWithLabelsDefaultNo(AKView* parentView, const char* text, const char* title,
                            const char* yesLabel, const char* noLabel) {
  // The no-label is the first (default) button: true only when the other one was pressed.
  return !AskTwo(parentView, text, title, noLabel, yesLabel, 1);
}

int ShowThreeButtonMessageBox(AKView* parentView, const char* text, const char* title,
                              const char* label1, const char* label3, const char* label2) {
  LMessageBox box(parentView, text, title);
  CopyMessageBoxText(box.button1, label1);
  CopyMessageBoxText(box.button2, label2);
  CopyMessageBoxText(box.button3, label3);
  return box.DoModal();
}

LMessageBoxDialog::LMessageBoxDialog(AKView* parent, const char* title, const char* text,
                                     const char* detail, const LMessageBoxChoice* choices)
    : parentView(parent), title(title), text(text), detail(detail), choices(choices) {
  while (choices && choices[choiceCount].id > 0) ++choiceCount;
}

LMessageBoxDialog::~LMessageBoxDialog() = default;

int LMessageBoxDialog::DoModal() {
  chosenId = -1;
  LChoiceWindow window(this);
  return window.DoModalWithSize(parentView, 200, 200) ? chosenId : -1;
}

void CountUsageDay() {
  const int64_t last = ReadSetting(SettingsKeys::kDayFirstRunDate);
  const int64_t now = int64_t(time(nullptr));
  char lastDay[260] = {}, today[260] = {};
  if (last != 0) FormatDate(last, lastDay);
  FormatDate(now, today);
  if (strcmp(lastDay, today) == 0) return;
  CountSetting(SettingsKeys::kDaysUsedProgram);
  WriteSetting(SettingsKeys::kDayFirstRunDate, now);
}

int GetDaysUsed() { return ReadSetting(SettingsKeys::kDaysUsedProgram); }

void OpenSupportForum() { OpenUrl(kSupportForumUrl); }
