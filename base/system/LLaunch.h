// Showing files in the desktop's file manager, opening web addresses and documents in their
// default applications, starting other programs, and finding a running program by its path.
//
// Every outside program (the file manager's D-Bus interface through gdbus, xdg-open, gio) is
// started with an argument vector, never through a shell. Paths go to them as fully
// percent-encoded file URLs, so no name can be read as an option or as shell syntax.
#pragma once

#include <cstdint>
#include <string>

class LProgressHandler;
template <typename T>
class LStringLongTemplate;
template <>
class LStringLongTemplate<char>;

// Names the environment variable that, when set, replaces the search of PATH for the desktop
// tools (xdg-open, gio, gdbus, systemctl) by a look in that one folder. Tests use it to see the
// exact arguments; nothing else should set it.
constexpr const char* kTestToolFolderVariable = "QV_TEST_TOOL_FOLDER";

// The tool's path, empty when it is not there.
std::string FindDesktopTool(const char* name);

// "file://" and the absolute path with every byte other than letters, digits, "-._~" and "/"
// percent-encoded. A relative path is taken from the current folder. False when the path is
// empty or memory ran out.
bool MakeFileUrl(LStringLongTemplate<char>& url, const char* path);
// The text as a URL: bytes that cannot stand in one (blanks, controls, non-ASCII and
// "\"<>\\^`{|}") are percent-encoded, everything else kept. False for an empty text.
bool URLFromString(LStringLongTemplate<char>& url, const char* text);

// Shows the item in a file-manager window: a folder is shown with its first file selected (so it
// opens showing its content); a file, an empty folder or a folder of folders is itself selected.
// Through the file manager's D-Bus interface when a session bus answers, else the folder holding
// the item is opened in its default application. False when the item does not exist or no tool
// could be started.
bool RevealInFinder(const char* path);
inline bool ShowInFinder(const char* path) { return RevealInFinder(path); }
inline bool ShowInFinderTwin(const char* path) { return RevealInFinder(path); }
// Selects together every name of the list that exists in the folder; when none does, reveals the
// folder.
bool RevealItemsInFinder(const char* folder, const char* const* names, int count);

// Opens a web address, a mail address, a file URL or a path in its default application. A text
// beginning with "file://" or "/" is a file; a text without "://" (other than "mailto:...") is
// taken as "http://" and the text. Only http, https, mailto and file URLs are opened: any other
// scheme is refused. False when nothing was started.
bool OpenUrl(const char* text);

// Starts the program at applicationPath with the blank-separated arguments of commandLine
// (double quotes group, a backslash keeps a blank) and does not wait for it to end; it is reaped
// when it does. Status line 0 shows "Launching %s" with the program's title. 0 started,
// 1 the handler was cancelled before the start, 2 the program could not be started. Each launch
// is a new process, so newInstance changes nothing here.
int LaunchApplication(LProgressHandler* handler, const char* applicationPath,
                      const char* commandLine, bool newInstance);

// The lowest process id whose executable is exactly the path; false (and 0) when none is, or the
// handler is cancelled at the start.
bool FindProcessByBundlePath(LProgressHandler* handler, int* processId, const char* path);
