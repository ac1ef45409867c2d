// Journeys through the main window's own controls, one window each, driven with xdotool as a user
// drives them: the toolbar's list buttons, Browse and a typed output folder, Compression
// Settings, the tabs, and every item of the menus and button of the toolbar once. Each is judged
// by the files written and the settings stored, or for a command that opens a window, by that
// window coming up and going again.
#include <signal.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/effects_dialog/QVEffectsResizePanel.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "codecs/LImageCodec.h"
#include "gui/framework/LMenu.h"
#include "tests/gui/FileChooserDriver.h"
#include "tests/app/MainWindowJourney.h"
#include "tests/app/PdfFixtures.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/X11Windows.h"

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
  journey.Then("Remove is clicked", [&] { return window->Files().SelectedCount() == 1; }, [&] {
    const AKRect button = ToolBarButton(kCmdRemoveSelected);
    journey.Click(ToolBarView(), &button);
  });
  journey.Then("Remove asks first", [&] {
    return AlertShown() && WindowTexts(ShownAlert()).find("remove selected file") != std::string::npos;
  }, [&] { journey.Keys(ShownAlert(), {"Return"}); });
  journey.Then("Select All is clicked", [&] { return window->Files().Rows().size() == 2 && !AlertShown(); }, [&] {
    const AKRect button = ToolBarButton(kCmdSelectAll);
    journey.Click(ToolBarView(), &button);
  });
  // The desktop's folder chooser is answered through its own interface.
  std::unique_ptr<xdisplay::ChooserDriver> chooser;
  journey.Then("Browse is clicked", [&] { return window->Files().SelectedCount() == 2; }, [&] {
    chooser = std::make_unique<xdisplay::ChooserDriver>(
        "Locate output folder...", [&](GtkFileChooser* c) { gtk_file_chooser_select_filename(c, browsed.c_str()); },
        browsed);
    journey.Click(window->FindControl(kMainBrowseFolder));
  });
  journey.Then("the browsed folder is the output", [&] { return window->Options().outputFolder == browsed; },
               [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the first batch has ended", [&] {
    return !window->Conversion().Running() && qvtest::ListFolder(browsed).size() == 2;
  }, [&] {
    // One typist: the click, the keys and the text in this order.
    const auto [x, y] = WindowPixelCentre(window->FindControl(kMainOutputFolderBox));
    const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(Main()));
    journey.Xdo({"windowfocus", "--sync", xid, "mousemove", "--window", xid, std::to_string(x), std::to_string(y),
                 "click", "1", "sleep", "0.5", "key", "ctrl+a", "sleep", "0.3", "type", "--delay", "10", typed});
  });
  journey.Then("the typed folder is in the box", [&] {
    std::string shown;
    window->GetControlTextLong(kMainOutputFolderBox, &shown);
    return shown == typed;
  }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the second batch has ended", [&] {
    return !window->Conversion().Running() && qvtest::ListFolder(typed).size() == 2;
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
  window->Files().SelectAll(false);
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
  journey.Then("the photo is converted", [&] { return !window->Conversion().Running() && window->infoBar.shown; }, [&] {
    const AKRect tab = ToolBarTab("Edit");
    journey.Click(ToolBarView(), &tab);
  });
  journey.Then("Edit shows Flip", [&] { return window->ToolBar().p->CurrentTab()->name == "Edit"; }, [&] {
    const AKRect flip = ToolBarButton(2088);
    journey.Click(ToolBarView(), &flip);
  });
  journey.Then("the effects window comes", [&] { return ShownWindow("Image Effects") != nullptr; });
  ThenEscapeCloses(journey, "Image Effects");
  journey.Then("the Help tab is clicked", [] { return true; }, [&] {
    const AKRect tab = ToolBarTab("Help");
    journey.Click(ToolBarView(), &tab);
  });
  for (int command : {int(kCommandHelp), 2133, 2134}) {
    journey.Then("Help shows " + std::to_string(command), [&] { return window->ToolBar().p->CurrentTab()->name == "Help"; },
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
  journey.Then("TIFF is the output format", [&] { return window->Options().outputFormat.output.FormatId() == kImageCodecTIFF; },
               {}, 30000);
  ASSERT_TRUE(journey.Run()) << journey.stuck << "; keys from item " << at << " to " << to;
  qvtest::CloseMainWindow(window);

  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  std::vector<std::string> args = {qvtest::ProgramPath(), "-Add", photo, "-SelectAll"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  auto xdo = [&](std::vector<std::string> a) {
    a.insert(a.begin(), xdotool);
    return qvtest::RunTool(a).output;
  };
  xwindows::Windows windows;
  const uint32_t found = xwindows::Windows::WaitFor(
      [&] { return windows.First({"^Quorvanta by Ostrel Software - photo.jpg$"}); }, 60000);
  const std::string program = found ? std::to_string(found) : std::string();
  ASSERT_FALSE(program.empty()) << "the program's window never came";
  struct stat st {};
  for (int i = 0; i < 600 && stat((out + "/photo.tif").c_str(), &st) != 0; ++i) {
    if (i % 100 == 0) xdo({"windowfocus", "--sync", program, "key", "F3"});
    usleep(100000);
  }
  usleep(1000000);
  EXPECT_EQ(Identify(out + "/photo.tif"), "TIFF 96 64");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"photo.tif"}));
  // Pressed again every few seconds, as a user would: a busy machine may let the first press
  // reach the window before it takes keys. Again without waiting for the focus, which a window
  // that is going away would never take.
  xdo({"windowfocus", "--sync", program, "key", "ctrl+q"});
  int status = -1;
  for (int i = 1; i <= 600 && waitpid(pid, &status, WNOHANG) != pid; ++i) {
    if (i % 50 == 0) xdo({"windowfocus", program, "key", "ctrl+q"});
    usleep(100000);
  }
  if (!WIFEXITED(status)) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A button of the Home tab and the steps that follow its click: each answers the window the
// button opened as a user would and ends once the effect on the files or settings is there.
struct ButtonJourney {
  int command;
  std::function<void(Journey&)> then;
};

class ToolBarJourneys : public ControlJourneys {
 protected:
  void ThenClick(Journey& journey, int command) {
    journey.Then("the button " + std::to_string(command) + " is clicked", [this] {
      return AKMenu::GetTrackedMenu() == nullptr && !window->Conversion().Running();
    }, [=, this, &journey] {
      const AKRect button = ToolBarButton(command);
      journey.Click(ToolBarView(), &button);
    });
  }
  // Each button in turn, once nothing is left open from the one before.
  void Walk(const std::vector<ButtonJourney>& buttons) {
    Journey journey(xdotool);
    for (const ButtonJourney& b : buttons) {
      journey.Then("nothing is open before " + std::to_string(b.command), [] {
        for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows())
          if (w->IsVisible() && w->GetTitle().rfind("Quorvanta by", 0) != 0 && AKGtkHost::GetNativeWindowId(w)) return false;
        return AKMenu::GetTrackedMenu() == nullptr;
      });
      ThenClick(journey, b.command);
      b.then(journey);
    }
    ASSERT_TRUE(journey.Run()) << journey.stuck;
  }
  // Steps that convert the selected rows with F3 (after the keys given) and wait until the batch
  // has written what it should.
  void ThenConvert(Journey& journey, const std::function<bool()>& written, std::vector<std::string> keys = {}) {
    keys.push_back("F3");
    journey.Then("F3 converts", [this] { return !window->Conversion().Running(); }, [this, &journey, keys] {
      journey.Keys(Main(), keys);
    });
    journey.Then("the batch has written its files", [=, this] { return !window->Conversion().Running() && written(); });
  }
  // Steps that click the effects window's OK once ready says its settings are there, again every
  // few seconds until it has gone: a window that has only just come up (or grown a panel) on a
  // loaded machine may not take the first click.
  void ThenEffectsOK(Journey& journey, const std::function<bool()>& ready) {
    journey.Then("the effects window is set", [=] { return ShownWindow("Image Effects") && ready(); });
    auto last = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    journey.Then("OK closes the effects window", [&journey, last] {
      AKWindow* effects = ShownWindow("Image Effects");
      if (!effects) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now - *last > std::chrono::seconds(3)) {
        *last = now;
        journey.Click(TaggedView(effects->GetContentView(), kCommandOK));
      }
      return false;
    });
  }
  // The value (0 to 1) of the picture's red channel at a pixel, as ImageMagick reads it.
  double Red(const std::string& path, int x, int y) {
    const std::string fx = "%[fx:p{" + std::to_string(x) + "," + std::to_string(y) + "}.r]";
    return std::atof(qvtest::RunTool({convert, path, "-format", fx, "info:"}).output.c_str());
  }
};

