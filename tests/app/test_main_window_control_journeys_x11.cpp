// Journeys through the main window's own controls, one window each, driven with xdotool as a user
// drives them: the toolbar's list buttons, Browse and a typed output folder, Compression
// Settings, the tabs, and every item of the menus and button of the toolbar once. Each is judged
// by the files written and the settings stored, or for a command that opens a window, by that
// window coming up and going again.
#include <signal.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/settings/QVQualityCompressDlg.h"
#include "codecs/LImageCodec.h"
#include "tests/gui/FileChooserDriver.h"
#include "tests/app/MainWindowJourney.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/conversion/ConversionFixtures.h"

namespace {

class ControlJourneys : public MainWindowJourneys {};

// Remove takes the clicked row out of the list, Select All selects the rest, Browse chooses the
// folder the next conversion writes into, and a folder typed into the box the one after it; the
// typed folder is what the settings keep.
TEST_F(ControlJourneys, ListButtonsBrowseAndATypedFolderDecideWhatIsWrittenWhere) {
  const std::string a = Picture("a.jpg", "64x48"), b = Picture("b.jpg", "64x48"), c = Picture("c.jpg", "64x48");
  const std::string browsed = dir.file("browsed"), typed = dir.file("typed");
  mkdir(browsed.c_str(), 0755);
  mkdir(typed.c_str(), 0755);
  Open();
  Add({a, b, c});
  Journey journey(xdotool);
  journey.Then("b's row is clicked", [] { return true; }, [&] {
    const AKRect row = List()->RectOfRow(RowOf(b));
    journey.Click(List(), &row);
  });
  journey.Then("Remove is clicked", [&] { return window->SelectedCount() == 1; }, [&] {
    const AKRect button = ToolBarButton(kCmdRemoveSelected);
    journey.Click(ToolBarView(), &button);
  });
  journey.Then("Remove asks first", [&] {
    return AlertShown() && WindowTexts(ShownWindow(kAlertTitle)).find("remove selected file") != std::string::npos;
  }, [&] { journey.Keys(ShownWindow(kAlertTitle), {"Return"}); });
  journey.Then("Select All is clicked", [&] { return window->rows.size() == 2 && !AlertShown(); }, [&] {
    const AKRect button = ToolBarButton(kCmdSelectAll);
    journey.Click(ToolBarView(), &button);
  });
  // The desktop's folder chooser is answered through its own interface.
  std::unique_ptr<xdisplay::ChooserDriver> chooser;
  journey.Then("Browse is clicked", [&] { return window->SelectedCount() == 2; }, [&] {
    chooser = std::make_unique<xdisplay::ChooserDriver>(
        "Locate output folder...", [&](GtkFileChooser* c) { gtk_file_chooser_select_filename(c, browsed.c_str()); },
        browsed);
    journey.Click(window->FindControl(kMainBrowseFolder));
  });
  journey.Then("the browsed folder is the output", [&] { return window->options.outputFolder == browsed; },
               [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the first batch has ended", [&] {
    return !window->conversionRunning && qvtest::ListFolder(browsed).size() == 2;
  }, [&] {
    journey.Click(window->FindControl(kMainOutputFolderBox));
    journey.Keys(Main(), {"ctrl+a"});
    journey.Xdo({"sleep", "0.5", "type", "--delay", "10", typed});
  });
  journey.Then("the typed folder is in the box", [&] {
    std::string shown;
    window->GetControlTextLong(kMainOutputFolderBox, &shown);
    return shown == typed;
  }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the second batch has ended", [&] {
    return !window->conversionRunning && qvtest::ListFolder(typed).size() == 2;
  });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  const std::set<std::string> written = {"a.jpeg", "c.jpeg"};
  EXPECT_EQ(qvtest::ListFolder(browsed), written);
  EXPECT_EQ(qvtest::ListFolder(typed), written);
  for (const std::string& name : written) EXPECT_EQ(Identify(typed + "/" + name), "JPEG 64 48") << name;
  EXPECT_TRUE(qvtest::ListFolder(out).empty());
  qvtest::CloseMainWindow(window);
  EXPECT_EQ(Setting("Options", "Output folder"), typed);
  EXPECT_EQ(Setting("Output folder", "Item 1"), typed);
}

