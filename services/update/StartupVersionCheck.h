// The version check made at start-up: only for an old build, a system the program has not yet
// been found current on, or after a crash; it may end the start when the user goes for the new
// version. No server named means no information, and the start goes on without a window.
#pragma once

#include <ctime>
#include <functional>
#include <string>

struct QVVersionInfo;

// The running system's version (major x 100 + minor) as the checks compare it.
constexpr int kCompatibilitySystemVersion = 1406;

// The release date (local midnight) of a system version; 0 for 14.7 and later (none known).
time_t GetSystemReleaseDate(int systemVersion);
// The day this file was compiled, local midnight.
time_t GetProgramBuildDate();

// What the check needs of the world; tests replace it.
struct LStartupVersionCheckWorld {
  time_t now = 0;
  int systemVersion = kCompatibilitySystemVersion;
  time_t buildDate = 0;
  const char* ownVersion = "";
  // Runs the download (with its progress window): 0, 1 cancelled, 2 no information.
  std::function<int(QVVersionInfo*)> download;
  // A question (title, text, positive label, negative label) → the positive answer.
  std::function<bool(const char*, const char*, const char*, const char*)> ask;
  std::function<void(const char*)> openPage;
};
// The program's clock, version, build date, progress window, message boxes and browser.
LStartupVersionCheckWorld ProgramStartupVersionCheckWorld(const char* ownVersion);

// The known newer version ("Settings"/"NewerVersion") or a fresh download; 0 with online set,
// 1 cancelled, 2 no information. online is empty when there is none.
int GetOnlineVersion(const LStartupVersionCheckWorld& world, std::string* online);

// True when the start may go on, false when the program is to quit.
bool CheckVersionAtStartup(bool osCheckRequested, const LStartupVersionCheckWorld& world);