// Add File(s) and Add Folder through the desktop's chooser list what was chosen and a Convert
// writes it; Settings stores "Replace existing images", so that Resize to half, typed into the
// effects window, replaces the written file with one of half the size.
TEST_F(ToolBarJourneys, AddSettingsAndResizeDoWhatTheySay) {
  const std::string more = in + "/more";
  mkdir(more.c_str(), 0755);
  const std::string a = Picture("a.jpg", "96x64", "xc:gray50");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "80x60", "plasma:fractal", more + "/b.jpg"}).exitCode, 0);
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "80x60", "plasma:fractal", more + "/c.jpg"}).exitCode, 0);
  Open();
  const std::string aOut = out + "/a.jpeg";
  std::unique_ptr<xdisplay::ChooserDriver> chooser;
  // A click that reaches the window while the last chooser is still going away opens nothing: it
  // is clicked again after a while, as a user would.
  auto chooses = [&](int command, std::string path, size_t rows) {
    return [&, command, path, rows](Journey& j) {
      auto clicked = std::make_shared<std::chrono::steady_clock::time_point>();
      j.Then("the chooser comes and " + path + " is chosen", [] { return true; }, [&, path, clicked] {
        *clicked = std::chrono::steady_clock::now();
        chooser = std::make_unique<xdisplay::ChooserDriver>(
            "Locate image files", [path](GtkFileChooser* c) { gtk_file_chooser_select_filename(c, path.c_str()); }, path);
      });
      j.Then(path + " is listed", [&, command, rows, clicked] {
        if (!chooser->filled() && std::chrono::steady_clock::now() - *clicked > std::chrono::seconds(8)) {
          *clicked = std::chrono::steady_clock::now();
          const AKRect button = ToolBarButton(command);
          j.Click(ToolBarView(), &button);
        }
        return window->Files().Rows().size() == rows;
      });
    };
  };
  Walk({
      {kCmdAddFiles, chooses(kCmdAddFiles, a, 1)},
      {kCmdAddFolder, [&](Journey& j) {
         chooses(kCmdAddFolder, more, 3)(j);
         ThenConvert(j, [&] { return qvtest::ListFolder(out).size() == 3; }, {"ctrl+a"});
       }},
      {kCmdSettings, [&](Journey& j) {
         j.Then("Settings comes; Replace is clicked", [] { return ShownWindow("Quorvanta Settings") != nullptr; }, [&] {
           j.Click(TaggedView(ShownWindow("Quorvanta Settings")->GetContentView(), QVOverwriteOptionsPage::kReplaceId));
         });
         j.Then("Return accepts", [] { return true; }, [&] { j.Keys(ShownWindow("Quorvanta Settings"), {"Return"}, "1"); });
         j.Then("Settings has gone", [] { return ShownWindow("Quorvanta Settings") == nullptr; });
         j.Then("a's row is clicked", [] { return true; }, [&] {
           const AKRect row = List()->RectOfRow(RowOf(a));
           j.Click(List(), &row);
         });
         // The click's typist and the next command's run side by side: Resize waits for it.
         j.Then("a alone is selected", [&] { return window->Files().SelectedCount() == 1; });
       }},
      {kCmdResize, [&](Journey& j) {
         j.Then("the effects window comes; half is typed as the percentage", [&] {
           return ShownWindow("Image Effects") && TaggedView(ShownWindow("Image Effects")->GetContentView(),
                                                               QVEffectsResizePanel::kPercentId + 1);
         }, [&] {
           AKView* percent = TaggedView(ShownWindow("Image Effects")->GetContentView(), QVEffectsResizePanel::kPercentId + 1);
           const auto [x, y] = WindowPixelCentre(percent);
           const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(percent->GetWindow()));
           j.Xdo({"sleep", "1", "windowfocus", "--sync", xid, "mousemove", "--window", xid, std::to_string(x),
                  std::to_string(y), "click", "1", "sleep", "0.3", "key", "ctrl+a", "type", "50"});
         });
         ThenEffectsOK(j, [&] {
           auto* field = dynamic_cast<AKTextField*>(
               TaggedView(ShownWindow("Image Effects")->GetContentView(), QVEffectsResizePanel::kPercentId + 1));
           return field && field->GetStringValue() == "50";
         });
         ThenConvert(j, [&] { return Identify(aOut) == "JPEG 48 32"; });
       }},
  });
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"a.jpeg", "b.jpeg", "c.jpeg"}));
  EXPECT_EQ(Identify(out + "/b.jpeg"), "JPEG 80 60");
  EXPECT_EQ(Identify(aOut), "JPEG 48 32");
  EXPECT_EQ(Setting("Options", "Overwrite"), "1");
}

