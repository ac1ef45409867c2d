// Libraries bound at run time: by file and by name, their entry points, and what fails.
#include <gtest/gtest.h>

#include <string>

#include "base/system/LSharedLibrary.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(SharedLibrary, OpensByFileOrNameAndResolvesEntryPoints) {
  using Version = const char*();
  LSharedLibrary byName;
  ASSERT_TRUE(byName.OpenByName("libz.so.1"));
  Version* version = nullptr;
  ASSERT_TRUE(byName.Resolve("zlibVersion", version));
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(byName.Resolve("no_such_entry_point"), nullptr);
  byName.Close();
  EXPECT_FALSE(byName.IsOpen());
  EXPECT_EQ(byName.Resolve("zlibVersion"), nullptr);

  LSharedLibrary byFile;
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("fake.so"), "not a library"));
  // A folder, a missing file, a file that is no library, a bare name: none opens as a file.
  for (const std::string& path : {dir.path(), dir.file("missing.so"), dir.file("fake.so"),
                                   std::string("libz.so.1"), std::string()}) {
    EXPECT_FALSE(byFile.Open(path.c_str())) << path;
    EXPECT_FALSE(byFile.IsOpen()) << path;
  }
  EXPECT_FALSE(byFile.OpenByName(""));
}

}  // namespace
