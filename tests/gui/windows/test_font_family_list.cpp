// The installed families, listed once each in byte-wise order, with their faces and styles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/paint/LFontFamilyList.h"
#include "tests/gui/PaintTestUtil.h"

namespace {

// Walks the family iterator to its end, then checks the collected names, the restart by Refresh
// and the lookup of a family's first face; a second test builds style flags from single family
// names. Both stop at once unless the fonts are pinned, since they expect particular families.
TEST(FontFamilyList, SortedUniqueWithFaces) {
  ASSERT_TRUE(painttest::kFontsPinned);
  LFontFamilyList list;
  std::vector<std::string> names;
  for (; list.HasCurrent(); list.MoveNext()) names.push_back(list.GetCurrent());
  ASSERT_GE(names.size(), 4u);
  for (size_t i = 1; i < names.size(); ++i) {
    // Strictly less rules out duplicates as well as disorder; a prefix sorts first, so "DejaVu
    // Sans" precedes "DejaVu Sans Mono".
    EXPECT_LT(strcmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i];
  }
  for (const char* family :
       {"DejaVu Sans", "DejaVu Sans Mono", "Liberation Sans", "Liberation Serif"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), family), names.end()) << family;
  }
  // The loop above ran the iterator off its end, where the current name is null.
  EXPECT_EQ(list.GetCurrent(), nullptr);
  list.Refresh();  // the iterator starts over
  EXPECT_EQ(list.GetCurrent(), names.front());

  EXPECT_STREQ(list.GetFirstMemberFontName("Liberation Sans"), "LiberationSans");  // regular first
  EXPECT_EQ(list.GetFirstMemberFontName(""), nullptr);
  EXPECT_EQ(list.GetFirstMemberFontName(nullptr), nullptr);
  EXPECT_EQ(list.GetFirstMemberFontName("No Such Family"), nullptr);
}

TEST(FontFamilyList, StylesOfAFamily) {
  ASSERT_TRUE(painttest::kFontsPinned);
  struct Case {
    const char* family;
    bool bold, italic;
  } cases[] = {
      {"Liberation Sans", true, true},
      {"DejaVu Sans Mono", true, true},  // "Oblique" faces count as italic
      {"No Such Family", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    // An unknown or empty family still constructs, with both flags false.
    LFontFamilyStyles styles(c.family);
    EXPECT_EQ(styles.bold, c.bold) << c.family;
    EXPECT_EQ(styles.italic, c.italic) << c.family;
    EXPECT_FALSE(styles.HasThirdFlag());
  }
}

}  // namespace
