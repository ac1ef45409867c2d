// Output naming under every overwrite mode: the chosen path, the status, what exists on disk
// afterwards, the user's patterns, the limits, and parallel callers never sharing a name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "../base/SettingsTestSupport.h"
#include "ConversionFixtures.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "conversion/job/OutputNaming.h"
#include "options/ConversionOptions.h"

namespace {

using OutputNamingRules = qvtest::SettingsTest;

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}
off_t SizeOf(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST_F(OutputNamingRules, ModesOnFreeAndTakenNames) {
  struct Case {
    int32_t mode;
    std::vector<std::string> existing;
    std::string proposed;
    int32_t status;
    std::string result;  // "" when empty
    bool placeholder;    // an empty file exists at the result afterwards
  };
  const Case cases[] = {
      {kOverwriteEnumerate, {"photo.jpg", "photo-1.jpg"}, "photo.jpg", 12, "photo-2.jpg", true},
      {kOverwriteEnumerate, {}, "photo.jpg", 10, "photo.jpg", true},
      {kOverwriteChangeFileName, {}, "photo.jpg", 12, "converted.jpg", true},
      {kOverwriteChangeFileName, {"converted.jpg"}, "photo.jpg", 12, "converted1.jpg", true},
      {kOverwriteChangeFileName,
       {"converted.jpg", "converted1.jpg"},
       "x.jpg",
       12,
       "converted2.jpg",
       true},
      {kOverwriteSkip, {"photo.jpg"}, "photo.jpg", 13, "photo.jpg", false},
      // Skip and Replace reserve nothing on disk: an empty file under the final name would pass
      // for a converted picture if the run were killed before the picture replaced it.
      {kOverwriteSkip, {}, "photo.jpg", 10, "photo.jpg", false},
      {kOverwriteReplace, {"photo.jpg"}, "photo.jpg", 11, "photo.jpg", false},
      {kOverwriteReplace, {}, "photo.jpg", 10, "photo.jpg", false},
      {7, {"photo.jpg"}, "photo.jpg", 10, "photo.jpg", false},
  };
  for (const Case& c : cases) {
    qvtest::TempDir out;
    for (const auto& name : c.existing) ASSERT_TRUE(qvtest::WriteFile(out.file(name), "old"));
    ConversionOptions options;
    options.overwrite = c.mode;
    std::string path = out.file(c.proposed);
    QVOutputReservation reservation;
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.proposed);
    EXPECT_EQ(ResolveOutputFileName(path, options, nullptr, &reservation), c.status);
    EXPECT_EQ(path, out.file(c.result));
    EXPECT_EQ(reservation.createdPlaceholder, c.placeholder);
    if (c.placeholder) {
      EXPECT_EQ(SizeOf(path), 0);
    } else if (c.existing.empty()) {
      EXPECT_FALSE(Exists(path));
    }
    // Existing files are never touched by naming.
    for (const auto& name : c.existing) EXPECT_EQ(qvtest::ReadFile(out.file(name)), "old");
  }
}

TEST_F(OutputNamingRules, UserPatternsAndTheirQuirks) {
  qvtest::TempDir out;
  ConversionOptions options;
  options.overwrite = kOverwriteChangeFileName;
  ASSERT_TRUE(SetSettingString("Overwrite", "ChangeFilenameTEXT", "%filename%-x%number%"));
  std::string path = out.file("photo.png");
  EXPECT_EQ(ResolveOutputFileName(path, options), 12);
  EXPECT_EQ(path, out.file("%filename%-x.png"));  // the placeholder stays literal in this mode
  path = out.file("photo.png");
  EXPECT_EQ(ResolveOutputFileName(path, options), 12);
  EXPECT_EQ(path, out.file("%filename%-x1.png"));

  options.overwrite = kOverwriteEnumerate;
  ASSERT_TRUE(SetSettingString("Overwrite", "EnumerateTEXT", "(%number%) %filename% %number%"));
  ASSERT_TRUE(qvtest::WriteFile(out.file("a.tif"), "x"));
  path = out.file("a.tif");
  EXPECT_EQ(ResolveOutputFileName(path, options), 12);
  EXPECT_EQ(path, out.file("(1) a 1.tif"));

  // A pattern without a number can name only one file: once that is taken there is none.
  ASSERT_TRUE(SetSettingString("Overwrite", "EnumerateTEXT", "copy"));
  ASSERT_TRUE(qvtest::WriteFile(out.file("copy.tif"), "x"));
  path = out.file("a.tif");
  EXPECT_EQ(ResolveOutputFileName(path, options), 9);
  EXPECT_EQ(path, "");
}

