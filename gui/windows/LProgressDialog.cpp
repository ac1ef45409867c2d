/*
 * Keeps a window responsive while long work runs on the main thread. The wait handler owns or
 * adopts a modal session, and its waits alternate passes of that session with turns of the run
 * loop until time runs out, a signal comes or the shared ended flag is set. LProgressDialog is a
 * dialog and its own wait handler: it builds its window, begins the session, lets the work run and
 * tears both down. Cancelling only sets ended, which the work notices through its waits or
 * IsCancelled. With showAfterMs set, the window stays hidden until the work has lasted that long.
 */
#include "gui/windows/LProgressDialog.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/system/LProcess.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/desktop/LGuiFont.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LAssociatedData.h"
#include "gui/windows/LMessageBox.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKImage.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

const char* const kProgressFooterText = "Quorvanta \xC2\xB7 Ostrel Software";

namespace {

// The key under which a window's running modal session is stored on its key view.
const char kModalSessionKey = 0;

int Round(float v) { return int(v + 0.5f); }

// Milliseconds since start, in the unsigned 32-bit arithmetic the time-outs compare with.
uint32_t ElapsedMs(const timeval& start) {
  timeval now;
  gettimeofday(&now, nullptr);
  // Seconds and milliseconds are combined separately: from 10.900 s to 12.100 s gives 2000 + 100 -
  // 900 = 1200. The 32-bit count wraps after about 49.7 days.
  return uint32_t(now.tv_sec - start.tv_sec) * 1000u + uint32_t(now.tv_usec / 1000) -
         uint32_t(start.tv_usec / 1000);
}

// The view a window's session is stored on: its content view when it owns its native window,
// else the content view of the native window that hosts it.
AKView* SessionKeyView(LWindow* window) {
  if (!window || !window->view) return nullptr;
  if (window->IsTopLevel()) return window->view;
  AKWindow* native = window->view->GetWindow();
  return native ? native->GetContentView() : nullptr;
}

}  // namespace

// ---- modal waiting

LModalWaitHandler::~LModalWaitHandler() {
  if (session) EndModalSession();
}

void LModalWaitHandler::RunModalPass() {
  // Nothing else times the delayed show, so a task that neither waits nor asks IsCancelled keeps
  // its window hidden.
  if (showPending_ && ElapsedMs(sessionStart_) >= showAfterMs) ShowNow();
  if (session) AKApplication::GetShared()->RunModalSession(session);
}

void LModalWaitHandler::ShowNow() {
  if (!showPending_) return;
  // Cleared before the window calls below, so a pass started from inside them cannot show the
  // window twice.
  showPending_ = false;
  if (!window || !window->IsValid()) return;
  WillShow();
  window->ShowWindow(true);
  if (AKWindow* native = window->view ? window->view->GetWindow() : nullptr) native->MakeKeyAndOrderFront();
}

// Shortens a wait so that the loop wakes when the window is due: with showAfterMs 500 and 300 ms
// gone, a wait of 1000 becomes 200. An overdue show gives 0.
uint32_t LModalWaitHandler::LimitToShowTime(uint32_t ms) const {
  if (!showPending_) return ms;
  const uint32_t elapsed = ElapsedMs(sessionStart_);
  return std::min(ms, elapsed >= showAfterMs ? 0u : showAfterMs - elapsed);
}

void LModalWaitHandler::BeginModalSession() {
  ended = false;
  if (!window || !window->IsValid()) {
    // Without a usable window the handler counts as ended, so its waits return at once instead of
    // running without a session.
    ended = true;
    return;
  }
  if (!session) {
    AKWindow* native = window->view ? window->view->GetWindow() : nullptr;
    if (!native) {
      ended = true;
      return;
    }
    AKView* key = SessionKeyView(window);
    // A session already running for the same native window is adopted rather than nested.
    // ownsSession_ stays false then, and ending this handler leaves that session running.
    session = reinterpret_cast<AKModalSession*>(LAssociatedData::GetData(key, &kModalSessionKey));
    if (!session) {
      showPending_ = showAfterMs > 0;
      gettimeofday(&sessionStart_, nullptr);
      session = AKApplication::GetShared()->BeginModalSessionForWindow(native, !showPending_);
      if (!session) {
        ended = true;
        return;
      }
      LAssociatedData::SetData(reinterpret_cast<uint64_t>(session), key, &kModalSessionKey);
      ownsSession_ = true;
    }
  }
  DisableMainMenuForModal();
  // Gives the session a first turn now, since the work may not wait for some time.
  RunModalPass();
}

