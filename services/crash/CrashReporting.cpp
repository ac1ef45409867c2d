/*
 * Carries a crash from the report on disk to the user and the server. RunCrashHandlerProcess polls
 * for a fresh report, asks, and on a yes goes to SendCrashReportWith, which searches again, opens
 * the bug-report page and then uploads. The search reads report headers under a shared lock and
 * accepts nothing but the newest. Empty strings carry the decisions between the steps: without an
 * upload address or an upload name, the page opens but nothing is uploaded. The report stays on
 * disk until the server has answered with success.
 */
#include "services/crash/CrashReporting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "base/files/LStandardFolders.h"
#include "base/network/LHttpClient.h"
#include "base/network/LUrl.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "services/common/ServiceServer.h"
#include "services/crash/CrashReports.h"

namespace {

constexpr char kBugReportPage[] = "https://www.ostrelsoftware.example/software/bug.html";
constexpr char kHeading[] = "Abnormal Termination Detected";
constexpr size_t kMaxCandidates = 1000;
constexpr int kLockWaitMs = 1000;
constexpr int kUploadMs = 60000;
constexpr size_t kMaxDataChars = 8192;

// The limit counts encoded characters, so a text full of escapes keeps only about a third as many
// of its own bytes.
std::string Encode(const std::string& text, size_t limit = kMaxDataChars) {
  std::string result = UrlEncoded(text);
  if (result.size() > limit) {
    result.resize(limit);
    // A cut escape would be read as another character.
    const size_t percent = result.rfind('%');
    // With limit 4, "ab%20" is first cut to "ab%2"; the percent sign at 2 would need 5 characters,
    // so "ab" is left.
    if (percent != std::string::npos && percent + 3 > result.size()) result.resize(percent);
  }
  return result;
}

// A shared lock on the open file within kLockWaitMs.
bool LockShared(int fd) {
  for (int waited = 0;; waited += 20) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
    // The lock is tried before the time is checked, so a lock held throughout costs 51 tries and
    // 50 sleeps of 20 ms.
    if (waited >= kLockWaitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Reads the report, locked shared within kLockWaitMs.
bool ReadReportFacts(const std::string& file, const char* version, LCrashReportFacts* facts) {
  // O_NOFOLLOW makes the open fail when the name itself is a symbolic link.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  if (!LockShared(fd)) {
    close(fd);
    return false;
  }
  // From here the stream owns fd: fclose closes it and so releases the lock. Before this point
  // each failure path has to close fd itself. On failure facts is left untouched, so callers pass
  // a fresh one.
  FILE* in = fdopen(fd, "r");
  if (!in) {
    close(fd);
    return false;
  }
  char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  // readlink writes no terminating zero, hence the spare byte. If it fails, program is empty and
  // the parser's path check cannot pass.
  program[length > 0 ? length : 0] = 0;
  *facts = ParseCrashReportHeader(in, version, program);
  fclose(in);
  return true;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trimmed(line);
}

// The key must include its colon, as in "MemAvailable:". The value is in kB, so 2048000 gives
// 2000; a missing key gives 0.
long long MeminfoMegabytes(const char* key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  long long kb = 0;
  std::string unit;
  while (in >> name >> kb >> unit)
    if (name == key) return kb >> 10;
  return 0;
}

bool Question(LRunLockQuestion ask, const char* text, const char* yes, const char* no) {
  if (ask) return ask(kHeading, text, yes, no);
  return AskYesNoWithLabels(nullptr, text, kHeading, yes, no);
}

// The upload runs on the calling thread while the window shows; the window's body does nothing.
class CrashUploadWindow : public LProgressDialog {
 public:
  CrashUploadWindow() : LProgressDialog("Uploading Crash Dump File") {}
};

}  // namespace

// The checks are sticky: once a line has passed, a later line of the same name cannot undo it. The
// caller keeps ownership of the stream.
LCrashReportFacts ParseCrashReportHeader(FILE* in, const char* version, const char* program) {
  LCrashReportFacts facts;
  char line[4352];
  while (fgets(line, sizeof line, in)) {
    char* p = line;
    while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
    p[strcspn(p, "\r\n")] = 0;
    char* blank = strchr(p, ' ');
    if (!blank) continue;
    *blank = 0;
    const char* value = blank + 1;
    while (*value == ' ') ++value;
    if (!strcmp(p, "Process:")) {
      facts.process = facts.process || strstr(value, "Quorvanta");
    } else if (!strcmp(p, "Path:")) {
      facts.path = facts.path || (program[0] && !strcmp(value, program));
    } else if (!strcmp(p, "Version:")) {
      facts.version = facts.version || !strcmp(value, version);
    } else if (!strcmp(p, "Date/Time:") && !facts.time) {
      tm t{};
      if (sscanf(value, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                 &t.tm_sec) == 6 &&
          t.tm_year > 1970 && t.tm_year < 10000 && t.tm_mon >= 1 && t.tm_mon <= 12 && t.tm_mday >= 1 &&
          t.tm_mday <= 31 && t.tm_hour >= 0 && t.tm_hour < 24 && t.tm_min >= 0 && t.tm_min < 60 &&
          t.tm_sec >= 0 && t.tm_sec <= 60) {
        // The ranges are checked on calendar numbers first; timegm then wants years since 1900 and
        // months from 0, so 2024-03 becomes 124 and 2. It reads the fields as UTC, which is what
        // the report writer stores.
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        const time_t when = timegm(&t);
        // Zero stands for "no time", so only a positive result is stored, and a later "Date/Time:"
        // line may still fill it.
        if (when > 0) facts.time = when;
      }
    } else if (!strcmp(p, "Backtrace:")) {
      break;  // the header is over
    }
  }
  return facts;
}

time_t CrashReportTime(const std::string& path) {
  LCrashReportFacts facts;
  // The version can be empty because only the time is used; a report that cannot be opened or
  // locked leaves it at 0.
  ReadReportFacts(path, "", &facts);
  return facts.time;
}

bool FindNewestCrashReport(std::string* path, const char* version) {
  path->clear();
  const std::string folder = GetCrashReportFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (names.size() >= kMaxCandidates) break;
    // The prefix also keeps out reports still being written, which are named ".partial-..." until
    // they are complete. Hang reports begin with "crash-" too and are candidates.
    if (!strncmp(entry->d_name, "crash-", 6)) names.push_back(entry->d_name);
  }
  closedir(dir);
  time_t newest = 0;
  std::map<time_t, std::string> passed;
  for (const std::string& name : names) {
    const std::string file = folder + "/" + name;
    LCrashReportFacts facts;
    if (!ReadReportFacts(file, version ? version : "", &facts) || !facts.time) continue;
    // The maximum is taken before the checks. With a passing report at time 100 and a failing one
    // at 200, newest is 200, passed holds only 100, and the lookup below finds nothing.
    newest = std::max(newest, facts.time);
    if (facts.process && facts.path && facts.version) passed[facts.time] = file;
  }
  const auto found = passed.find(newest);
  if (found == passed.end()) return false;
  *path = found->second;
  return true;
}