TEST_F(OutputNamingRules, NamesBeyondTheSystemLimitsAreRefused) {
  qvtest::TempDir out;
  ConversionOptions options;
  options.overwrite = kOverwriteEnumerate;
  // A file name at the component limit exists; its numbered form would pass the limit.
  std::string name(kPathComponentMaxLength - 4, 'n');
  std::string taken = out.file(name + ".jpg");
  ASSERT_TRUE(qvtest::WriteFile(taken, "x"));
  std::string path = taken;
  EXPECT_EQ(ResolveOutputFileName(path, options), 9);
  EXPECT_EQ(path, "");
  std::string tooLong = out.file(std::string(kPathComponentMaxLength + 1, 'n') + ".jpg");
  EXPECT_EQ(ResolveOutputFileName(tooLong, options), 9);
  // Long paths within the limits are whole, never cut at 259 bytes.
  std::string deep = qvtest::LongPath(out.path(), 600);
  ASSERT_TRUE(CreateFolderRecursive(deep.c_str()) || FolderExists(deep.c_str()));
  std::string inDeep = deep + "/photo.jpg";
  EXPECT_EQ(ResolveOutputFileName(inDeep, options), 10);
  EXPECT_EQ(inDeep, deep + "/photo.jpg");
  EXPECT_TRUE(Exists(inDeep));
}

TEST_F(OutputNamingRules, ParallelCallersGetDistinctNamesInEveryRenamingMode) {
  for (int32_t mode :
       {kOverwriteEnumerate, kOverwriteChangeFileName, kOverwriteReplace, kOverwriteSkip}) {
    qvtest::TempDir out;
    ConversionOptions options;
    options.overwrite = mode;
    QVOutputNameClaims claims;
    std::vector<std::string> names(8);
    std::vector<int32_t> statuses(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        names[i] = out.file("same.jpg");
        statuses[i] = ResolveOutputFileName(names[i], options, &claims);
      });
    }
    for (auto& t : threads) t.join();
    SCOPED_TRACE(mode);
    std::set<std::string> distinct;
    int skipped = 0;
    for (int i = 0; i < 8; ++i) {
      if (statuses[i] == 13) {
        skipped++;
        continue;
      }
      EXPECT_TRUE(statuses[i] == 10 || statuses[i] == 12) << statuses[i];
      // Reserved on disk where a name was chosen (the renaming modes, and Replace for the
      // callers after the first, which claimed the proposed name), in the claims in every mode.
      const bool chosen = mode == kOverwriteEnumerate || mode == kOverwriteChangeFileName ||
                          statuses[i] == 12;
      EXPECT_EQ(Exists(names[i]), chosen);
      EXPECT_TRUE(claims.Contains(names[i]));
      distinct.insert(names[i]);
    }
    if (mode == kOverwriteSkip) {
      EXPECT_EQ(skipped, 7);
      EXPECT_EQ(distinct.size(), 1u);
    } else {
      EXPECT_EQ(distinct.size(), 8u);
    }
  }
}

TEST_F(OutputNamingRules, ReleasingRemovesOnlyAnEmptyPlaceholderItMade) {
  qvtest::TempDir out;
  ConversionOptions options;
  options.overwrite = kOverwriteEnumerate;
  QVOutputNameClaims claims;
  std::string path = out.file("a.jpg");
  QVOutputReservation reservation;
  ASSERT_EQ(ResolveOutputFileName(path, options, &claims, &reservation), 10);
  ReleaseOutputName(path, reservation, &claims);
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(claims.Contains(path));

  ASSERT_EQ(ResolveOutputFileName(path, options, &claims, &reservation), 10);
  ASSERT_TRUE(qvtest::WriteFile(path, "finished"));
  ReleaseOutputName(path, reservation, &claims);
  EXPECT_EQ(qvtest::ReadFile(path), "finished");

  options.overwrite = kOverwriteReplace;
  ASSERT_EQ(ResolveOutputFileName(path, options, &claims, &reservation), 11);
  EXPECT_FALSE(reservation.createdPlaceholder);
  ReleaseOutputName(path, reservation, &claims);
  EXPECT_EQ(qvtest::ReadFile(path), "finished");
}