// Compress's quality and a vignette from the Effects drop-down each reach the file written; Print
// and Email open their windows, which Escape closes with nothing started.
TEST_F(ToolBarJourneys, CompressEffectsPrintAndEmailDoWhatTheySay) {
  UseFlags("DFWkNFyeTQXsQUORVANTANewemaildlgon");
  SetSettingString("Options", "Overwrite", "1");
  SetSettingString("ImageEncode", "JPEGQuality", "90");
  const std::string a = Picture("a.jpg", "96x64", "xc:gray50");
  qvtest::ToolStubs stubs(dir.file("bin"));
  for (const char* tool : {"xdg-open", "xdg-email", "lp", "lpr"}) stubs.Add(tool);
  Open();
  Add({a});
  const std::string aOut = out + "/a.jpeg";
  std::string storedQuality;
  Walk({
      {kCmdCompress, [&](Journey& j) {
         j.Then("the JPEG settings come; a quarter along the slider is clicked",
                [] { return ShownWindow("JPEG Compression Settings") != nullptr; }, [&] {
           AKView* slider = TaggedView(ShownWindow("JPEG Compression Settings")->GetContentView(), QVQualityCompressDlg::kSliderId);
           const AKRect b = slider->GetBounds();
           const AKRect quarter(b.MinX() + b.Width() / 4 - 1, b.MinY(), 2, b.Height());
           j.Click(slider, &quarter);
         });
         j.Then("OK is pressed", [] { return true; }, [&] { j.Keys(ShownWindow("JPEG Compression Settings"), {"Return"}, "1"); });
         j.Then("the settings have gone", [] { return ShownWindow("JPEG Compression Settings") == nullptr; },
                [&] { storedQuality = Setting("ImageEncode", "JPEGQuality"); });
         ThenConvert(j, [&] {
           return qvtest::RunTool({identify, "-format", "%Q", aOut}).output == Setting("ImageEncode", "JPEGQuality");
         });
       }},
      {kCmdHomeEffectsMenu, [&](Journey& j) {
         j.Then("its menu opens; Vignette is chosen", [] { return AKMenu::GetTrackedMenu() != nullptr; }, [&] {
           j.Keys(Main(), KeysToChoose(AKMenu::GetTrackedMenu(), "Vignette..."));
         });
         ThenEffectsOK(j, [] { return true; });
         ThenConvert(j, [&] { return Red(aOut, 0, 0) < Red(aOut, 48, 32) - 0.1; });
       }},
      {kCmdPrint, [&](Journey& j) {
         j.Then("the print window comes", [] { return ShownWindow("Print") != nullptr; });
         ThenEscapeCloses(j, "Print");
       }},
      {kCmdEmail, [&](Journey& j) {
         j.Then("the e-mail window comes", [] { return ShownWindow("Send Email") != nullptr; });
         ThenEscapeCloses(j, "Send Email");
       }},
  });
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"a.jpeg"}));
  EXPECT_NE(storedQuality, "90") << "the slider's quality was not stored";
  EXPECT_EQ(qvtest::RunTool({identify, "-format", "%Q", aOut}).output, storedQuality);
  // The vignette darkens the corners of the even grey and leaves its middle.
  EXPECT_NEAR(Red(aOut, 48, 32), 0.5, 0.05);
  EXPECT_LT(Red(aOut, 0, 0), 0.4);
  EXPECT_TRUE(stubs.Calls().empty()) << "a page, a printer or a mail program was started";
}

