/*
 * Carries a worker's reports to a display handler as queued notifications with codes 0 to 5. The
 * reporting methods post to notifyTarget, and OnQueuedNotify turns each code back into the
 * matching call on display. A message travels inside its notification, while a status text stays
 * in a buffer under statusLock and its code only tells which line to read.
 */
#include "base/threads/LThreadNotifyInterface.h"

#include <cmath>
#include <cstring>

#include "base/strings/LString.h"

LThreadNotifyInterface::LThreadNotifyInterface()
    : LThread("LThreadNotifyInterface"), display(&idleDisplay), notifyTarget(this) {
  statusText0[0] = 0;
  statusText1[0] = 0;
}

LThreadNotifyInterface::~LThreadNotifyInterface() { DestroyNotify(); }

void LThreadNotifyInterface::ShowMessage(const char* text) {
  if (!text) text = "";
  PostBytes(notifyTarget, 0, text, std::strlen(text) + 1);
}

void LThreadNotifyInterface::SetStatusText(const char* text, int line) {
  if (line != 0 && line != 1) return;
  // The text is stored before the code is posted, so the delivery finds this text or a newer one.
  statusLock.Lock();
  CopyStringBounded(line == 0 ? statusText0 : statusText1, 260, text ? text : "");
  statusLock.Unlock();
  PostCode(notifyTarget, line == 0 ? 1 : 2);
}

uint64_t LThreadNotifyInterface::ProgressPercent(double fraction) {
  // A hair over: 0.57 is 56.99999999999999 a hundred times.
  const double percent = std::floor(fraction * 100.0 + 1e-9);
  // NaN fails both comparisons and gives 0, as does a figure too large for uint64_t, whose
  // conversion would be undefined.
  return percent >= 0.0 && percent < 1.8e19 ? uint64_t(percent) : 0;
}

void LThreadNotifyInterface::SetProgressPercent(uint64_t percent) {
  PostCodeValue(notifyTarget, 3, percent);
}

void LThreadNotifyInterface::SetProgress(double fraction) {
  SetProgressPercent(ProgressPercent(fraction));
}

void LThreadNotifyInterface::BeginIndeterminateProgress() { PostCode(notifyTarget, 4); }

void LThreadNotifyInterface::EndIndeterminateProgress() { PostCode(notifyTarget, 5); }

void LThreadNotifyInterface::OnQueuedNotify(uint32_t code, const void* bytes,
                                            uint64_t lengthOrValue) {
  switch (code) {
    case 0:
      if (bytes) display->ShowMessage(static_cast<const char*>(bytes));
      break;
    case 1:
    case 2: {
      char text[260];
      // Copied under the lock and shown after it, so a slow display does not hold up a worker
      // setting the next text.
      statusLock.Lock();
      std::memcpy(text, code == 1 ? statusText0 : statusText1, sizeof text);
      statusLock.Unlock();
      display->SetStatusText(text, code == 1 ? 0 : 1);
      break;
    }
    case 3:
      display->SetProgress(double(lengthOrValue) * 0.01);
      break;
    case 4:
      display->BeginIndeterminateProgress();
      break;
    case 5:
      display->EndIndeterminateProgress();
      break;
    default:
      break;
  }
}
