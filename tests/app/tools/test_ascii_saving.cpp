// Saving ASCII art of several pictures as text and RTF files: names, overwrite rules, the
// files read back (unrtf for RTF), and the notice that only claims success when a file was
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "../../base/SettingsTestSupport.h"
#include "../../conversion/ConversionFixtures.h"
#include "app/tools/ascii/AsciiArtSaving.h"
#include "app/tools/ascii/QVASCIIImageSettings.h"
#include "base/threads/LProgressHandler.h"
#include "options/ConversionOptions.h"

namespace {

class AsciiSavingTest : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    qvtest::SettingsTest::SetUp();
    // dir is inherited, so the base set-up has to run before this line.
    folder = dir.file("art");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    conversion.defaultEffects.SetDefaults();
    conversion.overwrite = 1;
    // The second name holds a space, to show that it survives into the output name.
    for (const char* name : {"a.png", "b c.png"}) {
      sources.push_back(dir.file(name));
      // The source is pushed before this call, so the seeds are 1 and 2 and the two pictures are
      // not made from the same one.
      ASSERT_TRUE(qvtest::SavePicture(sources.back(), 200, 120, int(sources.size())));
    }
  }
  // Works on the fixture's current sources, options and overwrite rule; a test changes those
  // fields first and then calls this.
  QVAsciiSaveResult Save(QVAsciiSaveFormat format) {
    return SaveAsciiArtFiles(quiet, sources, folder, format, options, conversion);
  }

  std::string folder;
  std::vector<std::string> sources;
  ConversionOptions conversion;
  QVASCIIImageOptions options;
  LDefaultProgressHandler quiet;
};

TEST_F(AsciiSavingTest, TextAndRtfFilesForEveryPicture) {
  options.width = 60;
  QVAsciiSaveResult text = Save(QVAsciiSaveFormat::kText);
  EXPECT_EQ(text.written, 2);
  EXPECT_EQ(text.lastSavedPath, folder + "/a.txt");
  EXPECT_STREQ(text.Notice(), "Save Successful");
  // Kept for the end of the test, where the lines read back from the RTF file are compared with
  // it.
  const std::string art = qvtest::ReadFile(folder + "/a.txt");
  // 120 x 60 / floor(200 x 1.8) = 20 lines of 60 characters.
  EXPECT_EQ(art.size(), 20u * 62u);
  // Each line takes 62 bytes, 60 characters and CR LF, so the first break is at offset 60.
  EXPECT_EQ(art.substr(60, 2), "\r\n");

  QVAsciiSaveResult rtf = Save(QVAsciiSaveFormat::kRtf);
  EXPECT_EQ(rtf.written, 2);
  // The text files of the first save must still be there beside the RTF files.
  EXPECT_EQ(qvtest::ListFolder(folder),
            (std::set<std::string>{"a.txt", "a.rtf", "b c.txt", "b c.rtf"}));
  const std::string document = qvtest::ReadFile(folder + "/b c.rtf");
  EXPECT_EQ(document.rfind("{\\rtf1\\ansi", 0), 0u);
  // The font table closes and the text starts at once in font 0 at 5 half-points, which is 2.5
  // points.
  EXPECT_NE(document.find("}}\\f0\\fs5 "), std::string::npos);
  EXPECT_EQ(document.back(), '}');

  QV_REQUIRE_TOOL(unrtf, "unrtf");
  const std::string read = qvtest::RunTool({unrtf, "--text", folder + "/a.rtf"}).output;
  // Every line comes back, the CR LF pairs as one line break each.
  const size_t body = read.find("-----------------\n");
  ASSERT_NE(body, std::string::npos) << read;
  // 18 skips the dashed line that ends unrtf's heading, with its newline, so the next line read is
  // the first line of art.
  std::istringstream got(read.substr(body + 18));
  size_t start = 0, count = 0;
  for (size_t end; (end = art.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line;
    ASSERT_TRUE(std::getline(got, line)) << count;
    // unrtf ends the document's text at its last visible character.
    std::string expected = art.substr(start, end - start);
    // True only for the last line, where nothing but the final CR LF remains. There both sides
    // lose their trailing spaces; all other lines must match with their spaces.
    if (art.compare(end, std::string::npos, "\r\n") == 0) {
      while (expected.ends_with(' ')) expected.pop_back();
      while (line.ends_with(' ')) line.pop_back();
    }
    EXPECT_EQ(line, expected) << "line " << count;
    ++count;
  }
  // Guards against a loop that compared too few lines, or none.
  EXPECT_EQ(count, 20u);
}

TEST_F(AsciiSavingTest, SkippedAndFailedPicturesAreNotCountedAsSaved) {
  conversion.overwrite = 0;  // skip existing outputs
  // Only the first picture's output exists beforehand, so one picture is skipped and the other is
  // still written.
  ASSERT_TRUE(qvtest::WriteFile(folder + "/a.txt", "mine"));
  QVAsciiSaveResult result = Save(QVAsciiSaveFormat::kText);
  EXPECT_EQ(result.written, 1);
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(result.lastSavedPath, folder + "/b c.txt");
  EXPECT_EQ(qvtest::ReadFile(folder + "/a.txt"), "mine");

  // Nothing written: an empty file and a skipped one.
  sources = {dir.file("empty.png"), sources[0]};
  ASSERT_TRUE(qvtest::WriteFile(sources[0], ""));
  result = Save(QVAsciiSaveFormat::kText);
  EXPECT_EQ(result.written, 0);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.lastSavedPath, "");
  EXPECT_STREQ(result.Notice(), "Save failed");
  // The failed picture must leave no output file behind.
  EXPECT_EQ(qvtest::ListFolder(folder), (std::set<std::string>{"a.txt", "b c.txt"}));
}

