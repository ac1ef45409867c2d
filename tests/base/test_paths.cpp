/*
 * Checks the path and file name helpers against written-out results. The text helpers are mostly
 * driven by tables of inputs and expected strings, so a new edge case is usually one more row. The
 * tests for unique paths work on real files in a temporary folder, where each step relies on the
 * names taken by the steps before it. The ordering test at the end compares pairs of names in both
 * directions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "TestSupport.h"
#include "base/files/LFileNameOrder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"

namespace {

using PathOperation = std::string (*)(std::string_view);

// One row of the table: the label serves only the failure message, while the function pointer lets
// four different helpers share a single loop.
struct PathCase {
  const char* operation;
  PathOperation function;
  const char* path;
  const char* expected;
};

// Both slash and backslash separate parts, and a trailing separator ends the folder and leaves an
// empty name. A name that only starts with a dot is its own title and its own extension, so title
// plus extension does not always rebuild the name: "/x/.profile" would give ".profile.profile".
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
  for (const PathCase& c : cases)
    EXPECT_EQ(c.function(c.path), c.expected) << c.operation << " of '" << c.path << "'";
}

TEST(PathTexts, LongPathsStayWhole) {
  // Far beyond any fixed buffer: parts come back whole, never cut.
  const std::string folder = "/" + std::string(3000, 'f');
  const std::string name = std::string(250, 'n') + ".png";
  // 3001 bytes of folder, a slash and 254 bytes of name make 3256 bytes.
  const std::string path = folder + "/" + name;
  EXPECT_EQ(GetPathFolder(path), folder);
  EXPECT_EQ(GetPathFileName(path), name);
  EXPECT_EQ(GetPathFileTitle(path), std::string(250, 'n'));
  EXPECT_EQ(GetPathExtension(path), ".png");
  EXPECT_EQ(JoinPath(folder, std::string(250, 'n'), ".png"), path);
  // The "../" takes "/sub" off again, so the result must be the same path.
  EXPECT_EQ(ResolveRelativePath(folder + "/sub", "../" + name), path);
}

TEST(PathTexts, LimitsAreTheSystems) {
  const std::string component(kPathComponentMaxLength, 'c');
  // Whole components are added while the total still fits, so one more must pass the path limit
  // although each name in it is legal.
  std::string deep;
  while (deep.size() + 1 + component.size() <= kPathMaxLength) deep += "/" + component;
  EXPECT_TRUE(IsPathWithinLimits(deep));
  EXPECT_TRUE(IsPathWithinLimits(""));
  EXPECT_FALSE(IsPathWithinLimits(deep + "/" + component));           // beyond PATH_MAX
  // The path is short and the long name sits in the middle, so only a check of each component can
  // refuse it.
  EXPECT_FALSE(IsPathWithinLimits("/a/" + component + "c/b"));        // one name too long
  // A length equal to the limit is still accepted.
  EXPECT_TRUE(IsPathWithinLimits(std::string(kPathMaxLength, '/')));  // only separators
}

// A separator is added only between a folder that lacks one and the name; an empty folder adds
// none, so the result stays relative.
TEST(JoinPath, SeparatorsAndLimits) {
  struct {
    const char* folder;
    const char* name;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"", "name", ".ext", "name.ext"}, {"/a/", "b", "", "/a/b"}, {"/a", "b", ".png", "/a/b.png"},
      {"C:\\x\\", "y", "", "C:\\x\\y"}, {"", "", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name, c.suffix), c.expected);

  // A folder of 300 bytes used to be cut at 258: it is kept whole now.
  const std::string folder(300, 'f');
  EXPECT_EQ(JoinPath(folder, "x"), folder + "/x");
}

// Only leading "./" and "../" steps are resolved: "/a/b/c" with "../../x" drops c, then b, and
// gives "/a/x". Without a slash after the dots, as in "..x" or a bare "..", the text is appended
// as a name. At "/" there is nothing to drop, so the "../" stays.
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
  for (const auto& c : cases)
    EXPECT_EQ(ResolveRelativePath(c.base, c.relative), c.expected) << c.base << " + " << c.relative;
}

TEST(MakeUniquePath, NumbersNamesUntilOneIsFree) {
  qvtest::TempDir dir;
  std::string out;
  ASSERT_TRUE(MakeUniquePath(out, dir.path(), "photo", ".png"));
  EXPECT_EQ(out, dir.file("photo.png"));
  for (const char* taken : {"photo.png", "photo_0.png", "photo_1.png"})
    ASSERT_TRUE(qvtest::WriteFile(dir.file(taken), "x"));
  // The plain name, _0 and _1 are taken, so _2 is next. The call only finds the name and creates
  // nothing, or the symlink made below would fail on an existing file.
  ASSERT_TRUE(MakeUniquePath(out, dir.path(), "photo", ".png"));
  EXPECT_EQ(out, dir.file("photo_2.png"));

  // A link to nothing is taken too: a file made under its name would land at its target.
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file("photo_2.png").c_str()), 0);
  ASSERT_TRUE(MakeUniquePath(out, dir.path(), "photo", ".png"));
  EXPECT_EQ(out, dir.file("photo_3.png"));
}

TEST(MakeUniquePath, LongPathsWorkAndOnlyTheSystemsLimitsRefuse) {
  qvtest::TempDir dir;
  std::string out;
  // A 1,000-byte folder: names are found there as anywhere.
  std::string folder = qvtest::LongPath(dir.path(), 1000);
  ASSERT_TRUE(CreateFolderRecursive(folder.c_str()));
  ASSERT_TRUE(MakeUniquePath(out, folder, "photo", ".png"));
  EXPECT_EQ(out, folder + "/photo.png");
  ASSERT_TRUE(qvtest::WriteFile(out, "taken"));
  ASSERT_TRUE(MakeUniquePath(out, folder, "photo", ".png"));
  EXPECT_EQ(out, folder + "/photo_0.png");

  // The plain name fills a component exactly, so no numbered candidate fits: a shortened one
  // would name a file that was never asked for.
  const std::string name(kPathComponentMaxLength - 4, 'n');
  ASSERT_TRUE(MakeUniquePath(out, dir.path(), name, ".png"));
  // The refusal below depends on this exact fit: "_0" would make the name two bytes too long.
  ASSERT_EQ(GetPathFileName(out).size(), kPathComponentMaxLength);
  ASSERT_TRUE(qvtest::WriteFile(out, "taken"));
  EXPECT_FALSE(MakeUniquePath(out, dir.path(), name, ".png"));
  // The text held the path found before, so a failed call must clear it.
  EXPECT_EQ(out, "");

  EXPECT_FALSE(MakeUniquePath(out, dir.path(), std::string(300, 'n'), ""));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(MakeUniquePath(out, qvtest::LongPath(dir.path(), kPathMaxLength + 1), "x", ""));
  EXPECT_EQ(out, "");
}

}  // namespace

// Names in the order a file manager lists them: case aside, numbers by value; names equal so
// still have one order.
TEST(FileNameOrder, LettersWithoutCaseAndNumbersByValue) {
  // Each first name must sort before the second. IMG_0009 precedes img_10 because 9 is less than
  // 10, and the x pair holds numbers too large for 64 bits. File.jpg with file.jpg, and photo02
  // with photo2, tie on letters and values, so a further rule must separate them.
  const struct {
    const char* a;
    const char* b;
  } before[] = {
      {"photo2.jpg", "photo10.jpg"}, {"Photo1.jpg", "photo2.jpg"},
      {"IMG_0009", "img_10"},        {"a", "B"},
      {"photo", "photo1"},           {"x99999999999999999999", "x100000000000000000000"},
      {"File.jpg", "file.jpg"},      {"photo02", "photo2"},
      {"2024-01-09", "2024-01-10"},  {"\xc3\xa9t\xc3\xa9 1", "\xc3\xa9t\xc3\xa9 2"},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_LT(CompareFileNames(c.a, c.b), 0);
    // The swapped call must give the opposite sign, as sorting needs a consistent order.
    EXPECT_GT(CompareFileNames(c.b, c.a), 0);
    EXPECT_TRUE(FileNameLess(c.a, c.b));
  }
  EXPECT_EQ(CompareFileNames("same", "same"), 0);
}
