// What the program asks of the operating system and of its own installation: the system version
// (one fixed compatibility version, so every "newer system" branch is the one taken), where the
// program and its resources are, its version, the processor's and graphics adapters' names.
#pragma once

#include <cstdint>
#include <string>

template <typename T>
class LStringListTemplate;
template <>
class LStringListTemplate<char>;

void GetSystemVersionParts(uint8_t* major, uint8_t* minor, uint8_t* patch);
void GetSystemVersion(uint8_t* major, uint8_t* minor);
// True when the system is later than the last version the program supports (14.6).
bool IsSystemBeyondSupportedVersion();
const char* GetLastSupportedSystemVersionText();  // "14.6"

// The installed program. An installation keeps its executable in <prefix>/bin and its resources
// in <prefix>/share/quorvanta/resources; a program started from the build tree uses the source
// tree's resources/ folder.
struct LAppBundle {
  std::string path;  // <prefix>: the folder above the executable's folder
  std::string executablePath;
  std::string resourcePath;  // the folder that holds resources/; empty when none was found
  std::string version;       // "major.minor.patch"
};
// Found once (safely from any thread) and kept for the life of the process.
const LAppBundle* GetAppBundle();

std::string GetBundleResourcesPath();
// resourcePath joined with "resources": the folder of the program's own resource files; empty
// when none was found.
std::string GetAppResourcesFolder();
std::string GetBundleFolder();
// True when the path's extension is exactly ".app".
bool IsAppBundlePath(const char* path);
// The first entry of "<bundle>/Contents/MacOS", joined to that folder; empty when there is none.
std::string GetBundleExecutablePath(const char* bundlePath);
// Reads the bundle's version text as major and minor numbers; false when it has none.
bool GetBundleVersion(const LAppBundle* bundle, int* major, int* minor);
// "V 12.49" (a leading "V" word is skipped) gives 12 and 49, "3.1" 3 and 1, "5" 5 and 0; false
// for an empty text.
bool ParseBundleVersion(const char* text, int* major, int* minor);

// The processor's model name (260 bytes); empty when it cannot be read.
void GetCPUBrandString(char* out);
// Empties the list and adds the name of every display adapter.
void GetGPUNames(LStringListTemplate<char>* list);

// Nothing stops a program here from observing other applications' input: always trusted.
bool CheckAccessibilityTrusted();
bool PromptAccessibilityTrust();
// There is no such settings page here: false.
bool OpenSecurityPrivacyPreferences();
