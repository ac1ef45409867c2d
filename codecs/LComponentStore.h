// Components: the codec libraries and tools that the program does not link but finds at run
// time. A component is looked for first in the per-user Components folder (the application-data
// folder's "Components", one entry per component name) and then among the system's libraries
// and programs under its Debian file names. A missing component can be fetched over HTTPS from
// the component server named in the settings (there is none by default); a fetched archive is
// installed only once its SHA-256 matches the manifest served beside it and the publisher's
// signature of that digest checks out against the key the program carries. Installing is
// serialised across threads and processes by LComponentInstallLock.
#pragma once

#include <cstdint>
#include <string>

#include "base/system/LSharedLibrary.h"

class LProgressHandler;

// Settings section "Components": "Server" and "MirrorServer" hold base URLs
// ("https://host/path"); an empty value, or one of another scheme, means that server is not there.
constexpr char kComponentSettingsSection[] = "Components";
constexpr char kComponentServerKey[] = "Server";
constexpr char kComponentMirrorKey[] = "MirrorServer";
// The shared settings section that records the installed version of each component.
constexpr char kComponentVersionsSection[] = "ComponentVersions";

// The components image formats may need, by the index the format registry gives them.
constexpr int32_t kFormatComponentCount = 9;
// Entry 0..8 ("djvudec2", "libheif", "openexr2", "libpgf4x64", "libraw", "libtiff5x64",
// "macwebp4x64", "libavif", "gpr"); null outside.
const char* GetFormatComponentName(int32_t index);

// Component names are 1 to 64 letters, digits, '.', '_' and '-', starting with a letter or digit:
// they become file names and URL parts as they are.
bool IsValidComponentName(const char* name);

// The Components folder and its "shared" folder, created when missing (0755). False when the
// folder does not exist afterwards.
bool GetComponentsFolder(std::string& out);
bool GetSharedComponentsFolder(std::string& out);

// Whether the component is present, and in outPath the path its user loads: the
// main library or program in the user's copy (Components/<name>/<file>) when every file of the
// component is there, else in the system's folders when every file is there; a name the program
// knows no files for is the single file Components/<name>. When the answer is no, outPath holds
// the path where the user's copy would be. Never downloads.
bool IsComponentAvailable(const char* name, std::string& outPath);
// The path of one file of a component from wherever IsComponentAvailable finds the component
// (a library's soname or a program's name); false when that file is not there.
bool FindComponentFile(const char* name, const char* fileName, std::string& outPath);

// IsComponentAvailable, installing the component first when it is missing (under the install
// lock, looking again once the lock is held). True when it is present at the end.
bool EnsureComponentAvailable(LProgressHandler* progress, const char* name, std::string& outPath);
// 0 installed or already present, 1 cancelled, 2 failed. Status line 0 "Download
// install-on-demand", line 1 the name; a failure shows "Error downloading component %s".
int DownloadAndInstallComponent(LProgressHandler* progress, const char* name);
// Compares the recorded version (1.0 for a present component without a record, 0.0 for a missing
// one) with the server's (1.0 when it cannot be read) and installs the server's copy when that is
// newer. True only when this call installed a copy that reaches the server's version.
bool CheckComponentUpdate(LProgressHandler* progress, const char* name);
// Whether the format can be handled as far as components go (true for formats that need none,
// false for ids outside 0..54). A present component is checked against the server once per
// process; a missing one is fetched on every request.
bool EnsureFormatComponent(int32_t formatId, LProgressHandler* progress, std::string& outPath);
// The folder Components/shared/<name>; when missing, installed from the copy shipped with the
// program ("components/shared/<name>.zip" or the folder "components/shared/<name>" in the
// shipped resources) or else fetched (archive of the folder's contents, verified). True when it
// exists at the end.
bool GetSharedComponent(LProgressHandler* progress, const char* name, std::string& outPath);
// The file <Shared folder>/<fileName> (GetSharedFolder), installed from "shared/<fileName>" of
// the shipped resources when missing; false (outPath still named) when it is in neither place.
bool EnsureSharedFolderFile(const char* fileName, std::string& outPath);

// The folder whose "components" and "shared" folders hold what the program ships: the program's
// resources folder, unless another was set (an empty name: nothing is shipped; null: back to the
// resources folder). Tests and relocated installations set it.
void SetShippedResourcesFolder(const char* folder);
std::string GetShippedResourcesFolder();

// Start-up, in this order: installs the components shipped in the resources' "components"
// folder that are not present yet (a zip archive "<name>i.zip" or "<name>a.zip", a folder or a
// file), then removes what interrupted installs left behind and gives the Components tree its
// modes (folders and programs 0755, other files 0644).
void InstallShippedComponents();
void InstallShippedComponentsFrom(const char* folder);
void FixComponentPermissions();

// Unpacks the archive (checked, through a stage) and puts its item "<name>" in place of the
// installed one, which stays when anything fails; the archive is deleted when asked. 0 or 2.
int InstallComponentArchive(const char* name, const char* archivePath, bool deleteArchive);
// Fetches the server's version and records it ("%.2f") in the shared settings; nothing is
// recorded when the fetch fails.
void RecordComponentVersion(const char* name);
// The number after "version=" in the server's "versions/components/<name>_linux.txt": 0, 1
// cancelled, 2 (no server, no such text).
int FetchComponentVersion(LProgressHandler* progress, const char* name, double* outVersion);

// SHA-256 of a file's contents; false when it cannot be read.
bool ComputeFileSha256(const char* path, uint8_t digest[32]);
// Downloads an https url into path only when its SHA-256 matches the manifest at url + ".sha256"
// (64 hexadecimal digits, optionally followed by blanks, an optional '*' and the file's name,
// which must then be the last part of url) and url + ".sig" holds the publisher's Ed25519
// signature of those 32 digest bytes (128 hexadecimal digits). Other schemes are refused. Nothing
// is left at path unless the result is 0. 0, 1, 2.
[[nodiscard]] int DownloadVerifiedFile(LProgressHandler* progress, const char* url,
                                       const char* path);
// The Ed25519 public key (32 bytes) that signatures are checked against; null restores the
// publisher's key the program carries. Tests and private component servers set their own.
void SetComponentSigningKey(const uint8_t* publicKey);

// The install lock: one process-wide recursive mutex (nested holders in one thread are fine)
// and an exclusive flock on a private file of the application-data folder, which the kernel
// releases when a holder dies. The wait ends early when the handler is cancelled or waitMs pass;
// the lock is then not held.
class LComponentInstallLock {
 public:
  explicit LComponentInstallLock(LProgressHandler* progress = nullptr,
                                 uint32_t waitMs = 0xFFFFFFFFu);
  ~LComponentInstallLock();
  LComponentInstallLock(const LComponentInstallLock&) = delete;
  LComponentInstallLock& operator=(const LComponentInstallLock&) = delete;

  bool IsHeld() const { return held; }

 private:
  bool held = false;
};

// A component's library opened at run time, with its entry points; closed when the object goes.
// The base of the component bindings.
class LComponentLibrary : public LSharedLibrary {
 public:
  // EnsureComponentAvailable (silent when progress is null), then Open of the component's path.
  bool OpenComponent(LProgressHandler* progress, const char* name);
};
