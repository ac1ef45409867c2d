// Feature flags: drawn once, recorded, stable afterwards (across threads and processes), and
// pinned by tests through the store.
#include <cstring>
#include <string>

#include "SettingsTestSupport.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"

namespace {

using FeatureFlags = qvtest::SettingsTest;

std::string SVar() {
  LStringLongTemplate<char> text;
  GetSVarString(text);
  return text.CStr();
}

constexpr char kOn[] = "QUORVANTAQualitypdlon";
constexpr char kOff[] = "QUORVANTAQualitypdloff";

TEST_F(FeatureFlags, APairIsDrawnOnceAndThenAnsweredFromTheRecord) {
  EXPECT_EQ(SVar(), "");
  const bool first = IsSVarOn(kOn, kOff);
  EXPECT_EQ(SVar(), first ? kOn : kOff);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(IsSVarOnShell(kOn, kOff), first);
  EXPECT_EQ(IsSVarOnDescribed(kOn, kOff, "doc", "", "", kOn), first);
  EXPECT_EQ(SVar(), first ? kOn : kOff);

  ResetSVar();
  EXPECT_EQ(SVar(), "");
}

TEST_F(FeatureFlags, PinnedRecordsDecideAndNewCodesAreAppended) {
  SetSettingString("Software", "SVar", "WaraMBNq");
  EXPECT_TRUE(IsSVarCodeOn("Wara"));
  EXPECT_FALSE(IsSVarCodeOnShell("MBNe"));
  const bool drawn = IsSVarCodeOn("Qt7i");
  EXPECT_EQ(SVar(), drawn ? "WaraMBNqQt7i" : "WaraMBNqQt7u");
  EXPECT_EQ(IsSVarCodeOn("Qt7i"), drawn);

  // The on token is searched first, so it wins over an off token added by hand.
  SetSettingString("Software", "SVar", std::string(kOff).append(kOn).c_str());
  EXPECT_TRUE(IsSVarOn(kOn, kOff));
}

TEST_F(FeatureFlags, AnAnswerThatCannotBeRecordedStillHoldsForTheRun) {
  // The configuration folder cannot be made: a regular file stands in its way.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("blocker"), "x"));
  setenv("XDG_CONFIG_HOME", dir.file("blocker/config").c_str(), 1);
  constexpr char kUnrecordedOn[] = "QUORVANTAUnrecordedon";
  constexpr char kUnrecordedOff[] = "QUORVANTAUnrecordedoff";
  const bool pair = IsSVarOn(kUnrecordedOn, kUnrecordedOff);
  const bool code = IsSVarCodeOn("Zq9a");
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(IsSVarOn(kUnrecordedOn, kUnrecordedOff), pair) << i;
    ASSERT_EQ(IsSVarCodeOn("Zq9a"), code) << i;
  }
  EXPECT_EQ(SVar(), "");
  ResetSVar();  // forgets the unrecorded answers as well
}

TEST(FeatureFlagRecords, CodeTokensAreReadAsTheRecordSplitsThem) {
  const struct {
    const char* svar;
    const char* code;
    int decided;
  } cases[] = {
      {"Wara", "Wara", 1},
      {"Warm", "Wara", 0},
      {"Warb", "Wara", -1},
      {"QUORVANTAQualitypdlonWara", "Wara", 1},  // a code after a pair token starts anew
      {"QUORVANTAQualitypdlonWarm", "Wara", 0},
      {"ABCDEFWara", "Wara", -1},  // capitals run on within one token
      {"Abcdeon", "Abcde", 1},     // codes not four long use on/off
      {"Abcdeoff", "Abcde", 0},
      {"Abcdon", "Abcde", 1},  // compared over the token's own length
      {"", "Wara", -1},
      // A code whose last letter is a capital, and the code after it.
      {"OZyWUizv", "OZyW", 1},
      {"OZycUizv", "OZyW", 0},
      {"OZyWUizv", "Uizj", 0},
      {"QUORVANTAAppliedefxnameonOZyWUizj", "Uizj", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideSVarCode(c.svar, c.code), c.decided) << c.svar << " / " << c.code;
  char token[16];
  MakeSVarCodeToken("Abcde", 0, token);
  EXPECT_STREQ(token, "Abcdeoff");
  MakeSVarCodeToken("MBNe", 0, token);
  EXPECT_STREQ(token, "MBNq");
  EXPECT_EQ(DecideSVarPair("xxQUORVANTAQualitypdloffyy", kOn, kOff), 0);
}

TEST(FeatureFlagRecords, TheDrawPoolGivesBothAnswers) {
  int ones = 0;
  for (int i = 0; i < 62; ++i) ones += DrawSVarBit();
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 62);
  EXPECT_EQ(MakeSVarSeed() & 0x80000000u, 0u);
}

TEST_F(FeatureFlags, ConcurrentFirstUsesInSeveralProcessesRecordOneAnswer) {
  // Each process draws many flags at the same time as the others; afterwards every flag has
  // exactly one token and every process saw the recorded answer.
  constexpr int kFlags = 20;
  auto name = [](int i, bool on) {
    return "QUORVANTAFlag" + std::to_string(i) + (on ? "on" : "off");
  };
  ASSERT_TRUE(qvtest::RunInProcesses(3, [&](int process) {
    std::string answers;
    for (int i = 0; i < kFlags; ++i)
      answers += IsSVarOn(name(i, true).c_str(), name(i, false).c_str()) ? '1' : '0';
    char key[16];
    snprintf(key, sizeof key, "Answers%d", process);
    return SetSettingString("Test", key, answers.c_str());
  }));
  const std::string svar = SVar();
  std::string recorded;
  for (int i = 0; i < kFlags; ++i) {
    const bool on = svar.find(name(i, true)) != std::string::npos;
    const bool off = svar.find(name(i, false)) != std::string::npos;
    EXPECT_NE(on, off) << i;
    recorded += on ? '1' : '0';
  }
  char answers[260];
  for (const char* key : {"Answers0", "Answers1", "Answers2"}) {
    GetSettingString("Test", key, "", answers);
    EXPECT_EQ(answers, recorded) << key;
  }
}

}  // namespace
