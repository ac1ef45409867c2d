// Starting the program when the user logs in, through a systemd user unit: the unit file in the
// user's unit folder ($XDG_CONFIG_HOME/systemd/user), enabled and disabled with
// "systemctl --user". Where systemctl is missing or no user manager runs, the feature is not
// available: nothing is written and the answers are false.
//
// Also the splitter of a command line into its program and the rest.
#pragma once

#include <string>

template <typename T>
class LStringLongTemplate;
template <>
class LStringLongTemplate<char>;

constexpr const char* kLaunchAgentUnitName = "com.ostrelsoftware.quorvanta.service";

// True when systemctl is there and the user's service manager answers it.
bool IsLaunchAtLoginAvailable();

// The unit's folder and file; false (and empty) when the home folder is unknown.
bool GetLaunchAgentFolder(std::string& out);
bool GetLaunchAgentPath(std::string& out);
// The program as it was started (argument 0, made absolute), else the running executable.
std::string GetLaunchProgramPath();

// The unit's text for the program. False for a path that a unit cannot hold (empty, relative,
// control characters, quotes or backslashes, ill-formed UTF-8) or when memory ran out.
bool BuildLaunchAgentUnit(LStringLongTemplate<char>& text, const char* programPath);
// Writes the unit file (mode 0644), creating its folder (0700) when missing; false when the path
// cannot be written or the unit not built.
bool WriteLaunchAgentUnit(const char* folder, const char* filePath, const char* programPath);
// True when the file holds exactly the unit that would be written for the program now.
bool IsLaunchAgentCurrent(const char* filePath, const char* programPath);

// Deletes the "Settings"/"DisableLaunchAtLogin" record, writes the unit and enables it. False
// when the feature is not available or enabling failed.
bool EnableLaunchAtLogin();
// False without a unit file or where the feature is not available; otherwise true when the unit
// is enabled and current. A unit that is there but not enabled is removed (DisableLaunchAtLogin).
bool IsLaunchAtLoginEnabled();
// Disables the unit (when the manager answers) and deletes its file; when the file was deleted,
// records "1" under "Settings"/"DisableLaunchAtLogin" and returns true.
bool DisableLaunchAtLogin();

// The first part of a command line (a double-quoted text without its quotes, else the text up to
// the first blank, whole) and the rest after the character that ended it, unchanged. False for
// an empty command line or one that is only a double quote.
bool SplitCommandLine(std::string& first, LStringLongTemplate<char>& rest, const char* commandLine);
