#include "platform/LRunLoop.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>

// The queue of calls for the main thread: an intrusive FIFO under a mutex, and a GLib source that
// an eventfd wakes when the queue stops being empty.
struct LMainThreadQueue {
  struct QueueSource {
    GSource base;
    gpointer tag;
  };

  std::mutex lock;
  LMainThreadCall* head = nullptr;
  LMainThreadCall* tail = nullptr;
  std::atomic<uint64_t> count{0};
  int wakeFd = -1;

  // Workers that post as fast as the calls run keep this source ready on every turn of the loop,
  // and a ready source of the default priority starves every source below it: the toolkit lays
  // out and paints windows below it, so a window shown meanwhile would stay unpainted. After a
  // slice of unbroken work the queue sits out turns until the sources below have had theirs
  // (the resume source, just below the toolkit's painting, runs when nothing above it is ready),
  // or the longest pause has passed. Main thread only.
  static constexpr int64_t kSliceUs = 8000;
  static constexpr int64_t kLongestPauseUs = 50000;
  int64_t sliceStart = -1;  // when the unbroken work began; -1 while the queue lies empty
  int64_t pausedAt = -1;    // when the pause began; -1 while not paused
  GSource* resume = nullptr;

  // Reports that may wait (PerformReportOnMainThread from a pacing thread): once the main thread
  // has run one, it holds the next ones until holdUntil and then runs all that came in one turn;
  // while it holds, their posters do not wake it. Under lock; -1 while not holding.
  static constexpr int64_t kHoldUs = int64_t(LRunLoop::kReportHoldMs) * 1000;
  int64_t holdUntil = -1;
  uint64_t urgent = 0;  // queued calls that may not wait, under lock