// Compression Settings with no row selected opens the output format's own settings: a click on
// the quality slider is stored and the next JPEG is written at that quality. The toolbar's tabs
// show their buttons: Edit's Flip opens the effects window, and the Help tab's three buttons
// open their pages.
TEST_F(ControlJourneys, CompressionSettingsAndTheToolBarTabsDoWhatTheySay) {
  const std::string photo = Picture("photo.jpg", "96x64");
  qvtest::ToolStubs stubs(dir.file("bin"));
  stubs.Add("xdg-open");
  SetSettingString("ImageEncode", "JPEGQuality", "90");
  Open();
  Add({photo});
  Journey journey(xdotool);
  window->SelectAll(false);
  journey.Then("Compression Settings is clicked", [&] { return true; }, [&] {
    journey.Click(window->FindControl(kMainEncoderSettings));
  });
  journey.Then("the JPEG settings come; a quarter along the slider is clicked",
               [&] { return ShownWindow("JPEG Compression Settings") != nullptr; }, [&] {
    AKView* slider = TaggedView(ShownWindow("JPEG Compression Settings")->GetContentView(), QVQualityCompressDlg::kSliderId);
    ASSERT_NE(slider, nullptr);
    const AKRect b = slider->GetBounds();
    const AKRect quarter(b.MinX() + b.Width() / 4 - 1, b.MinY(), 2, b.Height());
    journey.Click(slider, &quarter);
  });
  journey.Then("OK is pressed", [&] { return true; },
               [&] { journey.Keys(ShownWindow("JPEG Compression Settings"), {"Return"}, "1"); });
  journey.Then("the settings have gone", [&] { return !ShownWindow("JPEG Compression Settings"); },
               [&] { journey.Keys(Main(), {"ctrl+a", "F3"}); });
  journey.Then("the photo is converted", [&] { return !window->conversionRunning && window->infoBar.shown; }, [&] {
    const AKRect tab = ToolBarTab("Edit");
    journey.Click(ToolBarView(), &tab);
  });
  journey.Then("Edit shows Flip", [&] { return window->toolBar.p->CurrentTab()->name == "Edit"; }, [&] {
    const AKRect flip = ToolBarButton(2088);
    journey.Click(ToolBarView(), &flip);
  });
  journey.Then("the effects window comes", [&] { return ShownWindow("Image Effects") != nullptr; },
               [&] { journey.Keys(ShownWindow("Image Effects"), {"Escape"}, "1.5"); });
  journey.Then("the Help tab is clicked", [&] { return !ShownWindow("Image Effects"); }, [&] {
    const AKRect tab = ToolBarTab("Help");
    journey.Click(ToolBarView(), &tab);
  });
  for (int command : {int(kCommandHelp), 2133, 2134}) {
    journey.Then("Help shows " + std::to_string(command), [&] { return window->toolBar.p->CurrentTab()->name == "Help"; },
                 [&, command] {
                   const AKRect button = ToolBarButton(command);
                   journey.Click(ToolBarView(), &button);
                 });
    journey.Then("its page is opened", [&, command] {
      return stubs.Calls().size() == size_t(command == 2133 ? 2 : command == 2134 ? 3 : 1);
    }, {}, 20000);
  }
  ASSERT_TRUE(journey.Run()) << journey.stuck;

  const std::string quality = Setting("ImageEncode", "JPEGQuality");
  EXPECT_NE(quality, "90") << "the slider's quality was not stored";
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%Q", out + "/photo.jpeg"}).output, quality);
  std::vector<std::string> pages;
  for (const auto& call : stubs.Calls()) pages.push_back(call.back());
  EXPECT_EQ(pages, (std::vector<std::string>{"https://www.ostrelsoftware.example/quorvanta/",
                                             "https://www.ostrelsoftware.example/forum/",
                                             "https://www.ostrelsoftware.example/quorvanta/faq.html"}));
}

// A format chosen in the window holds after a restart: the program started anew on the same
// settings converts to it when its window takes F3, and ends with Ctrl+Q.
TEST_F(ControlJourneys, TheChosenFormatHoldsAfterARestart) {
  const std::string photo = Picture("photo.jpg", "96x64");
  Open();
  Journey journey(xdotool);
  int at = -1, to = -1;
  ThenChooseFormat(journey, kImageCodecTIFF, &at, &to);
  journey.Then("TIFF is the output format", [&] { return window->options.outputFormat.outputIndex == kImageCodecTIFF; },
               {}, 30000);
  ASSERT_TRUE(journey.Run()) << journey.stuck << "; keys from item " << at << " to " << to;
  qvtest::CloseMainWindow(window);

  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  std::vector<std::string> args = {QV_PROGRAM, "-Add", photo, "-SelectAll"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  auto xdo = [&](std::vector<std::string> a) {
    a.insert(a.begin(), xdotool);
    return qvtest::RunTool(a).output;
  };
  std::string program;
  for (int i = 0; i < 600 && program.empty(); ++i) {
    program = xdo({"search", "--onlyvisible", "--name", "^Quorvanta by Ostrel Software - photo.jpg$"});
    if (program.empty()) usleep(100000);
  }
  program = program.substr(0, program.find('\n'));
  ASSERT_FALSE(program.empty()) << "the program's window never came";
  struct stat st {};
  for (int i = 0; i < 600 && stat((out + "/photo.tif").c_str(), &st) != 0; ++i) {
    if (i % 100 == 0) xdo({"windowfocus", "--sync", program, "key", "F3"});
    usleep(100000);
  }
  usleep(1000000);
  EXPECT_EQ(Identify(out + "/photo.tif"), "TIFF 96 64");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"photo.tif"}));
  xdo({"windowfocus", "--sync", program, "key", "ctrl+q"});
  int status = -1;
  for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(100000);
  if (!WIFEXITED(status)) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
