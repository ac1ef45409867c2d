// Fixture pictures that an independent tool draws from nothing (ImageMagick's plasma, gradients),
// drawn once for the build folder and copied for each test after: a 1600 x 1200 plasma cost over
// a second of a core, and most window tests of the program drew theirs anew. Only inputs come
// from here; the tests' checks of outputs run their tools every time.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace qvtest {

// Runs the command (the tool, its arguments, the output path last), which must read no file,
// unless the same command made a file of the same name before in this build folder; the output
// is a copy of that file then. False when the tool failed or the copy could not be written.
inline bool RunToolOnce(const std::vector<std::string>& command) {
  if (command.size() < 2) return false;
  const std::string& output = command.back();
  const std::string name = output.substr(output.find_last_of('/') + 1);
  // FNV-1a over the command and the output's name (which also tells the tool the format): two
  // files of a test drawn alike stay two drawings.
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&](const std::string& text) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ 0xFF) * 1099511628211ull;
  };
  for (size_t i = 0; i + 1 < command.size(); ++i) mix(command[i]);
  mix(name);
  const std::string folder = std::string(BuildFolder()) + "/test-fixtures";
  mkdir(folder.c_str(), 0755);
  char key[17];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
  const std::string made = folder + "/" + key + "-" + name;
  struct stat st {};
  if (stat(made.c_str(), &st) != 0) {
    // Drawn under a name of this process's own and renamed whole: tests side by side may draw
    // the same file at once, and none may copy a half-written one.
    static std::atomic<int> counter{0};
    const std::string drawing = folder + "/." + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name;
    std::vector<std::string> args = command;
    args.back() = drawing;
    if (RunTool(args).exitCode != 0 || rename(drawing.c_str(), made.c_str()) != 0) {
      unlink(drawing.c_str());
      return false;
    }
  }
  const std::string bytes = ReadFile(made);
  return !bytes.empty() && WriteFile(output, bytes);
}

}  // namespace qvtest
