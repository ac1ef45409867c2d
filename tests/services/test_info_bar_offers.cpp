// The info bar's offers of the maker's other programs: shown at the 5th, 10th, 20th... chance,
// the slideshow offer only with six or more listed files (fewer leaves the count alone), and a
// button that opens the program's page on the maker's site, never a download.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "base/settings/LSettings.h"
#include "services/help/EffectsInfoBar.h"
#include "services/help/HelpLinks.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

class InfoBarOffers : public ::testing::Test {
 protected:
  int Count(const char* key) { return GetSettingInt("InfoBar", key, -1); }
  qvtest::FreshHome home;
};

TEST_F(InfoBarOffers, DueAtFiveTimesAPowerOfTwo) {
  std::vector<int> due;
  for (int n = 0; n <= 700; ++n)
    if (IsInfoBarOfferDue(n)) due.push_back(n);
  EXPECT_EQ(due, (std::vector<int>{5, 10, 20, 40, 80, 160, 320, 640}));
}

TEST_F(InfoBarOffers, SlideshowOfferNeedsSixFilesAndComesOnItsChances) {
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ShowMultiImageInfoBar(5), nullptr);
  EXPECT_EQ(Count("MultiImageCount"), -1) << "five files leave the count alone";
  std::vector<int> shownAt;
  for (int addition = 1; addition <= 25; ++addition)
    if (const LInfoBarOffer* offer = ShowMultiImageInfoBar(6 + addition)) {
      shownAt.push_back(addition);
      EXPECT_STREQ(offer->text, "To make slideshows of your photos");
      EXPECT_STREQ(offer->button, "Try Slidora Slideshow Creator Now");
      EXPECT_EQ(offer->command, 2032);
    }
  EXPECT_EQ(shownAt, (std::vector<int>{6, 11, 21}));
  EXPECT_EQ(Count("MultiImageCount"), 25);
}

TEST_F(InfoBarOffers, EffectsOfferCountsFromTheFirstOpening) {
  EXPECT_EQ(EffectsInfoBarOffer(ShowEffectsInfoBar()), nullptr);
  EXPECT_EQ(Count("EffectsCount"), 1);
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(EffectsInfoBarOffer(ShowEffectsInfoBar()), nullptr);
  const LInfoBarOffer* offer = EffectsInfoBarOffer(ShowEffectsInfoBar());
  ASSERT_NE(offer, nullptr) << "the sixth opening (n = 5)";
  EXPECT_STREQ(offer->text, "To add more effects to your images");
  EXPECT_EQ(offer->command, 2031);
}

TEST_F(InfoBarOffers, ButtonsOpenTheProgramsPages) {
  for (int command : {2031, 2032}) {
    const LInfoBarOffer* offer = FindInfoBarOffer(command);
    ASSERT_NE(offer, nullptr);
    const std::string url = GetMakerPageUrl(offer->page);
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 5), ".html") << url;
  }
  EXPECT_EQ(FindInfoBarOffer(2039), nullptr);
}

}  // namespace