// What choosing a menu item leads to: ready once it has happened, then `after` undoes what is
// left open.
struct MenuOutcome {
  std::string menu, item;
  std::function<bool()> ready;
  std::function<void(Journey&)> after;
  std::string closes = {};  // the title of a window then closed with Escape
};

class MenuJourneys : public ControlJourneys {
 protected:
  // The window with the title comes up and is closed with Escape.
  MenuOutcome Opens(const std::string& menu, const std::string& item, const std::string& title) {
    return {menu, item, [title] { return ShownWindow(title) != nullptr; }, {}, title};
  }
  // The desktop's file chooser with the title comes up and is closed with Escape.
  MenuOutcome Chooses(const std::string& menu, const std::string& item, const std::string& title) {
    return {menu, item, [title] { return ShownChooser(title); }, [title](Journey& j) {
              j.Xdo({"sleep", "1", "search", "--onlyvisible", "--name", "^" + title + "$", "windowfocus", "--sync",
                     "%1", "key", "Escape"});
            }};
  }
  static bool ShownChooser(const std::string& title) {
    bool found = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
      found |= t && title == t && gtk_widget_get_mapped(GTK_WIDGET(w->data));
    }
    g_list_free(windows);
    return found;
  }
  // Every outcome in turn, each after the last one's window has gone.
  void Walk(const std::vector<MenuOutcome>& outcomes) {
    Journey journey(xdotool);
    for (const MenuOutcome& o : outcomes) {
      journey.Then("nothing else is open before " + o.item, [] {
        for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows())
          if (w->IsVisible() && w->GetTitle().rfind("Quorvanta by", 0) != 0 && AKGtkHost::GetNativeWindowId(w)) return false;
        return AKMenu::GetTrackedMenu() == nullptr && !ShownChooser("Locate image files");
      });
      ThenMenuItem(journey, o.menu, o.item);
      journey.Then(o.menu + " > " + o.item + " does what it says", o.ready,
                   [&journey, after = o.after] { if (after) after(journey); }, 60000);
      if (!o.closes.empty()) ThenEscapeCloses(journey, o.closes);
    }
    ASSERT_TRUE(journey.Run()) << journey.stuck;
  }
};

