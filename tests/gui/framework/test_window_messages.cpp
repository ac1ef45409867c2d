// Window messages and commands between threads and windows, modal runs ended by posted answers,
// and windows that go away while messages, timers and modal ends are on their way (the sanitizer
// build checks that nothing freed is touched).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/framework/LTimerHandler.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

using wintest::RecordingDialog;
using wintest::RunUntil;

class WindowMessages : public wintest::WindowTest {
 protected:
  // A dialog with its native window, registered for messages.
  std::unique_ptr<RecordingDialog> MakeDialog() {
    auto d = std::make_unique<RecordingDialog>();
    EXPECT_TRUE(d->CreateDialogWindow(300, 200, nullptr));
    d->Register(d.get(), 1);
    return d;
  }
};

TEST_F(WindowMessages, WorkerPostArrivesOnlyAfterTheLoopResumes) {
  auto d = MakeDialog();
  std::thread worker([&] { EXPECT_TRUE(PostWindowMessage(d->view, 42, 7, 9)); });
  worker.join();
  EXPECT_TRUE(d->messages.empty());  // the main thread has not been back in its loop yet
  ASSERT_TRUE(RunUntil([&] { return !d->messages.empty(); }));
  EXPECT_EQ(d->messages[0].id, 42);
  EXPECT_EQ(d->messages[0].data1, 7u);
  EXPECT_EQ(d->messages[0].data2, 9u);
  EXPECT_TRUE(d->messageOnMainThread);
  // On the main thread a send runs at once and a post waits for the loop.
  EXPECT_TRUE(SendWindowMessage(d->view, 5, 0, 0));
  EXPECT_EQ(d->messages.size(), 2u);
  EXPECT_TRUE(PostWindowMessage(d->view, 6, 0, 0));
  EXPECT_EQ(d->messages.size(), 2u);
  LRunLoop::RunPending();
  EXPECT_EQ(d->messages.size(), 3u);
}