void LModalWaitHandler::EndModalSession() {
  ended = true;
  // An adopted session belongs to the handler that began it; only that one ends it.
  if (session && ownsSession_) {
    AKApplication::GetShared()->EndModalSession(session);
    if (AKView* key = window && window->IsValid() ? SessionKeyView(window) : nullptr) {
      // Clears the stored pointer, so a later handler on this window does not adopt a session that
      // has ended.
      LAssociatedData::SetData(0, key, &kModalSessionKey);
    }
  }
  session = nullptr;
  ownsSession_ = false;
  showPending_ = false;
  RestoreMainMenuAfterModal();
}

// Meant to be polled from working loops: the pass handles pending input, so a click on Cancel can
// set ended before it is read again.
bool LModalWaitHandler::IsCancelled() {
  if (ended) return true;
  RunModalPass();
  return ended;
}

int LModalWaitHandler::Sleep(uint32_t ms) {
  timeval start;
  gettimeofday(&start, nullptr);
  while (!ended) {
    RunModalPass();
    const uint32_t elapsed = ElapsedMs(start);
    // Tested after the pass, so Sleep(0) still gives the session one turn before it returns 0. A
    // result of 1 means the handler ended.
    if (elapsed >= ms) return 0;
    // A wake-up that was not the time limit (a timer, a queued call) starts the next turn.
    if (!LRunLoop::RunOnce(LimitToShowTime(ms - elapsed)) && ElapsedMs(start) >= ms) return 0;
  }
  return 1;
}

// Returns 0 when the condition holds, 1 when the handler has ended and 2 when time runs out. Each
// turn tests ended before the condition, so a cancel wins over a signal that is already there. A
// limit of 0 still makes one pass and one poll.
int LModalWaitHandler::WaitForDescriptors(const int* fds, uint64_t count,
                                          bool (*poll)(const void*), const void* what,
                                          uint32_t ms) {
  timeval start;
  gettimeofday(&start, nullptr);
  // The watches only wake the loop when a signal comes; the poll below decides.
  std::vector<std::unique_ptr<LRunLoopFdWatch>> watches;
  for (uint64_t i = 0; i < count; ++i) {
    // A negative descriptor gets no watch; its state is seen only when something else wakes the
    // loop or the time runs out.
    if (fds[i] >= 0) watches.push_back(std::make_unique<LRunLoopFdWatch>(fds[i], POLLIN));
  }
  for (;;) {
    if (ended) return 1;
    RunModalPass();
    if (poll(what)) return 0;
    const uint32_t elapsed = ElapsedMs(start);
    if (elapsed >= ms) return 2;
    if (!LRunLoop::RunOnce(LimitToShowTime(ms - elapsed)) && ElapsedMs(start) >= ms) {
      // A last poll catches a signal that arrived just as the time ran out.
      return poll(what) ? 0 : 2;
    }
    if (poll(what)) return 0;
  }
}

int LModalWaitHandler::WaitForSignal(const LSignalObject& signal, uint32_t ms) {
  const int fd = signal.ReadFd();
  return WaitForDescriptors(
      &fd, 1, [](const void* s) { return static_cast<const LSignalObject*>(s)->IsSet(); },
      &signal, ms);
}

int LModalWaitHandler::WaitForMultiple(LSignalSet* set, uint32_t ms) {
  // With nothing to wait for, this returns at once: 1 if the handler has ended, otherwise 2.
  if (!set) return ended ? 1 : 2;
  return WaitForDescriptors(
      set->members, set->count,
      [](const void* s) { return static_cast<const LSignalSet*>(s)->Wait(0) > 0; }, set, ms);
}

// ---- the progress window

LProgressDialog::LProgressDialog(const char* title)
    : LModalWaitHandler(nullptr), title(title ? title : "") {
  // The dialog is the window its own wait handler works on, so ShowNow calls this class's WillShow
  // before showing it.
  window = this;
}

LProgressDialog::~LProgressDialog() {
  if (view) LWindow::Destroy();
  if (session) EndModalSession();
}

// The result is what DoWork returns; a cancel shows in it only if DoWork reports it. False also
// means the window was not created.
bool LProgressDialog::Run(AKView* parentView) {
  if (!Create(parentView)) return false;
  BeginModal();
  bool result = DoWork();
  EndModal();
  return result;
}

