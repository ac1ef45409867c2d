// The window core around its commands: the ready sequence, the application delegate's
// termination steps, the event pump under a modal window, the run-loop wait, resizable windows,
// tips, and the native views' enabling and sizes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/settings/LSettings.h"
#include "gui/framework/LAppDelegate.h"
#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LResizable.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using wintest::Host;
using wintest::RecordingDialog;

// Drives window objects through a simulated host and checks the effects on counters and fields
// that the recording subclasses keep. A typical test creates the native window first, acts on it,
// and then reads what the subclass recorded. Posted work and queued input have no effect until the
// run loop or the event queue is pumped, so where a check stands relative to the pump is part of
// the test. The application object and the settings are reached through shared access rather than
// through a test's own objects, which is why modal sessions, monitors and key handlers are taken
// down explicitly.
class WindowCore : public wintest::SettingsWindowTest {};

TEST_F(WindowCore, ReadySequencePlacesShowsAndPostsReady) {
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(0, 0, nullptr));  // a window of no size is one pixel
  EXPECT_EQ(d.view->GetFrame().Width(), 1.0);
  d.InitAndShow(2, true);
  EXPECT_TRUE(d.ready);
  EXPECT_EQ(d.placementMode, 2);
  EXPECT_TRUE(d.IsVisible());
  EXPECT_EQ(d.readyCalls, 0);  // 'wrdy' arrives on the next pass
  LRunLoop::RunPending();
  EXPECT_EQ(d.readyCalls, 1);
  d.DisableDarkTheme();
  EXPECT_FALSE(d.darkTheme);
  d.DisableDarkTheme();  // not dark any more: nothing
  EXPECT_FALSE(d.darkTheme);
  // A lookup on a null object answers 0 instead of failing.
  EXPECT_EQ(LAssociatedData::GetData(nullptr, &kLWindowKey), 0u);
  d.Destroy();
}

TEST_F(WindowCore, TerminationStepsOfTheDelegate) {
  LApplicationShell shell;
  LAppDelegate delegate(shell);
  SetSettingString("Settings", "ContinueInstallAtExit", "1");
  SetSettingString("Settings", "DisableLaunchAtLogin", "1");
  // The two settings end differently: a "1" in ContinueInstallAtExit is rewritten to "0" and stays
  // stored, while DisableLaunchAtLogin is removed. That is why one is read back and the other is
  // tested for existence.
  delegate.ApplicationWillTerminate(AKApplication::GetShared());
  char value[260];
  GetSettingString("Settings", "ContinueInstallAtExit", "", value);
  EXPECT_STREQ(value, "0");
  EXPECT_FALSE(SettingExists("Settings", "DisableLaunchAtLogin"));
  SetSettingString("Settings", "ContinueInstallAtExit", "");
  delegate.ApplicationWillTerminate(AKApplication::GetShared());
  // The fallback "x" differs from what was just stored, so a key deleted by the second termination
  // would show up here.
  GetSettingString("Settings", "ContinueInstallAtExit", "x", value);
  EXPECT_STREQ(value, "");
  // Without a main dialog the application may end when its last window closes.
  EXPECT_TRUE(delegate.ApplicationShouldTerminateAfterLastWindowClosed(AKApplication::GetShared()));
}

TEST_F(WindowCore, LaunchingBuildsAndShowsTheMainDialog) {
  // The factory lambda below captures nothing, so it can reach this pointer only because it is
  // static.
  static RecordingDialog* made = nullptr;
  LApplicationShell shell;
  shell.createMainDialog = []() -> LWindow* {
    made = new RecordingDialog;
    return made;
  };
  shell.createMainWindow = [](LWindow* main) { return main->CreateDialogWindow(200, 100, nullptr); };
  LAppDelegate delegate(shell);
  AKApplication* app = AKApplication::GetShared();
  // This step calls the factory and fills pMainDialog; the next one,
  // ApplicationDidFinishLaunching, must have run before the dialog is expected to be visible.
  delegate.ApplicationWillFinishLaunching(app);
  ASSERT_EQ(delegate.pMainDialog, made);
  delegate.ApplicationDidFinishLaunching(app);
  EXPECT_EQ(made->appDelegate, &delegate);
  EXPECT_TRUE(made->IsVisible());
  EXPECT_FALSE(delegate.ApplicationShouldTerminateAfterLastWindowClosed(app));
  // From here on, made points at a deleted object and must not be read.
  delegate.ApplicationWillTerminate(app);  // deletes the main dialog
  EXPECT_EQ(delegate.pMainDialog, nullptr);
}