// random must not be negative, or a minus sign would enter the name. 65535 gives "5535", and 7
// gives "0007".
std::string CrashUploadName(time_t now, int random) {
  tm t{};
  gmtime_r(&now, &t);
  char name[96];
  snprintf(name, sizeof name, "Linux_Quorvanta_%.4d-%.2d-%.2d-%.2d-%.2d-%.2d-%04d.crash", t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, random % 10000);
  return name;
}

std::string GetCrashUploadUrl() { return ServiceServerUrl(kCrashReportSettingsSection, "/minidumpupload"); }

int UploadCrashReport(LProgressHandler* handler, const std::string& path, const std::string& name) {
  const std::string url = GetCrashUploadUrl();
  if (url.empty()) return 2;
  int status = 0;
  const int result =
      HttpUploadFile(handler, url.c_str(), path.c_str(), name.c_str(), "application/octet-stream", &status, kUploadMs);
  // A transfer that was cancelled or failed returns before the unlink, as does an answer outside
  // 200 to 299, so the report is kept in those cases.
  if (result != 0) return result;
  if (status < 200 || status > 299) return 2;
  unlink(path.c_str());
  return 0;
}

std::string SystemInfoParameters() {
  const long pageSize = sysconf(_SC_PAGESIZE);
  // The cast widens before the multiplication, which could overflow a 32-bit long. 4194304 pages
  // of 4096 bytes give 16384 MB.
  const long long physical = (long long)sysconf(_SC_PHYS_PAGES) * pageSize >> 20;
  std::string cpu;
  {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
        cpu = line.substr(line.find(':') + 1);
        cpu.erase(0, cpu.find_first_not_of(' '));
        // The first processor's name stands for the machine; the count is added separately.
        break;
      }
  }
  char processors[400];
  snprintf(processors, sizeof processors, "%.300s (%d CPUs)", cpu.c_str(), int(sysconf(_SC_NPROCESSORS_CONF)));
  // Display controllers (PCI class 03) by vendor and device number.
  std::string displays;
  if (DIR* dir = opendir("/sys/bus/pci/devices")) {
    std::vector<std::string> devices;
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') devices.push_back(entry->d_name);
    closedir(dir);
    // readdir promises no order; sorting keeps the GPU numbers the same from run to run while the
    // devices stay the same.
    std::sort(devices.begin(), devices.end());
    size_t index = 0;
    for (const std::string& device : devices) {
      const std::string base = "/sys/bus/pci/devices/" + device + "/";
      if (ReadFirstLine(base + "class").rfind("0x03", 0) != 0) continue;
      displays += "GPU" + std::to_string(index++) + ":" + ReadFirstLine(base + "vendor") + ":" +
                  ReadFirstLine(base + "device");
    }
  }
  char text[1200];
  // The values go in unencoded, so callers must encode the whole text. The precision on disp and
  // the size of processors keep the result within the buffer.
  snprintf(text, sizeof text, "&memphys=%lld&cpu=%s&disp=%.600s&paybld=free", physical, processors,
           displays.c_str());
  return text;
}

