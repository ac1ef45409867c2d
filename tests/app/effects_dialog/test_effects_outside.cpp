// What the effects dialog hands to the desktop: the picture to the desktop's image editor (chosen
// through GIO from private application entries, the file reaching it as one argument whatever its
// name), Help to the topic's page through xdg-open, the information bar's use count, and the
// watermark chooser's file types built from the format registry.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/effects_dialog/EffectsDlg.h"
#include "app/effects_dialog/QVImageEditorLaunch.h"
#include "app/settings/QVWatermarkFileFilter.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodecFilter.h"
#include "codecs/LImageFileIO.h"
#include "services/help/EffectsInfoBar.h"
#include "services/help/HelpLinks.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"
#include "tests/base/LaunchToolStubs.h"

namespace {

class EffectsOutsideTest : public wintest::SettingsWindowTest {};

// Two applications take PNG files: the default one only views them, the other is a raster editor
// (a script that records its arguments). The editor is chosen and gets the file as it is named.
TEST_F(EffectsOutsideTest, PictureGoesToTheRasterEditorAsOneArgument) {
  const std::string data = dir.file("data"), system = dir.file("system"), config = dir.file("config");
  for (const std::string& d : {data, data + "/applications", system, config}) mkdir(d.c_str(), 0700);
  // Only the MIME database of the system, none of its applications.
  ASSERT_EQ(symlink("/usr/share/mime", (system + "/mime").c_str()), 0);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_DATA_DIRS", system.c_str(), 1);
  const std::string log = dir.file("editor.log"), script = dir.file("editor.sh");
  qvtest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + "'\n");
  chmod(script.c_str(), 0755);
  qvtest::WriteFile(data + "/applications/qvtest-viewer.desktop",
                    "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %f\n"
                    "MimeType=image/png;\nCategories=Graphics;Viewer;\n");
  qvtest::WriteFile(data + "/applications/qvtest-editor.desktop",
                    "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + script + " %f\n"
                    "MimeType=image/png;\nCategories=Graphics;2DGraphics;RasterGraphics;\n");
  // The index that the desktop's database tool keeps beside the entries.
  qvtest::WriteFile(data + "/applications/mimeinfo.cache",
                    "[MIME Cache]\nimage/png=qvtest-viewer.desktop;qvtest-editor.desktop;\n");
  qvtest::WriteFile(config + "/mimeapps.list", "[Default Applications]\nimage/png=qvtest-viewer.desktop;\n");
  LImageBuffer picture;
  efxtest::MakePicture(picture, 8, 8);
  const std::string path = dir.file("a \"b\" $(touch x); c.png");
  ASSERT_TRUE(SaveImageFile(&picture, path.c_str()));
  EXPECT_EQ(FindImageEditorFor(path), "qvtest-editor.desktop");
  ASSERT_TRUE(OpenInImageEditor(path));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (access(log.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(qvtest::ReadFile(log), path + "\n");
  EXPECT_NE(access(dir.file("x").c_str(), F_OK), 0) << "nothing of the name ran";
  // A file that is not there goes nowhere.
  EXPECT_FALSE(OpenInImageEditor(dir.file("missing.png")));
  EXPECT_EQ(FindImageEditorFor(""), "");
}

TEST_F(EffectsOutsideTest, HelpOpensTheEffectsTopicPage) {
  qvtest::ToolStubs stubs(dir.file("tools"));
  stubs.Add("xdg-open");
  RegisterHelpTopics();
  EffectsOptions options;
  QVImageCodec output;
  int current = 0;
  EffectsDlg dlg(&options, &output, nullptr, nullptr, &current, false);
  dlg.OnHelp();
  const auto calls = stubs.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 2u);
  EXPECT_EQ(calls[0][1].rfind(BuildOnlineHelpUrl("effects").substr(0, 60), 0), 0u) << calls[0][1];
  EXPECT_NE(calls[0][1].find("/effects.html?"), std::string::npos) << calls[0][1];
  // A topic that is not a plain page name opens nothing.
  OpenHelpTopicInBrowser(nullptr, "../etc");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(stubs.Calls().size(), 1u);
}

TEST_F(EffectsOutsideTest, InformationBarCountsEffectsDialogUses) {
  EXPECT_EQ(ShowEffectsInfoBar(), 1);
  EXPECT_EQ(ShowEffectsInfoBar(), 2);
  EXPECT_EQ(GetSettingInt("InfoBar", "EffectsCount", 0), 2);
  SetSettingString("InfoBar", "EffectsCount", "-7");
  EXPECT_EQ(ShowEffectsInfoBar(), 1) << "a damaged count starts again";
}

// The text and pattern pairs of a file-type list.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& list) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at < list.size()) {
    const size_t a = list.find('\0', at);
    const size_t b = list.find('\0', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      ADD_FAILURE() << "an entry without its two NUL bytes";
      break;
    }
    out.emplace_back(list.substr(at, a - at), list.substr(a + 1, b - a - 1));
    at = b + 1;
  }
  return out;
}

class PngOnly : public LImageCodecFilter {
 public:
  bool IsFormatAllowed(LImageCodec id, int mode) override {
    return id.Get() == kImageCodecPNG && LImageCodecFilter::IsFormatAllowed(id, mode);
  }
};

void Preferred(std::string* out) { *out = "*.png;*.jpg"; }

TEST_F(EffectsOutsideTest, WatermarkFileTypesComeFromTheFormatRegistry) {
  // Every readable format: the joined pattern is too long, so the preferred images lead.
  SetWatermarkChooserFormats(nullptr, Preferred);
  std::string all;
  ASSERT_TRUE(BuildWatermarkFileFilter(all));
  auto pairs = Pairs(all);
  ASSERT_GT(pairs.size(), 5u);
  EXPECT_EQ(pairs[0].first, "Preferred images");
  EXPECT_EQ(pairs[0].second, "*.png;*.jpg");
  bool png = false;
  for (size_t i = 1; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i].second.rfind("*.", 0), 0u) << pairs[i].first;
    png = png || pairs[i].second.find("*.png") != std::string::npos;
    if (i > 1) {
      EXPECT_LT(pairs[i - 1].first, pairs[i].first) << "sorted by text";
    }
  }
  EXPECT_TRUE(png);
  // One format: "All images" over it, then its own entry.
  PngOnly filter;
  SetWatermarkChooserFormats(&filter, Preferred);
  std::string one;
  ASSERT_TRUE(BuildWatermarkFileFilter(one));
  pairs = Pairs(one);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, "All images");
  EXPECT_EQ(pairs[0].second, pairs[1].second);
  SetWatermarkChooserFormats(nullptr, nullptr);
}

}  // namespace
