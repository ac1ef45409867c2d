// Interrupts a thread's system calls with a handled process signal, over and over, so that tests
// can show a wait is not cut short (or misread) by EINTR.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <thread>

class SignalInterrupter {
 public:
  // Starts interrupting the target thread (default: the calling thread) every 2 ms.
  explicit SignalInterrupter(pthread_t target = pthread_self()) {
    static const bool installed = [] {
      struct sigaction action = {};
      action.sa_handler = [](int) { Delivered().fetch_add(1, std::memory_order_relaxed); };
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;  // no SA_RESTART: blocking calls must see EINTR
      return sigaction(SIGUSR1, &action, nullptr) == 0;
    }();
    (void)installed;
    sender = std::thread([this, target] {
      const timespec pause = {0, 2000000};
      while (!done.load()) {
        pthread_kill(target, SIGUSR1);
        nanosleep(&pause, nullptr);
      }
    });
  }
  ~SignalInterrupter() { Stop(); }

  void Stop() {
    done.store(true);
    if (sender.joinable()) sender.join();
  }

  // How many signals were handled in the process so far.
  static std::atomic<int>& Delivered() {
    static std::atomic<int> count{0};
    return count;
  }

 private:
  std::atomic<bool> done{false};
  std::thread sender;
};
