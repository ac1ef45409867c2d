#include "base/threads/LProgressHandler.h"

#include <errno.h>
#include <poll.h>
#include <time.h>

#include <cstdarg>

#include "base/strings/LFormat.h"

namespace {

constexpr uint64_t kReportBufferSize = 8192;

// Formats into an 8192-byte buffer, cutting the text at 8191 bytes.
void FormatReport(char (&buffer)[kReportBufferSize], const char* format, va_list args) {
  LFormatSink sink = {buffer, 0, kReportBufferSize - 1};
  FormatIntoSinkV(sink, format, args);
  buffer[sink.position] = 0;
}

}  // namespace

int LProgressHandler::SleepInfinite() { return Sleep(kWaitInfinite); }

int LProgressHandler::WaitForSignalInfinite(const LSignalObject& signal) {
  return WaitForSignal(signal, kWaitInfinite);
}

int LProgressHandler::WaitForMultipleInfinite(LSignalSet* set) {
  return WaitForMultiple(set, kWaitInfinite);
}

void LProgressHandler::ShowMessage(const char*) {}
void LProgressHandler::SetStatusText(const char*, int) {}
void LProgressHandler::SetProgress(double) {}
void LProgressHandler::BeginIndeterminateProgress() {}
void LProgressHandler::EndIndeterminateProgress() {}

void LProgressHandler::ShowMessageFormatted(const char* format, ...) {
  char text[kReportBufferSize];
  va_list args;
  va_start(args, format);
  FormatReport(text, format, args);
  va_end(args);
  ShowMessage(text);
}

void LProgressHandler::SetStatusTextFormatted(int line, const char* format, ...) {
  char text[kReportBufferSize];
  va_list args;
  va_start(args, format);
  FormatReport(text, format, args);
  va_end(args);
  SetStatusText(text, line);
}

bool LDefaultProgressHandler::IsCancelled() { return false; }

int LDefaultProgressHandler::Sleep(uint32_t ms) {
  timespec wait = {time_t(ms / 1000), long(ms % 1000) * 1000000};
  timespec left;
  while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
  return 0;
}

int LDefaultProgressHandler::WaitForSignal(const LSignalObject& signal, uint32_t ms) {
  // A signal without a pipe can never be set: fail rather than wait for nothing.
  if (signal.ReadFd() < 0) return 2;
  pollfd fd = {signal.ReadFd(), POLLIN, 0};
  return PollReadable(&fd, 1, ms) > 0 ? 0 : 2;
}

int LDefaultProgressHandler::WaitForMultiple(LSignalSet* set, uint32_t ms) {
  return set && set->Wait(ms) > 0 ? 0 : 2;
}

bool LProgressForwarder::IsCancelled() { return target->IsCancelled(); }
int LProgressForwarder::Sleep(uint32_t ms) { return target->Sleep(ms); }
int LProgressForwarder::WaitForSignal(const LSignalObject& signal, uint32_t ms) {
  return target->WaitForSignal(signal, ms);
}
int LProgressForwarder::WaitForMultiple(LSignalSet* set, uint32_t ms) {
  return target->WaitForMultiple(set, ms);
}
int LProgressForwarder::SleepInfinite() { return target->SleepInfinite(); }
int LProgressForwarder::WaitForSignalInfinite(const LSignalObject& signal) {
  return target->WaitForSignalInfinite(signal);
}
int LProgressForwarder::WaitForMultipleInfinite(LSignalSet* set) {
  return target->WaitForMultipleInfinite(set);
}
void LProgressForwarder::ShowMessage(const char* text) { target->ShowMessage(text); }

void LProgressRange::SetStatusText(const char* text, int line) {
  target->SetStatusText(text, line + 1);
}

void LProgressRange::SetProgress(double fraction) { target->SetProgress(fraction * scale + start); }

void LProgressRangeSameLine::SetStatusText(const char* text, int line) {
  target->SetStatusText(text, line);
}