  LMainThreadQueue() {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    static GSourceFuncs funcs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};
    GSource* source = g_source_new(&funcs, sizeof(QueueSource));
    auto* queueSource = reinterpret_cast<QueueSource*>(source);
    queueSource->tag = wakeFd >= 0 ? g_source_add_unix_fd(source, wakeFd, G_IO_IN) : nullptr;
    // Calls must also arrive while a call further up the stack runs a nested loop.
    g_source_set_can_recurse(source, TRUE);
    g_source_set_name(source, "main-thread calls");
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);  // the context keeps it for the life of the process
    static GSourceFuncs resumeFuncs = {nullptr, nullptr, Resume, nullptr, nullptr, nullptr};
    resume = g_source_new(&resumeFuncs, sizeof(GSource));
    // GTK paints at G_PRIORITY_HIGH_IDLE + 20 and lays out at + 10.
    g_source_set_priority(resume, G_PRIORITY_HIGH_IDLE + 21);
    g_source_set_can_recurse(resume, TRUE);
    g_source_set_name(resume, "main-thread calls resume");
    g_source_attach(resume, g_main_context_default());
  }

  void Push(LMainThreadCall* call, bool mayWait = false) {
    call->queueNext = nullptr;
    call->mayWait = mayWait;
    bool wake;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (tail)
        tail->queueNext = call;
      else
        head = call;
      tail = call;
      const bool wasEmpty = count.fetch_add(1) == 0;
      // A call that may not wait wakes the loop unless one queued before it already did.
      wake = mayWait ? wasEmpty && holdUntil < 0 : ++urgent == 1;
    }
    if (wake) Wake();
  }

  LMainThreadCall* Pop() {
    std::lock_guard<std::mutex> guard(lock);
    LMainThreadCall* call = head;
    if (call) {
      head = call->queueNext;
      if (!head) tail = nullptr;
      count.fetch_sub(1);
      if (!call->mayWait) --urgent;
    }
    return call;
  }

  // Main thread: whether the queued calls are to run now; while the loop holds the reports that
  // may wait, *timeoutMs (when given) is lowered to the time left. Holding ends when its time has
  // passed with nothing queued, so that the next report wakes the loop again.
  bool Due(gint* timeoutMs) {
    std::lock_guard<std::mutex> guard(lock);
    if (holdUntil < 0) return count.load() > 0;
    const int64_t left = holdUntil - g_get_monotonic_time();
    if (left <= 0) {
      if (count.load() == 0) holdUntil = -1;
      return count.load() > 0;
    }
    if (count.load() > 0 && urgent > 0) return true;
    if (timeoutMs) {
      const gint ms = gint((left + 999) / 1000);
      if (*timeoutMs < 0 || ms < *timeoutMs) *timeoutMs = ms;
    }
    return false;
  }

  // Main thread: the reports that may wait run at the next turn.
  void EndHold() {
    std::lock_guard<std::mutex> guard(lock);
    holdUntil = -1;
  }

  void Wake() {
    if (wakeFd < 0) {
      g_main_context_wakeup(g_main_context_default());
      return;
    }
    uint64_t one = 1;
    while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  static LMainThreadQueue& Get() {
    static LMainThreadQueue* queue = new LMainThreadQueue;  // lives until the process ends
    return *queue;
  }

  // Whether the pause still holds; *remainingMs is how long at most.
  bool Paused(gint* remainingMs) {
    if (pausedAt < 0) return false;
    const int64_t left = pausedAt + kLongestPauseUs - g_get_monotonic_time();
    if (left <= 0) {
      EndPause();
      return false;
    }
    if (remainingMs) *remainingMs = gint((left + 999) / 1000);
    return true;
  }

  void EndPause() {
    pausedAt = -1;
    sliceStart = -1;
    g_source_set_ready_time(resume, -1);
  }

  static gboolean Prepare(GSource*, gint* timeout) {
    LMainThreadQueue& queue = Get();
    *timeout = -1;
    if (queue.Paused(timeout)) return FALSE;
    const bool ready = queue.Due(timeout);
    if (!ready) queue.sliceStart = -1;
    return ready;
  }

  static gboolean Check(GSource* source) {
    LMainThreadQueue& queue = Get();
    auto* queueSource = reinterpret_cast<QueueSource*>(source);
    if (queueSource->tag && (g_source_query_unix_fd(source, queueSource->tag) & G_IO_IN)) {
      uint64_t value;
      while (read(queue.wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
      }
    }
    return !queue.Paused(nullptr) && queue.Due(nullptr);
  }

  static gboolean Dispatch(GSource*, GSourceFunc, gpointer) {
    LMainThreadQueue& queue = Get();
    if (queue.sliceStart < 0) queue.sliceStart = g_get_monotonic_time();
    // Only what is queued now: a flood of posts must not starve timers and input.
    bool ranReports = false;
    for (uint64_t budget = queue.count.load(); budget > 0; --budget) {
      LMainThreadCall* call = queue.Pop();
      if (!call) break;
      ranReports = ranReports || call->mayWait;
      call->Run();
      delete call;
    }
    const int64_t now = g_get_monotonic_time();
    if (ranReports) {
      std::lock_guard<std::mutex> guard(queue.lock);
      queue.holdUntil = now + kHoldUs;
    }
    if (queue.pausedAt < 0 && queue.sliceStart >= 0 && now - queue.sliceStart >= kSliceUs) {
      queue.pausedAt = now;
      g_source_set_ready_time(queue.resume, 0);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean Resume(GSource*, GSourceFunc, gpointer) {
    Get().EndPause();
    return G_SOURCE_CONTINUE;
  }
};

namespace {

GMainContext* Context() { return g_main_context_default(); }

// A source that only ends a wait: it becomes ready at a monotonic time and records that it did.
struct DeadlineSource {
  GSource base;
  bool fired;

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<DeadlineSource*>(source)->fired = true;
    g_source_set_ready_time(source, -1);
    return G_SOURCE_CONTINUE;
  }
};

class Deadline {
 public:
  explicit Deadline(uint32_t ms) {
    static GSourceFuncs funcs = {nullptr, nullptr, DeadlineSource::Dispatch,
                                 nullptr, nullptr, nullptr};
    source = g_source_new(&funcs, sizeof(DeadlineSource));
    reinterpret_cast<DeadlineSource*>(source)->fired = false;
    g_source_set_can_recurse(source, TRUE);
    g_source_set_ready_time(source, g_get_monotonic_time() + int64_t(ms) * 1000);
    g_source_attach(source, Context());
  }
  ~Deadline() {
    g_source_destroy(source);
    g_source_unref(source);
  }
  bool Fired() const { return reinterpret_cast<DeadlineSource*>(source)->fired; }

 private:
  GSource* source;
};

// The nested levels of `Run`, innermost first; touched on the main thread only.
struct Level {
  Level* outer;
  bool quit;
  int code;
};
Level* innermostLevel = nullptr;
int nestingLevel = 0;

class WaitingCall final : public LMainThreadCall {
 public:
  struct Sync {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
  };
  WaitingCall(LMainThreadCall* inner, Sync* sync) : inner(inner), sync(sync) {}
  void Run() override {
    inner->Run();
    delete inner;
    std::lock_guard<std::mutex> guard(sync->lock);
    sync->finished = true;
    sync->done.notify_all();  // under the lock: the waiter cannot drop sync before we let go
  }

 private:
  LMainThreadCall* inner;
  Sync* sync;
};

gboolean RunDelayedCall(gpointer data) {
  LMainThreadQueue::Get().Push(static_cast<LMainThreadCall*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

bool LRunLoop::IsMainThread() { return gettid() == getpid(); }

void LRunLoop::PerformOnMainThread(LMainThreadCall* call) {
  if (call) LMainThreadQueue::Get().Push(call);
}

namespace {
thread_local bool threadPacesReports = false;
}

void LRunLoop::PerformReportOnMainThread(LMainThreadCall* call) {
  if (call) LMainThreadQueue::Get().Push(call, threadPacesReports);
}

void LRunLoop::SetThreadPacesReports(bool paces) { threadPacesReports = paces; }

bool LRunLoop::ThreadPacesReports() { return threadPacesReports; }

void LRunLoop::PerformOnMainThreadAndWait(LMainThreadCall* call) {
  if (!call) return;
  if (IsMainThread()) {
    call->Run();
    delete call;
    return;
  }
  WaitingCall::Sync sync;
  LMainThreadQueue::Get().Push(new WaitingCall(call, &sync));
  std::unique_lock<std::mutex> guard(sync.lock);
  sync.done.wait(guard, [&] { return sync.finished; });
}

void LRunLoop::PerformAfter(uint32_t ms, LMainThreadCall* call) {
  if (!call) return;
  LMainThreadQueue::Get();  // the queue's source exists before the timer can fire
  // Through the queue, so a delayed call keeps its place behind calls posted before it fires.
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, RunDelayedCall, call, nullptr);
}

int LRunLoop::Run() {
  if (!IsMainThread()) return -1;
  LMainThreadQueue::Get();
  Level level{innermostLevel, false, 0};
  innermostLevel = &level;
  ++nestingLevel;
  while (!level.quit) g_main_context_iteration(Context(), TRUE);
  innermostLevel = level.outer;
  --nestingLevel;
  return level.code;
}

void LRunLoop::Quit(int code) {
  if (!IsMainThread()) {
    Post([code] { Quit(code); });
    return;
  }
  // A level told to quit has not unwound yet when a second Quit comes: that one is for the next.
  for (Level* level = innermostLevel; level; level = level->outer) {
    if (!level->quit) {
      level->quit = true;
      level->code = code;
      g_main_context_wakeup(Context());
      return;
    }
  }
}

int LRunLoop::GetNestingLevel() { return IsMainThread() ? nestingLevel : 0; }

int LRunLoop::RunUntil(bool (*predicate)(void* context), void* context, uint32_t ms) {
  if (predicate(context)) return 1;
  if (!IsMainThread()) return 2;
  LMainThreadQueue::Get();
  if (ms == 0) {
    g_main_context_iteration(Context(), FALSE);
    return predicate(context) ? 1 : 2;
  }
  if (ms == kNoLimit) {
    while (!predicate(context)) g_main_context_iteration(Context(), TRUE);
    return 1;
  }
  Deadline deadline(ms);
  for (;;) {
    g_main_context_iteration(Context(), TRUE);
    if (predicate(context)) return 1;
    if (deadline.Fired()) return 2;
  }
}

bool LRunLoop::RunOnce(uint32_t ms) {
  if (!IsMainThread()) return false;
  LMainThreadQueue::Get();
  if (ms == 0) return g_main_context_iteration(Context(), FALSE);
  if (ms == kNoLimit) return g_main_context_iteration(Context(), TRUE);
  Deadline deadline(ms);
  g_main_context_iteration(Context(), TRUE);
  return !deadline.Fired();
}

void LRunLoop::RunPending() {
  if (!IsMainThread()) return;
  LMainThreadQueue::Get().EndHold();
  // Bounded: a descriptor that stays ready would otherwise keep this going for ever.
  for (int pass = 0; pass < 1000 && g_main_context_iteration(Context(), FALSE); ++pass) {
  }
}

// ---- timers

struct LRunLoopTimer::Source {
  GSource base;
  struct State {
    std::mutex lock;
    Callback callback;
    void* context;
    uint32_t intervalMs = 0;
    bool firing = false;
    bool deferred = false;  // came due while its callback was still running
  } * state;

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    State& s = *reinterpret_cast<Source*>(source)->state;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      int64_t due = g_source_get_ready_time(source);
      int64_t now = g_get_monotonic_time();
      if (due < 0 || due > now) return G_SOURCE_CONTINUE;  // moved or cancelled meanwhile
      if (s.firing) {
        s.deferred = true;
        g_source_set_ready_time(source, -1);
        return G_SOURCE_CONTINUE;
      }
      g_source_set_ready_time(source, s.intervalMs ? now + int64_t(s.intervalMs) * 1000 : -1);
      s.firing = true;
    }
    s.callback(s.context);
    std::lock_guard<std::mutex> guard(s.lock);
    s.firing = false;
    if (s.deferred) {
      s.deferred = false;
      g_source_set_ready_time(source, 0);
    }
    return G_SOURCE_CONTINUE;
  }

  static void Finalize(GSource* source) { delete reinterpret_cast<Source*>(source)->state; }
};

LRunLoopTimer::LRunLoopTimer(Callback callback, void* context) {
  static GSourceFuncs funcs = {nullptr,          nullptr, Source::Dispatch,
                               Source::Finalize, nullptr, nullptr};
  GSource* gsource = g_source_new(&funcs, sizeof(Source));
  source = reinterpret_cast<Source*>(gsource);
  source->state = new Source::State;
  source->state->callback = callback;
  source->state->context = context;
  g_source_set_can_recurse(gsource, TRUE);
  g_source_set_name(gsource, "timer");
  g_source_attach(gsource, Context());
}

LRunLoopTimer::~LRunLoopTimer() {
  GSource* gsource = &source->base;
  g_source_destroy(gsource);
  g_source_unref(gsource);
}

void LRunLoopTimer::Schedule(uint32_t delayMs, uint32_t intervalMs) {
  std::lock_guard<std::mutex> guard(source->state->lock);
  // A firing held back while the callback ran is replaced by this one.
  source->state->deferred = false;
  source->state->intervalMs = intervalMs;
  g_source_set_ready_time(&source->base, g_get_monotonic_time() + int64_t(delayMs) * 1000);
}

void LRunLoopTimer::Cancel() {
  std::lock_guard<std::mutex> guard(source->state->lock);
  source->state->deferred = false;
  g_source_set_ready_time(&source->base, -1);
}

bool LRunLoopTimer::IsScheduled() const {
  std::lock_guard<std::mutex> guard(source->state->lock);
  return g_source_get_ready_time(&source->base) >= 0 || source->state->deferred;
}

// ---- descriptor watches

struct LRunLoopFdWatch::Source {
  GSource base;
  gpointer tag;
  Callback callback;
  void* context;
  int fd;
  std::atomic<short> ready;

  // Every pass starts with nothing seen, so that a report never outlives its pass.
  static gboolean Prepare(GSource* gsource, gint* timeout) {
    reinterpret_cast<Source*>(gsource)->ready.store(0);
    *timeout = -1;
    return FALSE;
  }

  static gboolean Dispatch(GSource* gsource, GSourceFunc, gpointer) {
    auto* source = reinterpret_cast<Source*>(gsource);
    short revents = short(g_source_query_unix_fd(gsource, source->tag));
    source->ready.store(revents);
    if (source->callback && revents) source->callback(source->context, source->fd, revents);
    return G_SOURCE_CONTINUE;
  }
};

LRunLoopFdWatch::LRunLoopFdWatch(int fd, short events, Callback callback, void* context) {
  static GSourceFuncs funcs = {Source::Prepare, nullptr, Source::Dispatch,
                               nullptr,         nullptr, nullptr};
  GSource* gsource = g_source_new(&funcs, sizeof(Source));
  source = reinterpret_cast<Source*>(gsource);
  source->callback = callback;
  source->context = context;
  source->fd = fd;
  new (&source->ready) std::atomic<short>(0);
  source->tag = g_source_add_unix_fd(gsource, fd, GIOCondition(events));
  g_source_set_can_recurse(gsource, TRUE);
  g_source_attach(gsource, Context());
}

LRunLoopFdWatch::~LRunLoopFdWatch() {
  GSource* gsource = &source->base;
  g_source_destroy(gsource);
  g_source_unref(gsource);
}

short LRunLoopFdWatch::GetReadyEvents() const { return source->ready.load(); }
