// Helpers shared by the tests: scratch folders, and the independent tools that outputs are
// checked against (ImageMagick, ffmpeg, xmllint, ...).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An environment variable set for the object's life; what it held before (or its absence)
// comes back afterwards, whatever the code in between set it to.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_, before_;
  bool had_ = false;
};

// The absolute path of a Debian tool, looked up in /usr/bin and /bin only, so that stand-ins
// earlier on PATH are never taken for the real program; empty when it is not installed.
std::string FindTool(const std::string& name);

struct ToolResult {
  int exitCode = -1;        // -1 when the program could not be started or was killed
  std::string output;       // standard output
  std::string errorOutput;  // standard error
};

// Runs argv[0] (an absolute path) with the given arguments, no shell, and captures its output.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input = {});

// A path below root of at least `length` bytes made of 200-byte names, far past the 259 bytes
// paths were once cut at and well within Linux's 255 per name; nothing is created.
std::string LongPath(const std::string& root, size_t length);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

// Whether the process's mappings cover [begin, begin + length) whole and every one of them has
// asked for transparent huge pages (the "hg" of /proc/self/smaps).
bool AsksForHugePages(const void* begin, uint64_t length);

// The process's peak resident set in bytes (VmHWM), and its reset to the current resident set.
uint64_t PeakResidentBytes();
bool ResetPeakResident();

// Runs start in a forked process, where it starts a child of its own and keeps waiting for it;
// then kills that process. Whether the child it started ended (within five seconds) with it:
// false too when no child was seen. The child is ended and reaped either way.
bool ChildEndsWithItsParent(void (*start)());

// The source tree's root (for resources and fixtures); set by CTest, else the current folder.
std::string SourceDir();

// The fuzz targets' seeds come from the files the tests build: with QV_FUZZ_SEED_DIR set
// (scripts/make_fuzz_corpus.sh), the bytes become <QV_FUZZ_SEED_DIR>/<target>/<name>; without
// it nothing happens. Files over 64 KiB are not kept: seeds stay small.
void SaveFuzzSeed(const std::string& target, const std::string& name, const std::string& bytes);
template <typename Bytes>
void SaveFuzzSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
  SaveFuzzSeed(target, name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace qvtest

// Skips the current test with a message when the tool is missing; otherwise yields its path.
#define QV_REQUIRE_TOOL(var, name)            \
  std::string var = ::qvtest::FindTool(name); \
  if (var.empty()) GTEST_SKIP() << "independent tool '" << name << "' is not installed"
