// Stand-ins for the desktop tools (xdg-open, gio, gdbus, systemctl) that record the argument
// vector of every call, so tests see exactly what would reach the real programs. They live in a
// folder that QV_TEST_TOOL_FOLDER names; a stub's exit code is its "rc.<first argument after
// --user, or first argument>" file, 0 without one.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/system/LLaunch.h"
#include "tests/support/TestSupport.h"

namespace qvtest {

class ToolStubs {
 public:
  explicit ToolStubs(const std::string& folder) : folder_(folder) {
    mkdir(folder_.c_str(), 0700);
    setenv(kTestToolFolderVariable, folder_.c_str(), 1);
  }
  ~ToolStubs() { unsetenv(kTestToolFolderVariable); }
  ToolStubs(const ToolStubs&) = delete;
  ToolStubs& operator=(const ToolStubs&) = delete;

  // Each argument is followed by 0x1F, each call by 0x1E; the first field is the tool's name.
  void Add(const std::string& name) const {
    const std::string script =
        "#!/bin/sh\n"
        "d=\"${0%/*}\"\n"
        "{ printf '%s\\037' \"${0##*/}\"; for a in \"$@\"; do printf '%s\\037' \"$a\"; done; "
        "printf '\\036'; } >> \"$d/calls.log\"\n"
        "v=\"$1\"; [ \"$v\" = --user ] && v=\"$2\"\n"
        "[ -f \"$d/rc.$v\" ] && exit \"$(cat \"$d/rc.$v\")\"\n"
        "exit 0\n";
    const std::string path = folder_ + "/" + name;
    WriteFile(path, script);
    chmod(path.c_str(), 0755);
  }
  void SetExitCode(const std::string& verb, int code) const {
    WriteFile(folder_ + "/rc." + verb, std::to_string(code));
  }

  using Call = std::vector<std::string>;
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    Call current;
    std::string field;
    for (char c : ReadFile(folder_ + "/calls.log")) {
      if (c == '\037') {
        current.push_back(field);
        field.clear();
      } else if (c == '\036') {
        calls.push_back(current);
        current.clear();
      } else {
        field += c;
      }
    }
    return calls;
  }
  // Tools that are not waited for record their call a little later.
  std::vector<Call> WaitForCalls(size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Call> calls = Calls();
    while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      calls = Calls();
    }
    return calls;
  }
  void ClearCalls() const { unlink((folder_ + "/calls.log").c_str()); }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace qvtest
