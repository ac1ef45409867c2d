// A process-wide table naming threads with short tags (at most 64 threads, tags of up to four
// characters), for crash reports and debugging. A full table takes nothing more.
#pragma once

#include <string>

constexpr int kThreadTagSlots = 64;

// Adds the calling thread with the tag, or without one with its number modulo 10000 as four
// digits. A thread already listed keeps its entry and takes the new tag. False when the table is
// full.
bool RegisterThreadTag(const char* tag = nullptr);
// Replaces the calling thread's tag; false when it is not listed.
bool SetThreadTag(const char* tag);
// The calling thread's tag, empty when it is not listed.
std::string GetThreadTag();
// Frees the calling thread's entry (a thread about to end).
void UnregisterThreadTag();