TEST_F(WindowCore, PumpDropsInputForOtherWindowsWhileOneIsModal) {
  RecordingDialog main, modal;
  ASSERT_TRUE(main.CreateDialogWindow(200, 100, nullptr));
  ASSERT_TRUE(modal.CreateDialogWindow(100, 50, nullptr));
  main.ShowWindow(true);
  struct Keys : LKeyHandler {
    // Returning true reports the key as handled.
    bool OnKeyDown(LKey) override {
      ++downs;
      return true;
    }
    int downs = 0;
  } mainKeys, modalKeys;
  mainKeys.Install(&main);
  modalKeys.Install(&modal);
  // The session is only begun, not run in a loop of its own, so the test can queue events and pump
  // them itself.
  AKModalSession* session = AKApplication::GetShared()->BeginModalSessionForWindow(modal.nsWindow.Get());
  Host()->PressKey(main.nsWindow.Get(), kAKKeyA);
  Host()->PressKey(modal.nsWindow.Get(), kAKKeyA);
  auto flags = AKMakeKeyEvent(kAKEventFlagsChanged, main.nsWindow.Get(), kAKKeyShift, "", "",
                              kAKEventModifierShift, false);
  AKApplication::GetShared()->PostEvent(flags.Get());
  int flagsSeen = 0, keysSeen = 0;
  // The monitor is added after the events were queued and still sees them, because they are
  // delivered only by the pump below. It counts one key, not two: the dropped key does not reach
  // monitors either.
  uint64_t monitor = AKApplication::GetShared()->AddLocalEventMonitor(
      AKEventMaskFromType(kAKEventFlagsChanged) | AKEventMaskFromType(kAKEventKeyDown),
      [&](AKEvent* e) { (e->type == kAKEventKeyDown ? keysSeen : flagsSeen)++; });
  PumpPendingEvents();
  AKApplication::GetShared()->RemoveLocalEventMonitor(monitor);
  EXPECT_EQ(mainKeys.downs, 0);  // the key aimed at the other window was dropped
  EXPECT_EQ(modalKeys.downs, 1);
  EXPECT_EQ(keysSeen, 1);
  EXPECT_EQ(flagsSeen, 1);  // a flags change is dispatched whatever its window
  AKApplication::GetShared()->EndModalSession(session);
  // The handlers are declared after the windows and so are destroyed before them; they are
  // uninstalled while both sides still exist.
  mainKeys.Uninstall();
  modalKeys.Uninstall();
}

TEST_F(WindowCore, RunLoopUntilAnswersOneOrTwo) {
  EXPECT_EQ(RunLoopUntil([](void*) { return true; }, nullptr, 1000), 1);
  // With a limit of 0 and a condition that never holds, the wait gives up with 2; 1 means the
  // condition came true.
  EXPECT_EQ(RunLoopUntil([](void*) { return false; }, nullptr, 0), 2);
  bool flag = false;
  // The flag can change only if the wait itself runs posted work, so an answer of 1 proves that it
  // does.
  LRunLoop::Post([&] { flag = true; });
  EXPECT_EQ(RunLoopUntil([](void* f) { return *static_cast<bool*>(f); }, &flag, 1000), 1);
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(100, 100, nullptr));
  // Posted, so that the dialog ends from inside the wait; WaitForClose answers false for a dialog
  // ended this way.
  LRunLoop::Post([&] { d.EndDialog(kCommandCancel); });
  EXPECT_FALSE(d.WaitForClose(1000));
}

