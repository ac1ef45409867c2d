// Fixture pictures that an independent tool draws from nothing (ImageMagick's plasma, gradients)
// or from documents the tests spell out (rsvg-convert's drawing of an SVG fixture), and locales
// that localedef compiles from the system's sources, made once for the build folder and used by
// every test after: a 1600 x 1200 plasma cost over a second of a core, and most window tests of
// the program drew theirs anew. Only inputs and references drawn from the tests' own fixtures
// come from here; a tool that reads an output of the program runs every time.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace qvtest {

// FNV-1a over texts, each closed by a byte no text holds.
struct FixtureKey {
  uint64_t hash = 1469598103934665603ull;
  void Mix(const std::string& text) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ 0xFF) * 1099511628211ull;
  }
  // Where the file of that key and name is kept in the build folder.
  std::string Path(const std::string& name) const {
    const std::string folder = std::string(BuildFolder()) + "/test-fixtures";
    mkdir(folder.c_str(), 0755);
    char key[17];
    snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return folder + "/" + key + "-" + name;
  }
};

// A name in the folder that is this process's own, for a file or folder made there and renamed
// whole when complete: tests side by side may make the same one at once, and none may take a
// half-made one.
inline std::string DraftPath(const std::string& folder, const std::string& name) {
  static std::atomic<int> counter{0};
  return folder + "/." + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name;
}

// Runs the command (the tool, its arguments, the output path last), which must read no file but
// those named in `inputs` (fixtures the test wrote; each also an argument of the command),
// unless the same command made a file of the same name before in this build folder from inputs
// of the same bytes; the output is a copy of that file then. False when the tool failed or the
// copy could not be written.
inline bool RunToolOnce(const std::vector<std::string>& command,
                        const std::vector<std::string>& inputs = {}) {
  if (command.size() < 2) return false;
  const std::string& output = command.back();
  const std::string name = output.substr(output.find_last_of('/') + 1);
  // FNV-1a over the command, the output's name (which also tells the tool the format) and the
  // tool's size and time (an upgraded tool draws anew): two files of a test drawn alike stay two
  // drawings. Inputs count by their bytes, not by their paths, which are fresh every run.
  FixtureKey key;
  auto mix = [&](const std::string& text) { key.Mix(text); };
  struct stat tool {};
  if (stat(command[0].c_str(), &tool) != 0) return false;
  mix(std::to_string(tool.st_size) + " " + std::to_string(tool.st_mtime));
  for (size_t i = 0; i + 1 < command.size(); ++i) {
    bool input = false;
    for (const std::string& path : inputs) input = input || path == command[i];
    if (!input) {
      mix(command[i]);
      continue;
    }
    const std::string bytes = ReadFile(command[i]);
    if (bytes.empty()) return RunTool(command).exitCode == 0;
    mix("<input>");
    mix(bytes);
  }
  mix(name);
  const std::string made = key.Path(name);
  const std::string folder = made.substr(0, made.find_last_of('/'));
  struct stat st {};
  if (stat(made.c_str(), &st) != 0) {
    const std::string drawing = DraftPath(folder, name);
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

// The office suite's PDF of a document the test spelled out, made once for the build folder (a
// start of the suite costs over ten seconds of a core): written beside the document under its
// name with ".pdf" in place of its extension. The suite runs with a profile of its own, so that
// conversions side by side never share one. The run's result; exit code 0 and no output when
// the PDF was made before.
inline ToolResult OfficePdfOnce(const std::string& document) {
  ToolResult result;
  const std::string soffice = FindTool("soffice");
  const std::string bytes = ReadFile(document);
  struct stat tool {};
  if (soffice.empty() || bytes.empty() || stat(soffice.c_str(), &tool) != 0) return result;
  const size_t slash = document.find_last_of('/');
  const std::string base = document.substr(slash + 1);
  const std::string name = base.substr(0, base.find_last_of('.')) + ".pdf";
  const std::string target = document.substr(0, slash + 1) + name;
  FixtureKey key;
  for (const std::string& text :
       {std::to_string(tool.st_size) + " " + std::to_string(tool.st_mtime), base, bytes})
    key.Mix(text);
  const std::string made = key.Path(name);
  const std::string folder = made.substr(0, made.find_last_of('/'));
  struct stat st {};
  if (stat(made.c_str(), &st) == 0) {
    result.exitCode = WriteFile(target, ReadFile(made)) ? 0 : -1;
    return result;
  }
  TempDir work;
  WriteFile(work.file(base), bytes);
  result = RunTool({soffice, "-env:UserInstallation=file://" + work.file("profile"), "--headless",
                    "--convert-to", "pdf", "--outdir", work.path(), work.file(base)});
  const std::string pdf = ReadFile(work.file(name));
  if (result.exitCode != 0 || pdf.empty()) return result;
  const std::string drawing = DraftPath(folder, name);
  if (WriteFile(drawing, pdf)) rename(drawing.c_str(), made.c_str());
  unlink(drawing.c_str());
  if (!WriteFile(target, pdf)) result.exitCode = -1;
  return result;
}

// A locale of the C library compiled by localedef from its sources (`input`, e.g. "de_DE", and
// the character map, e.g. "UTF-8"), for a system that has none installed; made once for the
// build folder, since a compile costs two and a half seconds of a core. The folder to name in
// LOCPATH, holding the locale under `name`; empty when localedef is missing or made nothing.
inline std::string LocaleFolderOnce(const std::string& input, const std::string& charmap,
                                    const std::string& name) {
  const std::string localedef = FindTool("localedef");
  struct stat tool {};
  if (localedef.empty() || stat(localedef.c_str(), &tool) != 0) return {};
  FixtureKey key;
  for (const std::string& text :
       {std::to_string(tool.st_size) + " " + std::to_string(tool.st_mtime), input, charmap, name})
    key.Mix(text);
  const std::string made = key.Path("locales");
  const auto holds = [&](const std::string& folder) {
    struct stat st {};
    return stat((folder + "/" + name + "/LC_CTYPE").c_str(), &st) == 0 && st.st_size > 0;
  };
  if (holds(made)) return made;
  // The loser of two compiles side by side takes the winner's folder.
  const std::string drawing = DraftPath(made.substr(0, made.find_last_of('/')), "locales");
  mkdir(drawing.c_str(), 0755);
  // localedef may end with status 1 for warnings about the sources; the files tell.
  RunTool({localedef, "-i", input, "-f", charmap, drawing + "/" + name});
  if (holds(drawing)) rename(drawing.c_str(), made.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(drawing, ignored);
  return holds(made) ? made : std::string();
}

}  // namespace qvtest
