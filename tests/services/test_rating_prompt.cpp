// The run counter and the rating prompt: only the closing that completes the ninth run asks, and
// the rating page's address carries the answer and the installation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/settings/LSettings.h"
#include "services/feedback/RatingPrompt.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

int gAsked = 0;
int CloseThePrompt(AKView*) {
  ++gAsked;
  return 0;  // closed: nothing is opened
}

TEST(RatingPrompt, AskedOnceAtTheNinthRun) {
  qvtest::FreshHome home;
  unsetenv("EMAIL");
  gAsked = 0;
  for (int run = 1; run <= 12; ++run) {
    EXPECT_EQ(CountRunAndPromptRating(nullptr, "12.49", CloseThePrompt), run == 9) << run;
  }
  EXPECT_EQ(gAsked, 1);
  EXPECT_EQ(GetSettingInt("Settings", "Runs", 0), 12);
  EXPECT_EQ(GetSettingInt("Settings", "RunsSinceLastInstall", 0), 12);

  SetSettingString("Software", "IID", "abc-123");
  EXPECT_EQ(BuildRatingUrl(3, "12.49"),
            "https://www.ostrelsoftware.example/software/rateit.html?software=Quorvanta&appname=Quorvanta%20Image%20"
            "Converter&version=12.49&rating=3&os=Linux&lang=en&appbits=64&base=quorvanta&domain=ostrelsoftware"
            "&instby=dl&iid=abc-123");
  SetSettingString("Software", "Ref", "a b&c");
  EXPECT_NE(BuildRatingUrl(1, "12.49").find("&ref=a%20b%26c&instby=dl"), std::string::npos);
}

}  // namespace