// ---- resizable windows

class ResizingDialog : public RecordingDialog, public LResizable {
 public:
  using RecordingDialog::OnSize;
  // Overriding one OnSize hides the base's other overloads, hence the using declaration above. The
  // base version is not called; only the count and the latest size are kept.
  void OnSize(int w, int h) override {
    ++sizes;
    width = w;
    height = h;
  }
  int sizes = 0, width = 0, height = 0;
};

TEST_F(WindowCore, SizingEdgesFromFrames) {
  // Rectangles are x, y, width, height with y growing upwards. A taller frame with the same origin
  // therefore grew at the top, while y going from 100 to 60 with height 200 to 240 keeps the top
  // at 300 and moves the bottom edge.
  const AKRect before(100, 100, 300, 200);
  EXPECT_EQ(LResizable::SizingEdge(before, AKRect(100, 100, 350, 200)), kSizingEdgeRight);
  EXPECT_EQ(LResizable::SizingEdge(before, AKRect(100, 100, 300, 250)), kSizingEdgeTop);
  EXPECT_EQ(LResizable::SizingEdge(before, AKRect(100, 60, 300, 240)), kSizingEdgeBottom);
  EXPECT_EQ(LResizable::SizingEdge(before, AKRect(80, 60, 320, 240)), kSizingEdgeBottomLeft);
  EXPECT_EQ(LResizable::SizingEdge(before, AKRect(100, 100, 320, 240)), kSizingEdgeTopRight);
  EXPECT_EQ(LResizable::SizingEdge(before, AKRect(80, 100, 320, 240)), kSizingEdgeTopLeft);
}

TEST_F(WindowCore, ResizeCallsOnSizeAndZoomCommandsReplaceZooming) {
  ResizingDialog d;
  ASSERT_TRUE(d.CreateSizableWindow(300, 200, nullptr));
  d.SetResizableHandler(&d);
  d.InitAndShow(2, true);
  LRunLoop::RunPending();
  // Creating and showing may already have reported sizes, so later counts are compared with this
  // one.
  int before = d.sizes;
  AKRect frame = d.nsWindow->GetFrame();
  d.nsWindow->SetFrame(AKRect(frame.MinX(), frame.MinY(), frame.Width() + 40, frame.Height()), true);
  EXPECT_EQ(d.sizes, before + 1);
  EXPECT_EQ(d.width, 340);
  d.nsWindow->SetFrame(d.nsWindow->GetFrame().Offset(10, 0), true);  // a move, no new size
  EXPECT_EQ(d.sizes, before + 1);
  // While zoomCommand holds a command, zooming sends that command and leaves the frame unzoomed;
  // -1 brings ordinary zooming back.
  d.zoomCommand = 6001;
  d.nsWindow->Zoom();
  EXPECT_EQ(d.commands.back(), 6001);
  EXPECT_FALSE(d.nsWindow->IsZoomed());
  d.zoomCommand = -1;
  d.nsWindow->Zoom();
  EXPECT_TRUE(d.nsWindow->IsZoomed());
  d.Destroy();
}

// ---- tips and native views

