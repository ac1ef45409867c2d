/*
 * Builds message boxes, choice lists and a progress window from one dialog whose whole content is
 * painted by a single control. The text and buttons are filled in first, then Layout measures them
 * and yields the height the window is created with, and painting and hit testing reuse the
 * rectangles it stored. A click or key ends in Choose, which either stores the result and ends the
 * dialog or, for the progress window, calls a callback that only marks it cancelled. The progress
 * window runs no loop of its own: its caller must keep calling IsCancelled, or a wait that does
 * so, for clicks to be handled.
 */
#include "gui/windows/LBoxDialogs.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "base/threads/LSignalObject.h"
#include "gui/framework/LKey.h"
#include "gui/framework/native/LCocoaViews.h"
#include "gui/framework/graphics/LGuiBrush.h"
#include "gui/windows/paint/LPaintContext.h"
#include "gui/windows/paint/LTextMeasureContext.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKWindow.h"

namespace {

constexpr int kContentId = 1;
constexpr float kWidthPoints = 440;

// Height of the text wrapped to a width, with size and width both in pixels. Empty text takes no
// room, and the box's huge height keeps the measurement from being limited.
float TextHeight(const std::string& text, float size, bool bold, float width) {
  if (text.empty()) return 0;
  LFontDescription font;
  font.size = size;
  if (bold) font.styleFlags = LFontDescription::kBold;
  LTextMeasureContext measure(font, true);
  LDrawTextFormat format;
  format.wordWrap = 1;
  float w = 0, h = 0;
  measure.MeasureText(&w, &h, text.c_str(), &format, LTextBox{0, 0, width, 1e6f});
  return h;
}

float TextWidth(const std::string& text, float size) {
  LFontDescription font;
  font.size = size;
  LTextMeasureContext measure(font, true);
  return measure.MeasureTextWidth(text.c_str(), text.size());
}

// Copies at most 259 bytes and a terminator, so out needs room for 260. The cut backs up to a
// character boundary: if a two-byte character sits at bytes 258 and 259, byte 259 is a
// continuation byte and the copy ends after 258 bytes. Null gives an empty string.
void CopyCut(char* out, const char* text) {
  size_t n = text ? strlen(text) : 0;
  if (n > 259) {
    n = 259;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

// The painted content of a box: its layout in pixels, its drawing and its clicks.
class LBoxContent final : public LCustomPaintControl {
 public:
  explicit LBoxContent(LButtonBoxDialog* owner) : owner_(owner) {}

  // Lays the box out for a scale; the client height in pixels.
  int Layout(double s) {
    // The factor k turns points into pixels; at scale 2 the box is 880 wide with margins of 40,
    // leaving 800 for text.
    const float k = float(s), m = 20 * k, w = kWidthPoints * k;
    float y = m;
    headingRect_ = {m, y, w - m, y + TextHeight(owner_->heading, 15 * k, true, w - 2 * m)};
    y = headingRect_.bottom + (owner_->heading.empty() ? 0 : 8 * k);
    textRect_ = {m, y, w - m, y + TextHeight(owner_->text, 13 * k, false, w - 2 * m)};
    y = textRect_.bottom + (owner_->text.empty() ? 0 : 12 * k);
    choiceRects_.clear();
    for (const auto& c : owner_->choices) {
      // The 16 points are 8 above the label and 8 below the description, with 2 between them. The
      // width leaves 20 points inside each side of the row, and OnPaint must use the same insets
      // or the text would wrap differently from its measurement.
      float h = 16 * k + TextHeight(c.label, 13 * k, true, w - 4 * m) +
                TextHeight(c.description, 12 * k, false, w - 4 * m) + 2 * k;
      choiceRects_.push_back({m, y, w - m, y + h});
      y += h + 6 * k;
    }
    barRect_ = {};
    if (showBar) {
      barRect_ = {m, y, w - m, y + 10 * k};
      y += 22 * k;
    }
    y += 8 * k;
    buttonRects_.assign(owner_->buttons.size(), LTextBox{});
    float right = w - m;
    // Placed from the right, last button first. At scale 1 with two buttons of the minimum width,
    // the last spans 324 to 420 and the one before it 218 to 314.
    for (size_t i = owner_->buttons.size(); i-- > 0;) {
      float bw = std::max(96 * k, TextWidth(owner_->buttons[i], 13 * k) + 24 * k);
      buttonRects_[i] = {right - bw, y, right, y + 28 * k};
      right -= bw + 10 * k;
    }
    y += (owner_->buttons.empty() ? 0 : 28 * k) + m;
    return int(y + 0.5f);
  }

  void OnPaint(LPaintContext* pc) override {
    const float k = float(backingScale);
    LGuiSolidBrush textBrush(MakeGuiColorAlpha(235, 235, 235));
    LGuiSolidBrush dimBrush(MakeGuiColorAlpha(180, 180, 180));
    LDrawTextFormat wrap;
    wrap.wordWrap = 1;
    // Sizes are scaled here just as in Layout, so the drawn text fits the measured rectangles only
    // when both use the same scale.
    auto font = [pc, k](float size, bool bold) {
      LFontDescription f;
      f.size = size * k;
      if (bold) f.styleFlags = LFontDescription::kBold;
      pc->SetFont(f);
    };
    font(15, true);
    pc->DrawTextInBox(owner_->heading.c_str(), headingRect_, &wrap, &textBrush);
    font(13, false);
    pc->DrawTextInBox(owner_->text.c_str(), textRect_, &wrap, &textBrush);
    for (size_t i = 0; i < choiceRects_.size(); ++i) {
      const LTextBox& r = choiceRects_[i];
      LGuiColor row = MakeGuiColor(i == hover_ ? 70 : 60, i == hover_ ? 70 : 60, 64);
      pc->FillRoundRect(&row, true, true, true, true, r.left, r.top, r.Width(), r.Height(), 4 * k);
      font(13, true);
      LTextBox label{r.left + 20 * k, r.top + 8 * k, r.right - 20 * k, r.bottom};
      // The description starts below the height the label really took, so a label that wraps
      // pushes it down.
      float h = pc->DrawTextInBox(owner_->choices[i].label.c_str(), label, &wrap, &textBrush);
      font(12, false);
      LTextBox desc{label.left, label.top + h + 2 * k, label.right, r.bottom};
      pc->DrawTextInBox(owner_->choices[i].description.c_str(), desc, &wrap, &dimBrush);
    }
    if (showBar) {
      LGuiSolidBrush frame(MakeGuiColorAlpha(48, 48, 48));
      pc->FillRect(&frame, barRect_.left, barRect_.top, barRect_.Width(), barRect_.Height());
      LGuiSolidBrush fill(MakeGuiColorAlpha(67, 112, 203));
      // An indeterminate bar is filled completely. Otherwise progress is a fraction held to 0 to
      // 1, so 0.25 fills 100 pixels of a 400 pixel bar.
      float part = indeterminate ? 1.0f : std::clamp(float(progress), 0.0f, 1.0f);
      pc->FillRect(&fill, barRect_.left, barRect_.top, barRect_.Width() * part, barRect_.Height());
    }
    LDrawTextFormat centred;
    centred.horizontalAlignment = LDrawTextFormat::kAlignCentre;
    centred.verticalAlignment = LDrawTextFormat::kAlignMiddle;
    font(13, false);
    for (size_t i = 0; i < buttonRects_.size(); ++i) {
      const LTextBox& r = buttonRects_[i];
      bool isDefault = i + 1 == buttonRects_.size();
      LGuiColor face = isDefault ? MakeGuiColor(40, 110, 210) : MakeGuiColor(100, 100, 104);
      pc->FillRoundRect(&face, true, true, true, true, r.left, r.top, r.Width(), r.Height(), 5 * k);
      pc->DrawTextInBox(owner_->buttons[i].c_str(), r, &centred, &textBrush);
    }
  }

  void OnLButtonDown(int x, int y) override {
    for (size_t i = 0; i < buttonRects_.size(); ++i) {
      if (Inside(buttonRects_[i], x, y)) {
        // buttonResults runs parallel to buttons, so each added button needs its result at the
        // same index.
        owner_->Choose(owner_->buttonResults[i]);
        return;
      }
    }
    for (size_t i = 0; i < choiceRects_.size(); ++i) {
      if (Inside(choiceRects_[i], x, y)) {
        owner_->Choose(owner_->choices[i].id);
        return;
      }
    }
  }

  void OnMouseMove(int x, int y) override {
    size_t now = SIZE_MAX;
    for (size_t i = 0; i < choiceRects_.size(); ++i) {
      if (Inside(choiceRects_[i], x, y)) now = i;
    }
    // Repaints only when the pointer enters another row or leaves them all, not on each movement.
    if (now != hover_) {
      hover_ = now;
      Invalidate();
    }
  }

  bool OnKeyDown(LKey key) override {
    // Return takes the default (last) button.
    if ((key.code == LKeyVirtual(36) || key.code == LKeyVirtual(76)) && !owner_->buttons.empty()) {
      owner_->Choose(owner_->buttonResults.back());
      return true;
    }
    return false;
  }

  // The right and bottom edges are excluded, so rectangles that touch never both claim a point.
  static bool Inside(const LTextBox& r, int x, int y) {
    return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
  }

  LTextBox headingRect_, textRect_, barRect_;
  std::vector<LTextBox> choiceRects_, buttonRects_;
  // SIZE_MAX stands for no row, as no index can equal it.
  size_t hover_ = SIZE_MAX;
  bool showBar = false;
  bool indeterminate = false;
  double progress = 0;
  // When set, it receives the choice in place of the dialog's ending; see Choose.
  std::function<void(int)> onChoose;

 private:
  LButtonBoxDialog* owner_;
};

// ---- the box dialog

LButtonBoxDialog::LButtonBoxDialog() : content_(std::make_unique<LBoxContent>(this)) {}

LButtonBoxDialog::~LButtonBoxDialog() {
  // Destroyed here, while content_ still exists and this class's OnDestroy can still run to detach
  // it.
  if (view) Destroy();
}

void LButtonBoxDialog::OnInitDialog() {
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  CreatePaintControl(kContentId);
  MoveControl(kContentId, 0, 0, w, h);
  content_->Attach(this, kContentId);
  // Gives the painted control the keyboard, so that its OnKeyDown receives Return.
  MakeFirstResponder(FindControl(kContentId));
}

void LButtonBoxDialog::OnDestroy() { content_->Detach(); }

bool LButtonBoxDialog::OnCancel() {
  result = cancelResult;
  return true;
}

// With a callback set, the dialog stays open and result is left alone. Otherwise the result must
// be stored before the modal loop ends, because Run returns it.
void LButtonBoxDialog::Choose(int chosen) {
  if (content_->onChoose) {
    content_->onChoose(chosen);
    return;
  }
  result = chosen;
  EndDialog(kCommandOK);
}

int LButtonBoxDialog::Run(AKView* parentView) {
  // Set beforehand so that a dialog ended without a choice, or a window that can't be created,
  // reports the cancel result.
  result = cancelResult;
  double s = GetBackingScaleFactor();
  int height = content_->Layout(s);
  if (!CreateDialogWindow(int(kWidthPoints * s), height, parentView)) return cancelResult;
  SetTitle(windowTitle.c_str());
  RunModalLoop(GetLWindowForView(parentView), parentView ? 1 : 2);
  return result;
}

// Reads what the last Layout stored, in pixels cut to whole numbers. Index 0 is the leftmost
// button; an index past the end or a null out gives false.
bool LButtonBoxDialog::GetButtonRect(size_t index, LRectangle* out) const {
  if (index >= content_->buttonRects_.size() || !out) return false;
  const LTextBox& r = content_->buttonRects_[index];
  *out = {int(r.left), int(r.top), int(r.right), int(r.bottom)};
  return true;
}

bool LButtonBoxDialog::GetChoiceRect(size_t index, LRectangle* out) const {
  if (index >= content_->choiceRects_.size() || !out) return false;
  const LTextBox& r = content_->choiceRects_[index];
  *out = {int(r.left), int(r.top), int(r.right), int(r.bottom)};
  return true;
}

// ---- message boxes

LMessageBox::LMessageBox(AKView* parent, const char* informativeText, const char* messageText)
    : parentView(parent) {
  text.Append(informativeText ? informativeText : "");
  // The message text becomes the heading drawn in the box, not the window's title, and is cut to
  // 259 bytes.
  CopyCut(title, messageText);
  CopyCut(button1, "OK");
}

int LMessageBox::DoModal() {
  LButtonBoxDialog box;
  box.heading = title;
  box.text = text.CStr();
  // The platform's alerts show the first button at the right, as the default.
  const char* texts[3] = {button1, button2, button3};
  // Added in reverse because the last button is drawn rightmost and as the default. Empty ones are
  // skipped but the others keep their numbers: with button2 empty, the results are 3 then 1.
  for (int i = 2; i >= 0; --i) {
    if (!texts[i][0]) continue;
    box.buttons.push_back(texts[i]);
    box.buttonResults.push_back(i + 1);
  }
  box.cancelResult = 1;
  return box.Run(parentView);
}

// The third button's text comes before the second's in the parameters, yet the result still
// follows the button numbers 1, 2 and 3. A null or empty text leaves that button out.
int ShowThreeButtonMessageBox(AKView* parentView, const char* text, const char* title,
                              const char* firstButton, const char* thirdButton,
                              const char* secondButton) {
  LMessageBox box(parentView, text, title);
  CopyCut(box.button1, firstButton);
  CopyCut(box.button2, secondButton);
  CopyCut(box.button3, thirdButton);
  return box.DoModal();
}

LMessageBoxDialog::LMessageBoxDialog(AKView* parent, const char* windowTitle, const char* heading,
                                     const char* message, const LMessageBoxChoice* choices, int,
                                     bool closeInsteadOfCancel)
    : parentView(parent) {
  dialog.windowTitle = windowTitle ? windowTitle : "";
  dialog.heading = heading ? heading : "";
  dialog.text = message ? message : "";
  // The list ends at the first entry whose id is not positive, so it needs such a terminator; the
  // count argument is not used. Positive ids also keep a choice distinct from the -1 of the cancel
  // button.
  for (const LMessageBoxChoice* c = choices; c && c->id > 0; ++c) {
    dialog.choices.push_back({c->id, c->label ? c->label : "", c->description ? c->description : ""});
  }
  dialog.buttons.push_back(closeInsteadOfCancel ? "Close" : "Cancel");
  dialog.buttonResults.push_back(-1);
  dialog.cancelResult = -1;
}

int LMessageBoxDialog::DoModal() { return dialog.Run(parentView); }

// ---- the progress window

LProgressDialog::LProgressDialog(const char* title) {
  dialog_.windowTitle = title ? title : "";
  dialog_.heading = dialog_.windowTitle;
  // A space rather than nothing, since empty text has no height and Layout would keep no room for
  // a status line.
  dialog_.text = " ";
  dialog_.buttons.push_back("Cancel");
  dialog_.buttonResults.push_back(-1);
  dialog_.content_->showBar = true;
  // The callback holds this object's address, so the object must stay where it is while the dialog
  // can call it.
  dialog_.content_->onChoose = [this](int) { cancelled_ = true; };
}

LProgressDialog::~LProgressDialog() {
  if (session_) Close(nullptr);
}

// Returns without waiting, and does nothing but return true when a session is already open. The
// layout is made here once, so the bar and the status text in place at this moment decide the
// window's height.
bool LProgressDialog::Show(LWindow* parent) {
  if (session_) return true;
  double s = dialog_.GetBackingScaleFactor();
  int height = dialog_.content_->Layout(s);
  if (!dialog_.CreateDialogWindow(int(kWidthPoints * s), height, parent ? parent->view : nullptr)) {
    return false;
  }
  dialog_.SetTitle(dialog_.windowTitle.c_str());
  dialog_.SetParent(parent);
  dialog_.InitAndShow(parent ? 1 : 2, true);
  if (parent && parent->nsWindow) parent->nsWindow->AddChildWindow(dialog_.nsWindow.Get(), kAKWindowAbove);
  session_ = AKApplication::GetShared()->BeginModalSessionForWindow(dialog_.nsWindow.Get());
  return session_ != nullptr;
}

void LProgressDialog::Close(LWindow*) {
  // The modal session is ended before its window is destroyed.
  if (session_) AKApplication::GetShared()->EndModalSession(session_);
  session_ = nullptr;
  dialog_.Destroy();
}

bool LProgressDialog::IsShown() const { return session_ != nullptr; }

bool LProgressDialog::IsCancelled() {
  // Each call lets the session handle waiting events first, so a click on Cancel can count in the
  // same call.
  if (session_) AKApplication::GetShared()->RunModalSession(session_);
  return cancelled_;
}

// Waits in short turns of the run loop so that the window stays responsive; returns 1 as soon as
// it is cancelled, else 0. A time of 0 still handles events once.
int LProgressDialog::Sleep(uint32_t ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (IsCancelled()) return 1;
    LRunLoop::RunOnce(10);
  }
  return IsCancelled() ? 1 : 0;
}

// Returns 0 when signalled, 1 when cancelled and 2 when the time is up. The signal is tested
// first, so it wins over a cancel, and 0xFFFFFFFF waits without limit.
int LProgressDialog::WaitForSignal(const LSignalObject& signal, uint32_t ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (signal.IsSet()) return 0;
    if (IsCancelled()) return 1;
    if (ms != 0xFFFFFFFFu && std::chrono::steady_clock::now() >= end) return 2;
    LRunLoop::RunOnce(10);
  }
}

int LProgressDialog::WaitForMultiple(LSignalSet* set, uint32_t ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // The set is polled without waiting: above 0 ends with 0, below 0 ends with 2 like a timeout,
    // and 0 keeps waiting. A null set therefore returns 2 at once.
    int n = set ? set->Wait(0) : -1;
    if (n != 0) return n > 0 ? 0 : 2;
    if (IsCancelled()) return 1;
    if (ms != 0xFFFFFFFFu && std::chrono::steady_clock::now() >= end) return 2;
    LRunLoop::RunOnce(10);
  }
}

void LProgressDialog::SetStatusText(const char* text, int line) {
  status_[line == 1 ? 1 : 0] = text ? text : "";
  // An empty status becomes a space again, as at construction. The rectangles are not laid out
  // anew, so the text is drawn in the room kept when the window was shown.
  if (line != 1) dialog_.text = status_[0].empty() ? " " : status_[0];
  Refresh();
}

void LProgressDialog::SetProgress(double fraction) {
  progress_ = fraction;
  dialog_.content_->progress = fraction;
  Refresh();
}

void LProgressDialog::Refresh() {
  dialog_.content_->indeterminate = indeterminate_;
  dialog_.content_->Invalidate();
}

void EnableProgressBarIndeterminate(LWindow* window, int id) {
  auto* box = dynamic_cast<LButtonBoxDialog*>(window);
  if (box && id == 104) {
    // The progress window's bar: it is the only bar these boxes have.
    if (LPaintControl* c = LPaintControl::GetPaintControlForView(box->FindControl(kContentId))) {
      // The cast relies on these dialogs attaching nothing but an LBoxContent under this control
      // id; the dynamic_cast above has already ruled out other windows.
      static_cast<LBoxContent*>(c)->indeterminate = true;
      c->Invalidate();
    }
  }
}