// Leaves the session running for a caller that does the work itself and then calls Close, where
// Run would call DoWork.
bool LProgressDialog::Show(AKView* parentView) {
  if (!Create(parentView)) return false;
  BeginModal();
  return true;
}

void LProgressDialog::Close() {
  EndModal();
  owner = nullptr;
}

bool LProgressDialog::Create(AKView* parentView) {
  ownerView = parentView ? parentView : static_cast<AKView*>(GetModalWindowContentView());
  owner = GetLWindowForView(ownerView);
  // BeginModal attaches the progress window to the owner's native window, so an embedded owner is
  // replaced by its top-level window.
  if (owner && !owner->IsTopLevel()) {
    if (LWindow* top = owner->GetTopLevelWindow()) owner = top;
  }
  CreateDialogControls();
  return true;
}

void LProgressDialog::CreateDialogControls() {
  CreateDialogWindow(1, 1, ownerView);
  // The progress window is laid out in fixed character units, whatever the label font measures.
  const float scale = float(GetBackingScaleFactor());
  charWidthPixels = 8 * scale;
  charHeightPixels = 17 * scale;
  const float ch = charHeightPixels;
  // Needs the character width set above: 55 * 8 gives 440 pixels at scale 1 and 880 at scale 2.
  const int W = Width();
  // A window that shows only once the work has lasted takes its button row when it shows:
  // measuring the button reads the theme, for a window a short task never shows.
  placePending = showAfterMs > 0;
  SetWindowSize(W, placePending ? Round(7.5f * ch) : Height());
  SetClosable(false);
  SetTitle(title);
  const Columns c = GetColumns();
  const int gap = c.gap, margin = c.margin, icon = c.icon, textX = c.textX, lineH = c.lineH;
  const int vgap = Round(0.59f * ch), top = Round(0.94f * ch);
  // At scale 1 this is 440 - 64 - 10 - 2 * 16 = 334 pixels.
  const int textW = W - icon - gap - 2 * margin;

  AKView* image = CreatePlainImageAt(kIconId, margin, top, icon, icon);
  LGuiCocoaImage picture;
  // If the control has another type or the picture does not load, the icon space stays empty and
  // the layout is unchanged.
  if (auto* control = dynamic_cast<LCocoaImageControlImpl*>(image);
      control && picture.LoadResourceId(iconImageId)) {
    control->SetImageWithResourceImage(AKMake<AKImage>(picture.GetSurface()).Get());
  }
  LStaticTextFlags flags;
  flags.ellipsis = 2;
  flags.horizontalAlign = 0;
  flags.verticalAlign = 0;
  CreateStaticTextWithFlags(kStatusLine0Id, "", flags);
  MoveControl(kStatusLine0Id, textX, top, textW, lineH);
  // Under the desktop's theme the first line is a bold heading, as in its message boxes.
  if (AKGetThemePainter()) {
    LGuiFont bold;
    bold.CreateSystemFont(kSystemFontSize, true);
    SetViewFont(FindControl(kStatusLine0Id), bold);
  }
  CreateStaticTextWithFlags(kStatusLine1Id, "", flags);
  MoveControl(kStatusLine1Id, textX, top + lineH, textW, lineH);
  CreateProgressBar(kProgressBarId);
  DisableProgressBarIndeterminate(kProgressBarId);  // a fraction until a task asks otherwise
  MoveControl(kProgressBarId, textX, top + 2 * lineH + vgap, textW, Round(0.35f * ch));
  CreateButton(kCommandCancel, "Cancel");
  MakeCancelButton(kCommandCancel);
  if (!placePending) PlaceButtonRow();
  CreateStaticTextWithFlags(kFooterId, kProgressFooterText, flags);
  // Comes after the button row and the footer's creation, because the footer is placed by the
  // position of the Cancel button.
  if (!placePending) PlaceFooter();

  SetModalPanelLevel();
  if (nsWindow) nsWindow->SetEnabledForInput(true);
  OnInitDialog();
  created = true;
  if (owner) SetParent(owner);
  if (!placePending) Centre();
  // With a delay the window stays hidden here, and ShowNow shows it later.
  if (!showAfterMs) ShowWindow(true);
  UpdateControls();
}

int LProgressDialog::Width() const { return Round(55 * charWidthPixels); }

