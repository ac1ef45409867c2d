// The licence notices the PDF reader registers for the About box: both present after the
// start-up call, newest first, not repeated by a second call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/LComponentNotices.h"
#include "pdf/document/LPDFComponentNotices.h"

namespace {

// Walks the linked list from its head, which is the notice registered last. The result points at
// the registered notices themselves, not at copies.
std::vector<const LComponentNotice*> Listed() {
  std::vector<const LComponentNotice*> out;
  for (const LComponentNotice* n = GetComponentNotices(); n; n = n->next) out.push_back(n);
  return out;
}

TEST(PdfComponentNotices, StartUpCallListsColourManagementThenFaxNoticeOnce) {
  RegisterPdfComponentNotices();
  // The second call must add nothing, otherwise the list would hold four notices. The exact count
  // also relies on no other code in this test program registering a notice.
  RegisterPdfComponentNotices();
  const auto notices = Listed();
  ASSERT_EQ(notices.size(), 2u);
  ASSERT_NE(notices[0]->firstText, nullptr);
  ASSERT_NE(notices[1]->firstText, nullptr);
  const std::string newest = notices[0]->firstText, older = notices[1]->firstText;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(newest.rfind("Little CMS\r\n", 0), 0u) << newest.substr(0, 40);
  EXPECT_NE(newest.find("Permission is hereby granted, free of charge"), std::string::npos);
  EXPECT_EQ(older.rfind("LibTIFF", 0), 0u) << older.substr(0, 40);
  EXPECT_NE(older.find("Silicon Graphics"), std::string::npos);
  EXPECT_EQ(notices[0]->secondText, nullptr);
  EXPECT_EQ(notices[1]->secondText, nullptr);
  // Line ends are CR LF throughout.
  for (const std::string& text : {newest, older})
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
      }

  std::string licence = "Agreement.", credits;
  // The separator goes before each notice, in list order. The credits stay empty because neither
  // notice has a second text.
  JoinComponentNotices(licence, credits);
  const std::string separator = "\r\n\r\n===================\r\n\r\n";
  EXPECT_EQ(licence, "Agreement." + separator + newest + separator + older);
  EXPECT_TRUE(credits.empty());
}

}  // namespace
