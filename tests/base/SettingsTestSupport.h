// A fresh home for each settings test, and a way to run the same
// work in several processes at once.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "FreshHome.h"
#include "TestSupport.h"
#include "base/settings/LMD5.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LPropertyList.h"

namespace qvtest {

// A fresh home for each test: its configuration and data folders are config and data, made by
// the store when it writes.
class SettingsTest : public ::testing::Test {
 protected:
  std::string PreferencesFile() const { return config + "/com.ostrelsoftware.quorvanta.plist"; }

  FreshHome dir{FreshHome::kLeftToTheProgram};
  const std::string config = dir.config(), data = dir.data();
};

// Runs work(i) in `count` child processes started together; true when every child exited 0.
inline bool RunInProcesses(int count, const std::function<bool(int)>& work) {
  int gate[2];
  if (pipe(gate) != 0) return false;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char byte;
      // Every child starts when the gate closes, so their work overlaps.
      while (read(gate[0], &byte, 1) > 0) {
      }
      _exit(work(i) ? 0 : 1);
    }
    if (pid < 0) break;
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  bool ok = children.size() == size_t(count);
  for (pid_t pid : children) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// The values stored under the sections named, in the order the settings file holds them, one
// "section/key=value" line each.
inline std::string StoredInFileOrder(const std::vector<std::string>& sections) {
  std::string lines;
  ReadPreferencesWith(kPreferencesDomain, [&](const LPlistValue& d) {
    for (uint64_t i = 0; i < d.entries.size; ++i) {
      const std::string key = d.entries[i].key.CStr();
      for (const std::string& section : sections) {
        if (key.rfind(section + "/", 0) == 0) {
          lines += key + "=" + d.entries[i].value->text.CStr() + "\n";
          break;
        }
      }
    }
  });
  return lines;
}

inline std::string Md5Hex(const std::string& text) {
  char hex[33];
  MD5Hex(text.data(), uint32_t(text.size()), hex);
  return hex;
}

}  // namespace qvtest