TEST_F(WindowCore, BubbleTipsShowOnlyInVisibleWindows) {
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(300, 200, nullptr));
  auto control = AKMake<LCocoaViewBase>(AKRect(10, 10, 50, 20), &d);
  // ShowBubbleTip finds its control by this tag.
  control->SetTag(77);
  d.view->AddSubview(control.Get());
  // In a hidden window the tip view is still created, but it stays unshown.
  d.ShowBubbleTip(&d.bubbleTip, 77, "Hidden window");
  ASSERT_TRUE(d.bubbleTip.tipView);
  EXPECT_FALSE(d.bubbleTip.tipView->IsShown());
  d.ShowWindow(true);
  d.ShowBubbleTip(&d.bubbleTip, 77, "Now shown");
  EXPECT_TRUE(d.bubbleTip.tipView->IsShown());
  EXPECT_EQ(d.bubbleTip.tipView->GetText(), "Now shown");
  d.ShowControlBubbleTipAt(&d.bubbleTip, nullptr, "x", 0, 0, 0, "Title");
  EXPECT_FALSE(d.bubbleTip.tipView->IsShown());  // no control: only hidden
  // A title is put before the text on a line of its own, joined by "\r\n".
  d.ShowControlBubbleTipAt(&d.bubbleTip, control.Get(), "text", 100, 100, 0, "Title");
  EXPECT_EQ(d.bubbleTip.tipView->GetText(), "Title\r\ntext");
  d.HideBubbleTip();
  EXPECT_FALSE(d.bubbleTip.tipView->IsShown());
  d.Destroy();
}

// A child that says it can be enabled and keeps the state in a public field, so a test can set or
// read it without going through the parent.
class EnabledView : public LCocoaViewBase {
 public:
  using LCocoaViewBase::LCocoaViewBase;
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return enabled; }
  void SetEnabled(bool on) override { enabled = on; }
  bool enabled = true;
};

TEST_F(WindowCore, ContentViewKeepsEarlierDisabledChildrenDisabled) {
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(300, 200, nullptr));
  auto a = AKMake<EnabledView>(AKRect(), &d);
  auto b = AKMake<EnabledView>(AKRect(), &d);
  b->enabled = false;
  d.view->AddSubview(a.Get());
  d.view->AddSubview(b.Get());
  b->SetTag(6);
  EXPECT_EQ(d.GetButtonControl(6), nullptr);  // a view of another kind
  EXPECT_EQ(d.FindControl(6), b.Get());
  // Both children are off after this, but b was off before. Enabling the parent again must bring
  // back only a, so the earlier state has to be remembered.
  d.view->SetEnabled(false);
  EXPECT_FALSE(a->enabled);
  d.view->SetEnabled(true);
  EXPECT_TRUE(a->enabled);
  EXPECT_FALSE(b->enabled);
  // A disabled native window refuses to enable a control; disabling always works.
  a->SetTag(5);
  // The flag is set directly on the native window, so the children are not touched and only
  // EnableControl's own check is tested.
  static_cast<LCocoaWindowImpl*>(d.nsWindow.Get())->enabled = false;
  a->enabled = false;
  d.EnableControl(5, true);
  EXPECT_FALSE(a->enabled);
  static_cast<LCocoaWindowImpl*>(d.nsWindow.Get())->enabled = true;
  d.EnableControl(5, true);
  EXPECT_TRUE(a->enabled);
  d.EnableControl(5, false);
  EXPECT_FALSE(a->enabled);
  d.Destroy();
}

// Counts size notifications; painting is left empty because only the pixel size matters here.
class SizedControl : public LPaintControl {
 public:
  void Paint(LPaintContext*) override {}
  void OnSize() override { ++sizes; }
  int sizes = 0;
};

TEST_F(WindowCore, PaintedViewSizesRoundToNearestPixel) {
  UseScreen(2.0);
  RecordingDialog d;
  ASSERT_TRUE(d.CreateDialogWindow(600, 400, nullptr));
  AKView* view = d.CreatePaintControl(9);
  SizedControl c;
  c.Attach(&d, 9);
  // At scale 2, 100.4 points are 200.8 pixels and 100.6 are 201.2; both round to 201, where
  // cutting off would give 200 and 201. The second frame thus changes the points but not the
  // pixels, and OnSize must not be called again.
  view->SetFrame(AKRect(0, 0, 100.4, 20));
  EXPECT_EQ(c.width, 201);
  int sizes = c.sizes;
  view->SetFrame(AKRect(0, 0, 100.6, 20));
  EXPECT_EQ(c.width, 201);
  EXPECT_EQ(c.sizes, sizes);
  c.Detach();
  c.Detach();  // a second detach does nothing
  d.Destroy();
}

}  // namespace