// File and Tools, item by item, each once: the list commands change the list, the rest open their
// windows or pages, and Convert writes the selected files.
TEST_F(MenuJourneys, FileAndToolsItemsDoWhatTheySay) {
  const std::string a = Picture("a.jpg", "64x48"), b = Picture("b.jpg", "64x48"), c = Picture("c.jpg", "64x48");
  qvtest::ToolStubs stubs(dir.file("bin"));
  stubs.Add("xdg-open");
  UseFlags("ZTUjSJke");
  Open();
  Add({a, b});
  // The preview takes one selected file.
  Journey first(xdotool);
  first.Then("a's row is clicked", [] { return true; }, [&] {
    const AKRect row = List()->RectOfRow(RowOf(a));
    first.Click(List(), &row);
  });
  first.Then("a alone is selected", [&] { return window->Files().SelectedCount() == 1; });
  ASSERT_TRUE(first.Run(60000)) << first.stuck;
  const std::string file = "File", tools = "Tools";
  auto selected = [&](size_t n) { return [this, n] { return window->Files().SelectedCount() == n; }; };
  auto pages = [&](size_t n) { return [&stubs, n] { return stubs.Calls().size() == n; }; };
  Walk({
      Opens(file, "Preview selected image...", a),
      {file, "Open folder of the selected image", pages(1), {}},
      {file, "Open output folder", pages(2), {}},
      Chooses(file, "Add file(s)...", "Locate image files"),
      Chooses(file, "Add folder...", "Locate image files"),
      {file, "Select all files", selected(2), {}},
      {file,
       "Convert",
       [&] { return !window->Conversion().Running() && qvtest::ListFolder(out).size() == 2; },
       {}},
      Opens(file, "Combine...", "Combine"),
      Opens(tools, "Convert to Vector...", "SVG Output Options"),
      Opens(tools, "Convert image to ASCII art...", "Quorvanta ASCII Image Generator"),
      {file, "Remove all files", [&] { return window->Files().Rows().empty(); },
       [&](Journey&) {
         QVFileCommands::AddFiles(window->Parts(), {c});
         window->Files().ShowChanges();
       }},
      {file, "Remove file", [&] { return AlertShown(); },
       [&](Journey& j) { j.Keys(ShownAlert(), {"Return"}, "1"); }},
  });
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return window->Files().Rows().empty(); }, 20000)) << "Remove kept the selected row";
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"a.jpeg", "b.jpeg"}));
  const auto calls = stubs.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // Without a file manager's service to point at the item, its folder opens.
  EXPECT_EQ(calls[0].back(), "file://" + in);
  EXPECT_EQ(calls[1].back(), "file://" + out) << "the output folder itself opens";
}

