// The user's side of a test of a modal window: a second thread that waits for the window of this
// process to be shown, then clicks and types into it with xdotool while the test's thread runs the window's
// modal loop. Keys are sent only once the window holds the keyboard (asked of the X server
// over the driver's own connection, as the window is found), and a window that did not end in time gets Escape, so that a failure never
// hangs the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/LRunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/X11Windows.h"

namespace xdriver {

// A rectangle in the window's device pixels (X coordinates), as the windows' own are at any scale.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// True when the environment variable is set to "1" (the dark look of a screenshot run).
inline bool IsSet(const char* variable) {
  const char* value = getenv(variable);
  return value && value[0] == '1';
}

class ModalWindowDriver {
 public:
  // title: the whole window name (the program's name for alerts); shots: the environment
  // variable naming the screenshot folder; dark: the one that asks for the dark look.
  ModalWindowDriver(std::string title, const char* shots, const char* dark)
      : title_(std::move(title)), shots_(shots), dark_(dark), xdotool_(qvtest::FindTool("xdotool")) {}
  ~ModalWindowDriver() { Finish(); }

  // Runs script once the window is shown; call Finish after the modal loop has returned.
  void Start(std::function<void(ModalWindowDriver&)> script) {
    thread_ = std::thread([this, script] {
      if (WaitForWindow()) script(*this);
      std::unique_lock<std::mutex> hold(lock_);
      if (!ended_.wait_for(hold, std::chrono::seconds(60), [&] { return finished_; })) {
        hold.unlock();
        timedOut = true;
        for (int i = 0; i < 5; ++i) Run({"key", "--clearmodifiers", "Escape"}), Sleep(500);
      }
      done_ = true;
    });
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      finished_ = true;
    }
    ended_.notify_all();
    // A window that ended before the script did leaves the script waiting on a call to this
    // thread (where a control is): the calls are run here, or the join would never return.
    if (thread_.joinable() && LRunLoop::IsMainThread())
      while (!done_) LRunLoop::RunPending(), Sleep(10);
    if (thread_.joinable()) thread_.join();
  }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_);
    return qvtest::RunTool(args).exitCode;
  }
  std::string Output(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_);
    return qvtest::RunTool(args).output;
  }
  static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Gives the window the keyboard and waits until it holds it (up to 10 s).
  bool Focus() {
    const uint32_t id = uint32_t(std::stoul(xid));
    for (int i = 0; i < 100; ++i) {
      windows_->GiveFocus(id);
      if (windows_->Focused() == id) return true;
      Sleep(100);
    }
    ADD_FAILURE() << "window " << xid << " never took the keyboard";
    return false;
  }
  // A click at the fractions (fx, fy) of the rectangle.
  void Click(const Rect& r, float fx = 0.5f, float fy = 0.5f) {
    Run({"mousemove", "--window", xid, std::to_string(int(r.x + fx * r.w)), std::to_string(int(r.y + fy * r.h)),
         "click", "1"});
    Sleep(300);
  }
  void Type(const std::string& text) {
    if (!Focus()) return;
    Run({"type", "--delay", "60", text});
    Sleep(300);
  }
  // Types text one letter at a time into the focused field, whose text read gives (called from
  // this thread), sending a letter outside ASCII again (up to five times) while it has not
  // arrived: xdotool types a letter outside the keyboard layout through a key it maps for a
  // moment, and a client slow to read the key may see it unmapped already. A letter of the
  // layout is never lost, only late on a loaded machine: it is waited for, not sent again, which
  // would type it twice. False when a letter never arrived.
  bool TypeChecked(const std::string& text, const std::function<std::string()>& read) {
    if (!Focus()) return false;
    std::string expected = read();
    for (size_t at = 0; at < text.size();) {
      size_t n = 1;
      while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
      const std::string letter = text.substr(at, n);
      expected += letter;
      const bool remapped = n > 1;
      bool arrived = false;
      for (int attempt = 0; attempt < (remapped ? 5 : 1) && !arrived; ++attempt) {
        Run({"type", "--delay", "60", letter});
        for (int i = 0; i < (remapped ? 30 : 300) && !arrived; ++i, Sleep(100))
          arrived = read().size() >= expected.size();
      }
      if (!arrived || read() != expected) {
        ADD_FAILURE() << "after the letter " << letter << " the field holds \"" << read() << "\"";
        return false;
      }
      at += n;
    }
    return true;
  }
  void Key(const std::string& keys) {
    if (!Focus()) return;
    Run({"key", keys});
    Sleep(300);
  }
  // The screen (wholeScreen: tips and alerts show too) or the window, saved as
  // <folder>/<name>-<scale>-<light|dark>.png when the shots variable names a folder.
  void Shot(const std::string& name, bool wholeScreen = false) {
    const char* folder = getenv(shots_);
    if (!folder) return;
    Sleep(700);
    const char* scale = getenv("GDK_SCALE");
    qvtest::RunTool({qvtest::FindTool("import"), "-window", wholeScreen ? "root" : xid,
                     std::string(folder) + "/" + name + "-" + (scale ? scale : "1") + "-" +
                         (IsDark() ? "dark" : "light") + ".png"});
  }
  bool IsDark() const { return IsSet(dark_); }

  std::string xid;
  std::atomic<bool> timedOut{false};

 private:
  // Up to 30 s for the shown window, then its keyboard.
  bool WaitForWindow() {
    windows_ = std::make_unique<xwindows::Windows>();
    // This process's windows only: never the root window, which has no name either.
    const uint32_t found = xwindows::Windows::WaitFor(
        [&] { return windows_->First({"^" + title_ + "$", "", long(getpid())}); }, 30000);
    if (found) xid = std::to_string(found);
    if (xid.empty()) {
      ADD_FAILURE() << "no window \"" << title_ << "\" was shown";
      return false;
    }
    return Focus();
  }

  std::string title_;
  const char* shots_;
  const char* dark_;
  std::string xdotool_;
  // The driver thread's own connection, made there.
  std::unique_ptr<xwindows::Windows> windows_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable ended_;
  bool finished_ = false;
  std::atomic<bool> done_{false};
};

}  // namespace xdriver
