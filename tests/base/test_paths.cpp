#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"
#include "base/files/LPath.h"

namespace {

using PathOperation = uint64_t (*)(char*, const char*);

struct PathCase {
  const char* operation;
  PathOperation function;
  const char* path;
  const char* expected;
};

TEST(PathTexts, SplitIntoParts) {
  const PathCase cases[] = {
      {"folder", GetPathFolder, "/Users/a/b.png", "/Users/a"},
      {"folder", GetPathFolder, "/file", "/"},
      {"folder", GetPathFolder, "/", "/"},
      {"folder", GetPathFolder, "file", ""},
      {"folder", GetPathFolder, "a/b/", "a/b"},
      {"folder", GetPathFolder, "a\\b\\c", "a\\b"},
      {"folder", GetPathFolder, "", ""},
      {"root", GetPathRoot, "/Users/a/b", "/Users"},
      {"root", GetPathRoot, "C:\\x", "C:"},
      {"root", GetPathRoot, "\\\\srv\\share", "\\\\srv"},
      {"root", GetPathRoot, "/", "/"},
      {"root", GetPathRoot, "name", "name"},
      {"name", GetPathFileName, "/x/y/photo.PNG", "photo.PNG"},
      {"name", GetPathFileName, "a\\b", "b"},
      {"name", GetPathFileName, "plain", "plain"},
      {"name", GetPathFileName, "dir/", ""},
      {"extension", GetPathExtension, "a.tar.gz", ".gz"},
      {"extension", GetPathExtension, "/x/.profile", ".profile"},
      {"extension", GetPathExtension, "a.b/c", ""},
      {"extension", GetPathExtension, "noext", ""},
      {"title", GetPathFileTitle, "a.b.c", "a.b"},
      {"title", GetPathFileTitle, "/x/.profile", ".profile"},
      {"title", GetPathFileTitle, "dir.d/file", "file"},
      {"title", GetPathFileTitle, "/x/photo.jpeg", "photo"},
  };
  for (const PathCase& c : cases) {
    char out[kPathSize];
    memset(out, 'X', sizeof out);
    uint64_t length = c.function(out, c.path);
    EXPECT_STREQ(out, c.expected) << c.operation << " of '" << c.path << "'";
    EXPECT_EQ(length, strlen(c.expected)) << c.operation << " of '" << c.path << "'";
  }
}

TEST(PathTexts, ResultsAreCutAt259AndMayOverwriteTheirSource) {
  std::string longName = "/" + std::string(400, 'n');
  char out[kPathSize + 16];
  memset(out, 'X', sizeof out);
  EXPECT_EQ(GetPathFileName(out, longName.c_str()), kPathMaxLength);
  EXPECT_EQ(out[kPathMaxLength], 0);
  EXPECT_EQ(out[kPathSize], 'X');  // nothing written past the 260 bytes

  char inPlace[kPathSize] = "/a/b/c.txt";
  GetPathFolder(inPlace, inPlace);
  EXPECT_STREQ(inPlace, "/a/b");
}

TEST(JoinPath, SeparatorsAndLimits) {
  struct {
    const char* folder;
    const char* name;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"", "name", ".ext", "name.ext"}, {"/a/", "b", "", "/a/b"},
      {"/a", "b", ".png", "/a/b.png"},  {"C:\\x\\", "y", "", "C:\\x\\y"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    char out[kPathSize];
    EXPECT_TRUE(JoinPath(out, c.folder, c.name, c.suffix));
    EXPECT_STREQ(out, c.expected);
  }

  std::string folder(300, 'f');
  char out[kPathSize];
  EXPECT_FALSE(JoinPath(out, folder.c_str(), "x", ""));
  EXPECT_EQ(std::string(out), std::string(258, 'f') + "/");

  char shared[kPathSize] = "/base";
  EXPECT_TRUE(JoinPath(shared, shared, "leaf", ".txt"));
  EXPECT_STREQ(shared, "/base/leaf.txt");
}

TEST(ResolveRelativePath, DotsAndAbsoluteTexts) {
  struct {
    const char* base;
    const char* relative;
    const char* expected;
  } cases[] = {
      {"/a/b", "../x", "/a/x"},      {"/a/b/", "../x", "/a/x"},
      {"/a/b", "./../x", "/a/x"},    {"/a/b", "./x", "/a/b/x"},
      {"/a/b/c", "../../x", "/a/x"}, {"/", "../x", "/../x"},
      {"/a", "../x", "/x"},  // up from a top folder ends at the root, not at a relative path
      {"/a/b", "C:\\x", "C:\\x"},    {"/a/b", "http://h/p", "http://h/p"},
      {"/a/b", "/abs/p", "/abs/p"},  {"/a/b", ".hidden", "/a/b/.hidden"},
      {"/a/b", "..x", "/a/b/..x"},   {"/a/b", "..", "/a/b/.."},
  };
  for (const auto& c : cases) {
    char out[kPathSize];
    ResolveRelativePath(out, c.base, c.relative, "");
    EXPECT_STREQ(out, c.expected) << c.base << " + " << c.relative;
  }
}

TEST(MakeUniquePath, NumbersNamesUntilOneIsFree) {
  qvtest::TempDir dir;
  char out[kPathSize];
  ASSERT_TRUE(MakeUniquePath(out, dir.path().c_str(), "photo", ".png"));
  EXPECT_EQ(out, dir.file("photo.png"));
  for (const char* taken : {"photo.png", "photo_0.png", "photo_1.png"})
    ASSERT_TRUE(qvtest::WriteFile(dir.file(taken), "x"));
  ASSERT_TRUE(MakeUniquePath(out, dir.path().c_str(), "photo", ".png"));
  EXPECT_EQ(out, dir.file("photo_2.png"));

  // A link to nothing is taken too: a file made under its name would land at its target.
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file("photo_2.png").c_str()), 0);
  ASSERT_TRUE(MakeUniquePath(out, dir.path().c_str(), "photo", ".png"));
  EXPECT_EQ(out, dir.file("photo_3.png"));
}

TEST(MakeUniquePath, RefusesNamesThatDoNotFit) {
  qvtest::TempDir dir;
  char out[kPathSize];
  // The plain name fits exactly, so no numbered candidate does: cut, it would name a path that
  // was never asked for.
  std::string name(kPathMaxLength - dir.path().size() - 1 - 4, 'n');
  ASSERT_TRUE(MakeUniquePath(out, dir.path().c_str(), name.c_str(), ".png"));
  ASSERT_EQ(strlen(out), kPathMaxLength);
  ASSERT_TRUE(qvtest::WriteFile(out, "taken"));
  EXPECT_FALSE(MakeUniquePath(out, dir.path().c_str(), name.c_str(), ".png"));
  EXPECT_STREQ(out, "");

  std::string tooLong(300, 'n');
  EXPECT_FALSE(MakeUniquePath(out, dir.path().c_str(), tooLong.c_str(), ""));
  EXPECT_STREQ(out, "");
}

}  // namespace