TEST_F(OutputNamingRules, ReplaceNeverNamesTheSourceItself) {
  qvtest::TempDir out;
  const std::string source = out.file("photo.jpg");
  const std::string link = out.file("same.jpg");
  ASSERT_TRUE(qvtest::WriteFile(source, "original"));
  ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
  ASSERT_TRUE(qvtest::WriteFile(out.file("other.jpg"), "other"));
  ConversionOptions options;
  struct Case {
    int32_t mode;
    std::string path, want;
    int32_t status;
  } cases[] = {
      {kOverwriteReplace, source, out.file("photo-1.jpg"), 12},
      // The same file under another name is the source too.
      {kOverwriteReplace, link, out.file("same-1.jpg"), 12},
      {kOverwriteReplace, out.file("other.jpg"), out.file("other.jpg"), 11},
      {kOverwriteSkip, source, source, 13},
  };
  for (const Case& c : cases) {
    options.overwrite = c.mode;
    std::string path = c.path;
    QVOutputReservation reservation;
    EXPECT_EQ(ResolveOutputFileName(path, options, nullptr, &reservation, &source), c.status) << c.path;
    if (c.status != 13) {
      EXPECT_EQ(path, c.want);
    }
    ReleaseOutputName(path, reservation, nullptr);
  }
  EXPECT_EQ(qvtest::ReadFile(source), "original");
}

// Temporary files a killed run left beside its outputs go at the first naming in their folder of
// the next batch; those of running programs, locked ones and the user's own files stay.
TEST_F(OutputNamingRules, StaleTemporaryFilesOfKilledRunsGoOncePerBatch) {
  qvtest::TempDir out;
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string deadTag = ".qv-part-" + std::to_string(dead) + "-";
  const std::string stale = out.file(deadTag + "a1b2c3.jpg");
  const std::string staleNoSuffix = out.file(deadTag + "d4e5f6");
  const std::string held = out.file(deadTag + "g7h8i9.png");
  const std::set<std::string> kept = {
      OwnTemporaryFilePrefix() + "j1k2l3.jpg",                  // this run's own
      ".qv-part-" + std::to_string(getppid()) + "-m4n5o6.jpg",  // a running program's
      ".qv-part-x-p7q8r9.jpg",
      "0abcdef.jpg",
      "photo.jpg",  // not ours
      deadTag.substr(1) + "s1t2u3.jpg",
  };
  for (const std::string& path : {stale, staleNoSuffix, held})
    ASSERT_TRUE(qvtest::WriteFile(path, "half"));
  for (const std::string& name : kept) ASSERT_TRUE(qvtest::WriteFile(out.file(name), "keep"));
  // Locked by its writer (a program on another machine sharing the folder).
  const int lockFd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lockFd, 0);
  ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
  ConversionOptions options;
  options.overwrite = kOverwriteReplace;
  QVOutputNameClaims claims;
  std::string path = out.file("new.jpg");
  ASSERT_EQ(ResolveOutputFileName(path, options, &claims), 10);
  std::set<std::string> want = kept;
  want.insert(GetPathFileName(held));
  EXPECT_EQ(qvtest::ListFolder(out.path()), want);
  close(lockFd);
  // Once per batch: a second naming there leaves what appeared since; the next batch removes it.
  ASSERT_TRUE(qvtest::WriteFile(stale, "half"));
  path = out.file("other.jpg");
  ASSERT_EQ(ResolveOutputFileName(path, options, &claims), 10);
  EXPECT_TRUE(Exists(stale));
  QVOutputNameClaims nextBatch;
  ASSERT_EQ(ResolveOutputFileName(path, options, &nextBatch), 10);
  EXPECT_FALSE(Exists(stale));
  EXPECT_FALSE(Exists(held));
}

}  // namespace