TEST_F(AsciiSavingTest, FontChoices) {
  EXPECT_STREQ(AsciiArtFontName(0), "Courier New");
  EXPECT_STREQ(AsciiArtFontName(1), "Lucida Console");
  EXPECT_STREQ(AsciiArtFontName(2), "Consolas");
  // An index outside the choices falls back to the first font.
  EXPECT_STREQ(AsciiArtFontName(7), "Courier New");
}

}  // namespace

namespace {

TEST(AsciiSettings, CustomSetsAndTheOptionsTheyGive) {
  struct Case {
    const char* set;
    int check;
  };
  // 1 stands for fewer than five characters, 2 for a repeated one and 0 for an accepted set.
  // "abcda" is long enough and so gets 2, not 1.
  const Case cases[] = {{"", 1}, {"abcd", 1}, {"abcda", 2}, {"abcde", 0}, {" .:#@x", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CheckCustomCharacters(c.set), c.check) << c.set;
    // There is a problem text exactly when the check is not 0.
    EXPECT_EQ(CustomCharactersProblem(c.check) == nullptr, c.check == 0);
  }
  EXPECT_STREQ(CustomCharactersHint(1), "Add custom characters here");
  EXPECT_STREQ(CustomCharactersHint(2), "Please remove duplicate characters.");

  QVASCIIImageSettings settings;
  // Out of range on purpose: ToOptions brings 400 down to 250, and the 3 set further on up to 20.
  settings.width = 400;
  settings.characterSet = kAsciiSetSimplified;
  settings.fontIndex = 2;
  QVASCIIImageOptions options = settings.ToOptions();
  EXPECT_EQ(options.width, 250u);
  EXPECT_EQ(options.characters, " .,:;ox%#@");
  EXPECT_EQ(options.fontName, "Consolas");
  settings.width = 3;
  settings.characterSet = kAsciiSetCustom;
  settings.customCharacters = "#+-. ";
  options = settings.ToOptions();
  EXPECT_EQ(options.width, 20u);
  EXPECT_EQ(options.characters, "#+-. ");

  // The clipboard copy is set at 3 half-points, the saved files at 5.
  EXPECT_NE(AsciiArtToRtf("ab\r\n", "Courier New", 3).find("\\f0\\fs3 ab\\par "),
            std::string::npos);
}

}  // namespace