TEST_F(WindowMessages, SendFromWorkerWaitsForTheHandlerOnTheMainThread) {
  auto d = MakeDialog();
  std::atomic<bool> returned{false};
  std::atomic<size_t> seenWhenReturned{99};
  std::thread worker([&] {
    EXPECT_TRUE(SendWindowMessage(d->view, 3, 1, 2));
    seenWhenReturned = d->messages.size();
    returned = true;
  });
  ASSERT_TRUE(RunUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(seenWhenReturned.load(), 1u);
  EXPECT_TRUE(d->messageOnMainThread);
  // The plain main-thread queue waits the same way.
  std::atomic<bool> ran{false};
  bool ranOnMain = false;
  std::thread other([&] {
    auto call = [&] { ranOnMain = LRunLoop::IsMainThread(); };
    LRunLoop::PerformOnMainThreadAndWait(new LMainThreadFunction<decltype(call)>(std::move(call)));
    ran = true;
  });
  ASSERT_TRUE(RunUntil([&] { return ran.load(); }));
  other.join();
  EXPECT_TRUE(ranOnMain);
}

TEST_F(WindowMessages, MessagesToClosingOrUnregisteredWindowsAreDropped) {
  auto d = MakeDialog();
  EXPECT_TRUE(PostWindowMessage(d->view, 10, 0, 0));
  d->EndDialog(kCommandCancel);  // not modal: destroyed at once
  LRunLoop::RunPending();
  EXPECT_TRUE(d->messages.empty());
  EXPECT_FALSE(PostWindowMessage(d->view, 11, 0, 0));  // no handle any more

  auto e = MakeDialog();
  EXPECT_TRUE(PostWindowMessage(e->view, 12, 0, 0));
  e->Unregister();
  LRunLoop::RunPending();
  EXPECT_TRUE(e->messages.empty());
  // Registering with a negative id registers nothing; one registration takes every id.
  e->Register(e.get(), -5);
  EXPECT_FALSE(SendWindowMessage(e->view, 1, 0, 0));
  e->Register(e.get(), 100);
  e->Register(e.get(), 101);
  EXPECT_TRUE(SendWindowMessage(e->view, 100, 0, 0));
  EXPECT_TRUE(SendWindowMessage(e->view, 101, 0, 0));
  EXPECT_TRUE(SendWindowMessage(e->view, -1, 777, 0));  // the command form
  EXPECT_EQ(e->messages.size(), 2u);
  EXPECT_EQ(e->commands.back(), 777);
}

TEST_F(WindowMessages, ModalLoopsEndedByPostedAnswersReturnThem) {
  RecordingDialog outer;
  ASSERT_TRUE(outer.CreateDialogWindow(300, 200, nullptr));
  RecordingDialog inner;
  bool innerResult = true;
  std::thread worker;
  outer.onReady = [&] {
    ASSERT_TRUE(inner.CreateDialogWindow(200, 100, nullptr));
    inner.onReady = [&] {
      // A worker answers the inner dialog with Cancel, then the outer one with OK.
      worker = std::thread([&] {
        PostWindowMessage(inner.view, -1, uint64_t(kCommandCancel), 0);
      });
    };
    innerResult = inner.RunModalLoop(&outer, 1);
    PostWindowMessage(outer.view, -1, uint64_t(kCommandOK), 0);
  };
  bool outerResult = outer.RunModalLoop(nullptr, 2);
  worker.join();
  EXPECT_FALSE(innerResult);
  EXPECT_TRUE(outerResult);
  EXPECT_FALSE(outer.IsValid());
  EXPECT_EQ(outer.nsWindow, nullptr);
  EXPECT_EQ(AKApplication::GetShared()->GetModalDepth(), 0);
  EXPECT_EQ(GetModalMenuDepth(), 0);
}

TEST_F(WindowMessages, OkThatIsRefusedKeepsTheDialogAndRefreshesIt) {
  auto d = MakeDialog();
  d->acceptOK = false;
  d->ShowWindow(true);
  int updates = d->updates;
  SendCommandToWindow(kCommandOK, 0, d.get());
  EXPECT_TRUE(d->IsValid());
  EXPECT_GT(d->updates, updates);
  updates = d->updates;
  d->OnCommand(kCommandHelp, 0);  // help refreshes nothing of its own
  EXPECT_EQ(d->updates, updates);
  d->EndDialog(kCommandCancel);
  EXPECT_FALSE(d->IsValid());
}

// A window whose handler, timers and modal run all end while work for them is still queued.
class SelfEndingDialog : public RecordingDialog, public LTimerHandler {
 public:
  void OnTimer(int32_t id) override { fired.push_back(id); }
  std::vector<int> fired;
};

TEST_F(WindowMessages, DestroyedWindowsReceiveNothingThatWasQueued) {
  auto d = std::make_unique<SelfEndingDialog>();
  ASSERT_TRUE(d->CreateDialogWindow(100, 100, nullptr));
  d->Register(d.get(), 1);
  AKView* handle = d->view;
  AKRef<AKView> keepHandle(handle);  // the handle outlives the window object here
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) PostWindowMessage(handle, 20 + i, 0, 0);
  });
  worker.join();
  d->SetTimer(1, 0);
  d->SetTimer(2, 5);
  d->PostCommand(5000);
  d.reset();  // deleted with everything still queued
  LRunLoop::RunPending();
  RunUntil([] { return false; }, 30);  // past the timers' due times
  SUCCEED();
}

TEST_F(WindowMessages, ReentrantModalEndsLeaveEverythingConsistent) {
  auto outer = std::make_unique<RecordingDialog>();
  ASSERT_TRUE(outer->CreateDialogWindow(300, 200, nullptr));
  outer->onReady = [&] {
    // Ended twice, and destroyed before its loop returns: the loop still unwinds cleanly.
    outer->EndDialog(kCommandOK);
    outer->EndDialog(kCommandCancel);
    outer->Destroy();
  };
  EXPECT_TRUE(outer->RunModalLoop(nullptr, 2));
  EXPECT_EQ(outer->view, nullptr);
  EXPECT_EQ(AKApplication::GetShared()->GetModalDepth(), 0);
  // A dialog deleted while it runs modal from inside its own command: the native window and the
  // loop outlive the object.
  auto* doomed = new RecordingDialog;
  ASSERT_TRUE(doomed->CreateDialogWindow(100, 100, nullptr));
  AKRef<AKWindow> native = doomed->nsWindow;
  doomed->onReady = [&] { LRunLoop::Post([&] { doomed->EndDialog(kCommandOK); }); };
  EXPECT_TRUE(doomed->RunModalLoop(nullptr, 2));
  delete doomed;
  EXPECT_TRUE(native->IsClosed());
}

}  // namespace