// The list's right-click menu with one PDF selected offers the viewer, which shows PDFs (File's
// item opens it, above): its item is enabled as File's is.
TEST_F(MenuJourneys, TheListMenuOffersThePreviewOfOneSelectedPdf) {
  const std::string jpeg = Picture("page.jpg", "60x80"), pdf = in + "/leaflet.pdf";
  ASSERT_TRUE(qvtest::WriteFile(pdf, qvtest::ScanPdfPages(qvtest::ReadFile(jpeg), 60, 80, 2)));
  UseFlags("A01n");  // the one menu of the list, whatever is selected
  Open();
  Add({pdf});
  bool seen = false, enabled = false, mainEnabled = false;
  Journey journey(xdotool);
  journey.Then("the PDF's row is clicked", [] { return true; }, [&] {
    const AKRect row = List()->RectOfRow(RowOf(pdf));
    journey.Click(List(), &row);
  });
  // The right button goes down only once the left one is back up: pressed during the left
  // click's press, it would belong to that click and open no menu.
  journey.Then("it is selected and right-clicked",
               [&] { return window->Files().SelectedCount() == 1 && !journey.Typing(); }, [&] {
    const AKRect row = List()->RectOfRow(RowOf(pdf));
    const auto [x, y] = WindowPixelCentre(List(), &row);
    const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(Main()));
    journey.Xdo({"windowfocus", "--sync", xid, "mousemove", "--window", xid, std::to_string(x), std::to_string(y),
                 "click", "3"});
  });
  journey.Then("its menu opens", [] { return AKMenu::GetTrackedMenu() != nullptr; }, [&] {
    const AKMenuItem* item = AKMenu::GetTrackedMenu()->ItemWithTag(kCmdPreview);
    seen = item && item->GetTitle() == "Preview selected image...";
    enabled = item && item->IsEnabled();
    mainEnabled = IsMainMenuItemEnabled(kCmdPreview);
    journey.Keys(Main(), {"Escape"});
  });
  journey.Then("the menu closes", [] { return AKMenu::GetTrackedMenu() == nullptr; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_TRUE(seen);
  EXPECT_TRUE(mainEnabled) << "File's item";
  EXPECT_TRUE(enabled) << "\"Preview selected image...\" is greyed with one PDF selected";
}

// The items of Effects, each opening the effects window: those whose effect is neutral until
// changed (the geometry and the adjustments), or the others, which turn their effect on as the
// window opens or as their panel is added.
class EffectsMenuJourneys : public MenuJourneys {
 protected:
  std::vector<MenuOutcome> Items(bool neutral) {
    const std::set<std::string> neutralItems = {"Brightness...", "Color Curves...", "Contrast...", "Crop...",
                                                "Exposure...",   "Flip...",         "Resize...",   "Rotate...",
                                                "Saturation...", "Temperature..."};
    std::vector<MenuOutcome> outcomes;
    AKMenu* bar = window->menuBar->GetMenu();
    for (int i = 0; i < bar->GetNumberOfItems(); ++i) {
      if (bar->GetItemAtIndex(i)->GetTitle() != "Effects") continue;
      AKMenu* effects = bar->GetItemAtIndex(i)->GetSubmenu();
      for (int k = 0; k < effects->GetNumberOfItems(); ++k) {
        AKMenuItem* item = effects->GetItemAtIndex(k);
        if (item->IsSeparator() || item->IsHidden() || item->HasSubmenu()) continue;
        if (neutralItems.count(item->GetTitle()) == size_t(neutral))
          outcomes.push_back(Opens("Effects", item->GetTitle(), "Image Effects"));
      }
    }
    return outcomes;
  }
};

// Escape from the effects window opened on a neutral effect adds no effect to the row.
TEST_F(EffectsMenuJourneys, NeutralItemsOpenTheEffectsWindowAndAddNoEffect) {
  Open();
  Add({Picture("a.jpg", "64x48")});
  const std::vector<MenuOutcome> items = Items(true);
  ASSERT_GE(items.size(), 6u);
  Walk(items);
  EXPECT_EQ(List()->GetCellText(0, kColumnEffects), "") << "an effect was added though nothing was changed";
}

TEST_F(EffectsMenuJourneys, OtherItemsOpenTheEffectsWindow) {
  Open();
  Add({Picture("a.jpg", "64x48")});
  const std::vector<MenuOutcome> items = Items(false);
  ASSERT_GE(items.size(), 3u);
  Walk(items);
}

}  // namespace