std::string BuildSystemInfoParameter() { return Encode(SystemInfoParameters()); }

std::string BuildRdfParameter() {
  if (ReadSetting(CrashRecordKeys::kTime) == 0) return "";
  const std::string id = ReadSetting(CrashRecordKeys::kId), thread = ReadSetting(CrashRecordKeys::kThread);
  std::string s = "id=" + Encode(id) + "&th=" + Encode(thread) + "&cs=";
  if (s.size() > 258) s.resize(258);
  // The second encoding keeps the inner "&" and "=" inside one rdf value: an id of "a b" becomes
  // "a%20b" and then "a%2520b". The result is cut to 259 characters without splitting an escape of
  // this outer encoding.
  return Encode(s, 259);
}

std::string BuildBugReportUrl(const std::string& uploadName) {
  const std::string iid = ReadSetting(SoftwareKeys::kInstallationId);
  std::string data;
  // The dump name goes first, so the length limits below cut the machine description before they
  // reach it.
  if (!uploadName.empty()) data = "dump=" + uploadName + "&";
  const long long freePages = (long long)sysconf(_SC_AVPHYS_PAGES) * sysconf(_SC_PAGESIZE) >> 20;
  data += "memfrhp=" + std::to_string(MeminfoMegabytes("MemAvailable:")) + "&memfrlg=" + std::to_string(freePages);
  data += "&" + SystemInfoParameters();
  if (data.size() > kMaxDataChars) data.resize(kMaxDataChars);
  std::string url = std::string(kBugReportPage) + "?software=Quorvanta&version=" + Encode(GetCrashReportVersion());
  url += "&xi=AbTermOrHang-Linux&iid=" + Encode(iid);
  // data is a query string of its own; encoding it whole stops its "&" from ending the outer
  // parameter.
  url += "&data=" + Encode(data);
  url += "&rdf=" + BuildRdfParameter();
  return url;
}

void SendCrashReport(bool withDump, AKView* parent) { SendCrashReportWith(withDump, parent, nullptr); }

void SendCrashReportWith(bool withDump, AKView* parent, LProgressHandler* uploadHandler) {
  std::string report, name;
  if (withDump && FindNewestCrashReport(&report, GetCrashReportVersion())) {
    unsigned short random = 0;
    // The random part tells apart uploads named within the same second; if the system gives no
    // random bytes, the low 16 bits of the process id serve.
    if (getrandom(&random, sizeof random, 0) != sizeof random) random = uint16_t(getpid());
    name = CrashUploadName(time(nullptr), random);
  }
  // Only a report that can go somewhere is named on the page.
  if (GetCrashUploadUrl().empty()) name.clear();
  // The page opens before the upload, which blocks this thread, so the user need not wait for the
  // transfer. The upload's result is not reported; a failure leaves the report in its folder.
  OpenUrl(BuildBugReportUrl(name).c_str());
  if (name.empty()) return;
  if (uploadHandler) {
    UploadCrashReport(uploadHandler, report, name);
    return;
  }
  CrashUploadWindow window;
  window.Show(parent);
  window.SetStatusText("Uploading crash dump file", 0);
  UploadCrashReport(&window, report, name);
  window.Close();
}

int RunCrashHandlerProcess(LRunLockQuestion ask, int tries, int pauseSeconds, LProgressHandler* uploadHandler) {
  // A fault in this process must not start another one.
  SetCrashHandlerProgram(nullptr);
  // Taken once before the loop, so waiting does not move the limit for a fresh report.
  const time_t start = time(nullptr);
  bool found = false;
  for (int i = 0; i < tries && !found; ++i) {
    std::string report;
    if (FindNewestCrashReport(&report, GetCrashReportVersion())) {
      const time_t written = CrashReportTime(report);
      // With start at 1000, a report from 990 counts and one from 989 is taken for an earlier
      // crash. An unreadable time is 0 and also fails.
      found = written >= start - 10;
    }
    // There is no pause after the last try, so 12 tries 5 seconds apart wait 55 seconds at most
    // before the question.
    if (!found && i + 1 < tries) std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds));
  }
  // The question is asked even when no report turned up; found only decides whether a dump goes
  // along.
  if (Question(ask, kCrashedQuestion, "Report Bug", "No")) SendCrashReportWith(found, nullptr, uploadHandler);
  return 0;
}