LProgressDialog::Columns LProgressDialog::GetColumns() const {
  Columns c;
  c.gap = Round(1.25f * charWidthPixels);
  c.margin = Round(2 * charWidthPixels);
  c.icon = int(64 * GetBackingScaleFactor());
  // At scale 1 the margin is 16, the icon 64 and the gap 10, so the text starts at 90.
  c.textX = c.margin + c.icon + c.gap;
  c.lineH = Round(1.23f * charHeightPixels);
  return c;
}

// At scale 1 the fixed part is 7.5 * 17 = 127.5, rounded to 128. The button growth is added here
// but left out of the provisional size of a delayed window.
int LProgressDialog::Height() const { return Round(7.5f * charHeightPixels) + GetStandardButtonGrowth(); }

void LProgressDialog::PlaceButtonRow() {
  SetWindowSize(Width(), Height());
  LayoutStandardButtons(0, 0, Width(), Height());
}

// The footer shares the row with Cancel, centred on it, and takes the room up to it (a static
// text needs a little more than its measured text).
void LProgressDialog::PlaceFooter() {
  const Columns c = GetColumns();
  int cancelX = Width(), cancelY = 0, unused = 0, cancelH = c.lineH;
  GetControlRect(kCommandCancel, &cancelX, &cancelY, &unused, &cancelH);
  // Half the height difference centres the line: a button 25 high and a line of 21 shift it down
  // by 2. The width is held at zero when the button leaves no room.
  MoveControl(kFooterId, c.textX, cancelY + (cancelH - c.lineH) / 2,
              std::max(0, cancelX - c.gap - c.textX), c.lineH);
}

void LProgressDialog::Centre() {
  if (owner)
    CenterOnParent();
  else
    CenterOnScreen();
}

// Completes the layout that CreateDialogControls put off, just before the window appears. The flag
// makes it happen once.
void LProgressDialog::WillShow() {
  if (!placePending) return;
  placePending = false;
  PlaceButtonRow();
  PlaceFooter();
  Centre();
}

void LProgressDialog::BeginModal() {
  if (owner && owner->created && owner->nsWindow && nsWindow) {
    if (!owner->IsWindowEnabled() || !owner->IsVisible()) owner->ShowWindow(true);
    owner->nsWindow->AddChildWindow(nsWindow.Get(), kAKWindowAbove);
  }
  // Comes after the window is attached to its owner, since the session gets its first pass inside
  // this call.
  BeginModalSession();
}

void LProgressDialog::EndModal() {
  if (owner && owner->created && owner->nsWindow && nsWindow) {
    owner->nsWindow->RemoveChildWindow(nsWindow.Get());
  }
  if (view) {
    // The session ends while the view still exists, because EndModalSession needs the view to
    // clear the stored session pointer.
    EndModalSession();
    LWindow::Destroy();
    ended = true;
  }
}

// Stopping does not close the window: the work may still be using it. The button is disabled as a
// sign that the request was taken, and EndModal destroys the window after the work has returned.
void LProgressDialog::OnStop() {
  EnableControl(kCommandCancel, false);
  ended = true;
}

// The code is ignored, and the base class is not called, so a dialog command cannot take the
// window away from running work.
void LProgressDialog::EndDialog(int) { OnStop(); }

void LProgressDialog::CancelDialog() {
  EnableControl(kCommandCancel, false);
  ended = true;
}

void LProgressDialog::ShowMessage(const char* text) {
  // A window still waiting for its delay is shown first, so the message box has a visible parent.
  ShowNow();
  LMessageBox box(view, text, title);
  CopyMessageBoxText(box.button1, "Continue");
  box.style = 2;
  box.DoModal();
}

void LProgressDialog::SetStatusText(const char* text, int line) {
  // There are two status lines, 0 and 1; other numbers are ignored, and a null text clears the
  // line.
  if (line != 0 && line != 1) return;
  const int id = line == 0 ? kStatusLine0Id : kStatusLine1Id;
  SetStaticText(id, text ? text : "");
  EnableControl(id, true);
}

void LProgressDialog::SetProgress(double fraction) { SetProgressBarPos(kProgressBarId, fraction); }

void LProgressDialog::BeginIndeterminateProgress() {
  EnableProgressBarIndeterminate(kProgressBarId);
}

void LProgressDialog::EndIndeterminateProgress() {
  DisableProgressBarIndeterminate(kProgressBarId);
}
