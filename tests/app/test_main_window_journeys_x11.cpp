// Journeys through the main window as a user takes them: the window the program makes, on a real
// X display through the GTK host with fresh settings and folders, driven from outside by xdotool
// (clicks, keys, the pop-up's menu, the questions' buttons). What each journey changes is checked
// on the files written and the settings stored; what the window tells (the rows' status cells and
// tips, the bar, the boxes) is read from the window as it shows it.
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/preview/PreviewPane.h"
#include "app/preview/QVOutputWindow.h"
#include "base/files/LPath.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/FileStatus.h"
#include "gui/cocoa/LCocoaViews.h"
#include "options/ConversionOptions.h"
#include "tests/app/MainWindowJourney.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/conversion/ConversionFixtures.h"

namespace {



// The "Convert to File" pop-up chosen with the mouse and the keyboard: the grid follows, the
// option is stored, Convert writes that format, and a restart shows the same choice.
TEST_F(MainWindowJourneys, ConvertToFilePopUpGridAndStoredFormatAgree) {
  const std::string photo = Picture("photo.jpg", "96x64");
  Open();
  Add({photo});
  ASSERT_EQ(window->Options().outputFormat.output.FormatId(), kImageCodecJPEG);
  auto popup = [&] { return dynamic_cast<LCocoaPullDownListImpl*>(window->FindControl(kMainOutputFormatBox)); };
  auto shownData = [&] { return window->GetPullDownItemData(kMainOutputFormatBox, window->GetPullDownSelection(kMainOutputFormatBox)); };
  auto gridData = [&]() -> int64_t {
    QVOutputWindow* grid = MainDialogProbe::FormatGrid(*window);
    const int n = grid ? grid->GetIconListItemCount(QVOutputWindow::kIconListId) : 0;
    for (int i = 0; i < n; ++i) {
      if (grid->IsIconListItemSelected(QVOutputWindow::kIconListId, i))
        return grid->GetIconListItemData(QVOutputWindow::kIconListId, i);
    }
    return -1;
  };
  ASSERT_NE(popup(), nullptr);
  ASSERT_NE(MainDialogProbe::FormatGrid(*window), nullptr);

  Journey journey(xdotool);
  int64_t chosen = -1;
  int at = -1, png = -1;
  ThenChooseFormat(journey, kImageCodecPNG, &at, &png);
  journey.Then("PNG is the output format", [&] { return window->Options().outputFormat.output.FormatId() == kImageCodecPNG; },
               [&] { chosen = shownData(); }, 30000);
  journey.Then("the window takes F3", [&] { return AKMenu::GetTrackedMenu() == nullptr; },
               [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the file is converted", [&] {
    return window->Files().Rows()[0].statusCode == kFileStatusConverted && !window->Conversion().Running();
  });
  ASSERT_TRUE(journey.Run()) << journey.stuck << "; the pop-up shows " << shownData() << ", the options hold "
                            << window->Options().outputFormat.output.FormatId() << ", keys from item " << at << " to " << png;
  EXPECT_EQ(chosen, kImageCodecPNG);
  EXPECT_EQ(gridData(), kImageCodecPNG) << "the grid beside the preview follows the pop-up";
  EXPECT_EQ(Setting("Options", "Output format"), "PNG");
  EXPECT_EQ(Identify(out + "/photo.png"), "PNG 96 64");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"photo.png"}));

  // What the next start reads.
  ConversionOptions stored;
  stored.Load();
  EXPECT_EQ(stored.outputFormat.output.FormatId(), kImageCodecPNG);
}

// Four damaged files beside a good photograph and a valid picture of 40000 x 40000 pixels: each
// row says why it was not converted (in the Status column, in sight at the window's size, and
// in its tip), the bar names the files, and the big picture's preview says that it is too
// large rather than damaged.
TEST_F(MainWindowJourneys, FailedFilesSayWhyInTheirRowsTipsAndTheBar) {
  const std::string good = Picture("good.jpg", "120x90");
  const std::string whole = qvtest::ReadFile(Picture("whole.jpg", "400x300"));
  unlink((in + "/whole.jpg").c_str());
  const std::string truncated = in + "/truncated.jpg", gif = in + "/corrupt.gif", random = in + "/random.png",
                    empty = in + "/empty.png", big = in + "/big.png";
  ASSERT_TRUE(qvtest::WriteFile(truncated, whole.substr(0, 120)));
  ASSERT_TRUE(qvtest::WriteFile(gif, "GIF89a\x10\x00\x10\x00\x80\x00\x00 not the rest of a picture"));
  std::string noise;
  for (int i = 0; i < 4000; ++i) noise += char((i * 7919 + 13) % 251);
  ASSERT_TRUE(qvtest::WriteFile(random, noise));
  ASSERT_TRUE(qvtest::WriteFile(empty, ""));
  ASSERT_TRUE(qvtest::WriteHugePng(big, 40000, 40000));
  const std::vector<std::string> bad = {truncated, gif, random, empty};

  Open();
  Add({good, truncated, gif, random, empty, big});
  ASSERT_EQ(window->Files().Rows().size(), 6u);
  EXPECT_TRUE(StatusColumnShows()) << "the Status column is cut off at the window's own size";

  Journey journey(xdotool);
  journey.Then("the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the batch has ended", [&] {
    return !window->Conversion().Running() && window->Files().Rows()[size_t(RowOf(good))].statusCode == kFileStatusConverted;
  });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  xdisplay::Pump(200);

  EXPECT_EQ(Identify(out + "/good.jpeg"), "JPEG 120 90");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"good.jpeg"}));
  for (const std::string& path : bad) {
    EXPECT_EQ(StatusCell(path), "Corrupted or invalid file, load failed.") << path;
    EXPECT_EQ(window->Files().Rows()[size_t(RowOf(path))].image, 3) << path;
  }
  EXPECT_EQ(StatusCell(big), "Image dimensions are too large");
  EXPECT_TRUE(window->infoBar.shown);
  const std::string bar = window->infoBar.message;
  EXPECT_EQ(bar.rfind("5 of 6 files were not converted: ", 0), 0u) << bar;
  for (const char* name : {"truncated.jpg", "corrupt.gif", "random.png", "big.png"})
    EXPECT_NE(bar.find(name), std::string::npos) << name << " in: " << bar;

  // The pointer over a failed row shows its reason beside it.
  Journey tip(xdotool);
  tip.Then("the pointer rests on random.png", [] { return true; }, [&] {
    const AKRect row = List()->RectOfRow(RowOf(random));
    tip.Hover(List(), &row);
  });
  tip.Then("its tip shows", [&] { return MainDialogProbe::RowTip(*window).cocoaTipImpl && MainDialogProbe::RowTip(*window).cocoaTipImpl->IsShown(); },
           {}, 20000);
  ASSERT_TRUE(tip.Run(60000)) << tip.stuck;
  EXPECT_EQ(MainDialogProbe::RowTip(*window).cocoaTipImpl->GetText(), "random.png: Corrupted or invalid file, load failed.");

  // The big picture alone: its preview says why it shows nothing.
  Journey preview(xdotool);
  preview.Then("the big picture's row is clicked", [] { return true; }, [&] {
    const AKRect row = List()->RectOfRow(RowOf(big));
    preview.Click(List(), &row);
  });
  preview.Then("its preview has its answer", [&] {
    // Not the answer for the row selected before the click.
    const PreviewPane* pane = window->Preview().Pane();
    return pane && pane->EndedPath() == big &&
           (pane->status == PreviewPane::kTooLarge || pane->status == PreviewPane::kFailed);
  });
  ASSERT_TRUE(preview.Run(120000)) << preview.stuck;
  EXPECT_EQ(window->Preview().Pane()->status, PreviewPane::kTooLarge);
}

// Through the window: pictures stored in Adobe RGB and ProPhoto RGB come out with their profiles
// and the colours ImageMagick sees in the sources, a grey picture with a grey profile of linear
// light comes out in its sRGB greys without that profile (no RGB file holds a grey one), and
// one whose profile cannot be read converts with its pixels as stored, its row's tip saying
// that the profile was left out.
TEST_F(MainWindowJourneys, ColourProfilesAreCarriedAndAnUnreadableOneIsToldInTheRow) {
  const std::string exiftool = qvtest::FindTool("exiftool");
  if (exiftool.empty()) GTEST_SKIP() << "exiftool is missing";
  const std::string adobe = in + "/adobe.png", prophoto = in + "/prophoto.jpg",
                    damaged = in + "/damaged.tif", grey = in + "/grey.tif";
  const std::string greyIcc = dir.file("linear-grey.icc");
  if (!qvcolour::WriteGreyProfile(1.0, greyIcc) ||
      !qvcolour::MakeGreyFixture(convert, greyIcc, grey) ||
      !qvcolour::MakeFixture(convert, qvcolour::IccPath("a98.icc"), adobe) ||
      !qvcolour::MakeFixture(convert, qvcolour::IccPath("rommrgb.icc"), prophoto) ||
      !qvcolour::MakeFixture(convert, qvcolour::IccPath("a98.icc"), damaged))
    GTEST_SKIP() << "no ICC profiles to make the fixtures with";
  std::string bytes = qvtest::ReadFile(damaged);
  const size_t at = bytes.find(qvtest::ReadFile(qvcolour::IccPath("a98.icc")));
  ASSERT_NE(at, std::string::npos);
  qvcolour::CorruptTagTable(bytes, at);
  ASSERT_TRUE(qvtest::WriteFile(damaged, bytes));

  Open();
  Add({adobe, prophoto, damaged, grey});
  Journey journey(xdotool);
  journey.Then(
      "the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the batch has ended", [&] {
    if (window->Conversion().Running()) return false;
    for (const std::string& source : {adobe, prophoto, damaged, grey}) {
      if (!IsConvertedStatus(window->Files().Rows()[size_t(RowOf(source))].statusCode))
        return false;
    }
    return true;
  });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  xdisplay::Pump(200);

  const struct {
    std::string source, output, description;
  } carried[] = {{adobe, out + "/adobe.jpeg", "Artifex Software A98 ICC Profile"},
                 {prophoto, out + "/prophoto.jpeg", "Artifex Software ROMMRGB ICC"}};
  for (const auto& c : carried) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(qvcolour::ProfileDescriptionOf(exiftool, c.output), c.description);
    EXPECT_LE(qvcolour::LargestDifference(qvcolour::MagickCentres(convert, c.output),
                                          qvcolour::MagickCentres(convert, c.source)),
              4);
    EXPECT_EQ(window->Files().RowTipText(size_t(RowOf(c.source))), "");
  }
  EXPECT_EQ(qvtest::RunTool({exiftool, "-s3", "-ColorSpaceData", out + "/grey.jpeg"}).output, "");
  EXPECT_LE(qvcolour::LargestDifference(qvcolour::MagickCentres(convert, out + "/grey.jpeg"),
                                        qvcolour::MagickCentres(convert, grey)),
            4);
  EXPECT_EQ(window->Files().RowTipText(size_t(RowOf(grey))), "");
  EXPECT_EQ(qvcolour::ProfileDescriptionOf(exiftool, out + "/damaged.jpeg"), "");
  const std::vector<int> written = qvcolour::MagickCentres(convert, out + "/damaged.jpeg", false);
  EXPECT_LE(qvcolour::LargestDifference(written, qvcolour::MagickCentres(convert, damaged, false)),
            4);
  EXPECT_EQ(window->Files().RowTipText(size_t(RowOf(damaged))),
            "damaged.tif: its colour profile could not be read and was left out; the colours "
            "were written as stored.");
}

// PNG to PNG where the output comes out larger: the question (titled) comes while the row still
// waits and no bar stands; the user's own Cancel is no error: no box follows it, the row says it
// was cancelled and the bar tells no failure; another run's Convert writes the file.
TEST_F(MainWindowJourneys, LargerOutputQuestionComesWhileTheRowWaitsAndItsCancelIsNoError) {
  const std::string photo = Picture("photo.jpg", "80x60");
  // A palette picture: the converter writes colour PNGs, so its output is larger.
  const std::string small = in + "/small.png";
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "160x120", "gradient:red-blue", "-colors", "8", "PNG8:" + small}).exitCode, 0);
  SetSettingString("Options", "Output format", "PNG");
  Open();
  Add({photo});

  struct Seen {
    std::string status, bar;
    int image = -1;
    bool barShown = false, titled = false;
  } asked, answered;
  std::string boxAfterCancel;
  Journey journey(xdotool);
  // A first run leaves its bar standing.
  journey.Then("the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the photograph is converted", [&] { return !window->Conversion().Running() && window->infoBar.shown; }, [&] {
    Add({small});  // the new row alone is selected
    journey.Keys(Main(), {"F3"});
  });
  journey.Then("the question comes", [&] { return AlertShown() && WindowTexts(ShownAlert()).find("Output size exceeds input size") != std::string::npos; }, [&] {
    const size_t row = size_t(RowOf(small));
    asked = {StatusCell(small), window->infoBar.message, window->Files().Rows()[row].image, window->infoBar.shown, true};
    journey.Keys(ShownAlert(), {"Escape"});
  });
  // A box after the answer would hold the run open: the run ends by itself.
  journey.Then("the run ends without a box", [&] {
    if (AlertShown() && WindowTexts(ShownAlert()).find("Output size exceeds input size") == std::string::npos &&
        boxAfterCancel.empty())
      boxAfterCancel = WindowTexts(ShownAlert());
    return !window->Conversion().Running() && !AlertShown();
  }, [&] {
    const size_t row = size_t(RowOf(small));
    answered = {StatusCell(small), window->infoBar.message, window->Files().Rows()[row].image, window->infoBar.shown, true};
  }, 30000);
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_EQ(asked.status, "Output larger than input, waiting for your answer");
  EXPECT_NE(asked.image, 3);
  EXPECT_FALSE(asked.barShown) << "the last run's bar stood beside the question: " << asked.bar;
  EXPECT_EQ(boxAfterCancel, "") << "a box followed the user's Cancel";
  EXPECT_EQ(answered.status, "Canceled");
  EXPECT_EQ(window->Files().Rows()[size_t(RowOf(small))].statusCode, kFileStatusCanceled);
  EXPECT_EQ(answered.bar.find("not converted"), std::string::npos) << answered.bar;
  EXPECT_EQ(access((out + "/small.png").c_str(), F_OK), -1);

  // Asked again, "Convert" writes the larger file.
  Journey again(xdotool);
  again.Then("the window takes F3", [] { return true; }, [&] { again.Keys(Main(), {"F3"}); });
  again.Then("the question comes", [&] { return AlertShown(); }, [&] { again.Keys(ShownAlert(), {"Return"}); });
  again.Then("the file is converted", [&] {
    return !window->Conversion().Running() && window->Files().Rows()[size_t(RowOf(small))].statusCode == kFileStatusConverted;
  });
  ASSERT_TRUE(again.Run()) << again.stuck;
  EXPECT_EQ(Identify(out + "/small.png"), "PNG 160 120");
  EXPECT_EQ(window->infoBar.message, "Conversion completed successfully.");
}

// An output folder that takes no file: nothing is asked about disk space; the box and the bar say
// that the folder cannot be written and which files were not converted, and so do the rows.
TEST_F(MainWindowJourneys, AnOutputFolderThatCannotBeWrittenIsToldWithItsFiles) {
  const std::string a = Picture("a.jpg", "64x48"), b = Picture("b.jpg", "64x48");
  if (!MakeImmutable(out)) GTEST_SKIP() << "the file system has no immutable folders";
  Open();
  Add({a, b});
  std::string box;
  bool lowDiskAsked = false;
  Journey journey(xdotool);
  journey.Then("the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("a box answers", [&] {
    lowDiskAsked |= ShownWindow("Low Disk Space") != nullptr;
    return AlertShown();
  }, [&] {
    box = WindowTexts(ShownAlert());
    journey.Keys(ShownAlert(), {"Return"});
  });
  journey.Then("the box has gone", [&] { return !AlertShown() && !window->Conversion().Running(); });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_FALSE(lowDiskAsked);
  EXPECT_NE(box.find("2 of 2 files were not converted: the output folder cannot be written."), std::string::npos) << box;
  EXPECT_EQ(window->infoBar.message, "2 of 2 files were not converted: the output folder cannot be written.");
  for (const std::string& path : {a, b}) {
    EXPECT_EQ(StatusCell(path), "Output folder cannot be written") << path;
    EXPECT_NE(window->Files().RowTipText(size_t(RowOf(path))).find("read-only"), std::string::npos);
  }
  EXPECT_TRUE(qvtest::ListFolder(out).empty());
}

// An output folder that does not exist yet is offered for creation in a box named by its subject,
// not taken as invalid: Cancel makes nothing, Create Folder makes it with its parents and the
// batch goes on. One that cannot be made (a file stands in the path) is told with the reason.
TEST_F(MainWindowJourneys, AMissingOutputFolderIsOfferedAndMadeWithItsParents) {
  const std::string photo = Picture("photo.jpg", "64x48");
  const std::string fresh = dir.file("made") + "/deeper/out";
  const std::string blocker = dir.file("a file");
  ASSERT_TRUE(qvtest::WriteFile(blocker, "not a folder"));
  Open();
  Add({photo});
  window->Output().StoreFolder(fresh);
  std::string offerTitle, offerTexts, failTitle, failTexts;
  Journey journey(xdotool);
  journey.Then("the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the offer comes", [&] { return AlertShown(); }, [&] {
    offerTitle = ShownAlert()->GetTitle();
    offerTexts = WindowTexts(ShownAlert());
    journey.Keys(ShownAlert(), {"Escape"});
  });
  journey.Then("Cancel made nothing", [&] { return !AlertShown() && !window->Conversion().Running(); }, [&] {
    EXPECT_NE(access(dir.file("made").c_str(), F_OK), 0);
    journey.Keys(Main(), {"F3"});
  });
  journey.Then("the offer comes again", [&] { return AlertShown(); }, [&] { journey.Keys(ShownAlert(), {"Return"}); });
  journey.Then("the photograph is converted into the new folder", [&] {
    return !AlertShown() && !window->Conversion().Running() && window->Files().Rows()[0].statusCode == kFileStatusConverted;
  }, [&] {
    window->Output().StoreFolder(blocker + "/out");
    journey.Keys(Main(), {"F3"});
  });
  journey.Then("the offer for the blocked folder comes", [&] { return AlertShown(); },
               [&] { journey.Keys(ShownAlert(), {"Return"}); });
  journey.Then("the failure is told", [&] { return AlertShown() && ShownAlert()->GetTitle() != offerTitle; }, [&] {
    failTitle = ShownAlert()->GetTitle();
    failTexts = WindowTexts(ShownAlert());
    journey.Keys(ShownAlert(), {"Return"}, "1");
  });
  journey.Then("the box has gone", [&] { return !AlertShown() && !window->Conversion().Running(); });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_EQ(offerTitle, "Create Output Folder?");
  EXPECT_NE(offerTexts.find(fresh), std::string::npos) << offerTexts;
  const std::set<std::string> made = qvtest::ListFolder(fresh);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(Identify(fresh + "/" + *made.begin()), "JPEG 64 48");
  EXPECT_EQ(failTitle, "Cannot Create Folder");
  EXPECT_NE(failTexts.find("\u201C" + blocker + "\u201D is not a folder."), std::string::npos) << failTexts;
  EXPECT_EQ(qvtest::ReadFile(blocker), "not a folder");
}

uint64_t PlentyOfSpace(const char*) { return uint64_t(100) << 30; }

// A disk that fills up in the middle of a batch (it looked roomy when the batch began): the rows
// of the files it refused and of those never started say that the disk is full, none says
// "Canceled", and the bar says how many were not converted. Converting again asks about the
// space; "Try again" without freeing any checks the warning limit and says it is still not
// enough, once for the folder.
TEST_F(MainWindowJourneys, AFullDiskIsToldAndTryAgainChecksAgain) {
  const std::string disk = dir.file("disk");
  mkdir(disk.c_str(), 0755);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  mounts.push_back(disk);
  SetSettingString("Options", "Output folder", disk.c_str());
  SetSettingString("Options", "Output format", "BMP");
  std::vector<std::string> files;
  for (int i = 0; i < 30; ++i) files.push_back(Picture("p" + std::to_string(100 + i) + ".png", "320x240", "gradient:red-blue"));
  SetFreeSpaceQuery(&PlentyOfSpace);
  Open();
  Add(files);
  EXPECT_TRUE(StatusColumnShows());
  Journey journey(xdotool);
  journey.Then("the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the batch has ended", [&] { return !window->Conversion().Running() && window->infoBar.shown; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;

  // 230454 bytes a picture: not all 30 fit into 2 MB.
  const std::set<std::string> written = qvtest::ListFolder(disk);
  size_t converted = 0, full = 0;
  for (const std::string& path : files) {
    const std::string name = GetPathFileTitle(GetPathFileName(path)) + ".bmp";
    const std::string cell = StatusCell(path);
    EXPECT_NE(cell, "Canceled") << path;
    if (cell == "Converted") {
      ++converted;
      EXPECT_EQ(Identify(disk + "/" + name), "BMP 320 240") << name;
    } else {
      ++full;
      EXPECT_TRUE(cell == "Insufficient disk space" || cell == "Not converted, the disk is full") << cell;
      EXPECT_EQ(written.count(name), 0u) << "a damaged " << name << " stayed";
    }
  }
  EXPECT_GT(converted, 0u);
  EXPECT_GT(full, 0u);
  EXPECT_EQ(written.size(), converted) << "temporary files stayed behind";
  EXPECT_EQ(window->infoBar.message,
            std::to_string(full) + " of 30 files were not converted: the disk is full.");

  // The real space now: 2 MB is below the warning limit. "Try again" frees nothing.
  SetFreeSpaceQuery(nullptr);
  int lowDiskDialogs = 0;
  std::string stillBox, outcomeBox;
  AKWindow* lowDisk = nullptr;
  Journey again(xdotool);
  again.Then("every row is selected", [] { return true; }, [&] { again.Keys(Main(), {"ctrl+a", "F3"}); });
  again.Then("the Low Disk Space dialog comes", [&] { return (lowDisk = ShownWindow("Low Disk Space")) != nullptr; }, [&] {
    ++lowDiskDialogs;
    AKView* tryAgain = nullptr;
    std::function<void(AKView*)> find = [&](AKView* v) {
      if (v->GetTag() == 204) tryAgain = v;
      for (const AKRef<AKView>& c : v->GetSubviews()) find(c.Get());
    };
    find(lowDisk->GetContentView());
    if (tryAgain) again.Click(tryAgain);
  });
  again.Then("it says the space is still not enough", [&] {
    return AlertShown() && WindowTexts(ShownAlert()).find("Cannot save file") != std::string::npos;
  }, [&] {
    stillBox = WindowTexts(ShownAlert());
    again.Keys(ShownAlert(), {"Return"});
  });
  again.Then("the outcome box comes", [&] {
    if (ShownWindow("Low Disk Space") && ShownWindow("Low Disk Space") != lowDisk) ++lowDiskDialogs;
    return AlertShown() && WindowTexts(ShownAlert()).find("not converted") != std::string::npos;
  }, [&] {
    outcomeBox = WindowTexts(ShownAlert());
    again.Keys(ShownAlert(), {"Return"});
  });
  // A box that has only just come up on a loaded machine may not have taken the first Return.
  auto answered = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  again.Then("the run has ended", [&, answered] {
    if (AlertShown() && std::chrono::steady_clock::now() - *answered > std::chrono::seconds(3)) {
      *answered = std::chrono::steady_clock::now();
      again.Keys(ShownAlert(), {"Return"});
    }
    return !AlertShown() && !window->Conversion().Running();
  });
  ASSERT_TRUE(again.Run()) << again.stuck;
  EXPECT_EQ(lowDiskDialogs, 1);
  EXPECT_NE(stillBox.find("Remaining disk space is still not enough"), std::string::npos) << stillBox;
  EXPECT_NE(outcomeBox.find("30 of 30 files were not converted: the disk is full."), std::string::npos) << outcomeBox;
  for (const std::string& path : files) EXPECT_EQ(StatusCell(path), "Insufficient disk space") << path;
  EXPECT_EQ(qvtest::ListFolder(disk), written);
}

// Originals deleted after conversion: a damaged file and an original that cannot leave its
// folder. The converted original goes to the Trash; the bar tells which file was not converted
// and which original was kept and why, and the kept one's row says so.
TEST_F(MainWindowJourneys, DeleteOriginalsTellsFailuresAndKeptOriginals) {
  const std::string good = Picture("good.jpg", "64x48");
  const std::string damaged = in + "/damaged.png";
  ASSERT_TRUE(qvtest::WriteFile(damaged, "\x89PNG\r\n\x1a\nnot a picture"));
  const std::string locked = dir.file("locked");
  mkdir(locked.c_str(), 0755);
  const std::string kept = locked + "/kept.jpg";
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "64x48", "plasma:fractal", kept}).exitCode, 0);
  if (!MakeImmutable(locked)) GTEST_SKIP() << "the file system has no immutable folders";
  SetSettingString("Options", "DeleteOrig", "1");
  SetSettingString("Options", "Output format", "PNG");
  Open();
  Add({good, damaged, kept});
  Journey journey(xdotool);
  journey.Then("the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the run has ended", [&] { return !window->Conversion().Running() && window->infoBar.shown; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;

  EXPECT_EQ(Identify(out + "/good.png"), "PNG 64 48");
  EXPECT_EQ(Identify(out + "/kept.png"), "PNG 64 48");
  EXPECT_EQ(access((dataHome + "/Trash/files/good.jpg").c_str(), F_OK), 0);
  EXPECT_EQ(access(good.c_str(), F_OK), -1);
  EXPECT_EQ(access(kept.c_str(), F_OK), 0);
  EXPECT_EQ(access(damaged.c_str(), F_OK), 0);
  EXPECT_EQ(RowOf(good), -1);
  const std::string bar = window->infoBar.message;
  EXPECT_EQ(bar.rfind("1 of 3 files were not converted: Corrupted or invalid file, load failed (damaged.png).", 0), 0u) << bar;
  EXPECT_NE(bar.find(" 1 original was moved to the Trash. 1 original was kept, not moved to the Trash: kept.jpg ("),
            std::string::npos)
      << bar;
  EXPECT_EQ(StatusCell(kept), "Converted, original kept");
  EXPECT_EQ(window->Files().RowTipText(size_t(RowOf(kept))).rfind("kept.jpg: The original was kept, not moved to the Trash: ", 0), 0u);
}

// Effects a window session stored wait for the reuse question, which waits for the welcome
// overlay: until "Yes, load effects" the list shows the files without them and the options hold
// none; then every listed file has them and the conversion applies them.
TEST_F(MainWindowJourneys, StoredEffectsWaitForTheAnswerToTheReuseQuestion) {
  qvtest::ResizedAndWatermarked(50).Save();
  SetSettingString("Options", "HideReuseEfxPrmpt", "");
  SetSettingString("Options", "Output format", "PNG");
  DeleteSetting("Settings", "WelcomeDismissed");
  const std::string photo = Picture("photo.jpg", "640x480");
  Open();
  ASSERT_NE(MainDialogProbe::Welcome(*window), nullptr);
  Add({photo});
  const std::string before = List()->GetCellText(0, kColumnEffects);
  const bool optionsBefore = window->Options().defaultEffects.HasAnyEffect();
  // The preview's facts give the size the effects make ("320 x 240 (Original: 640 x 480)").
  const auto previewWidth = [&] {
    const PreviewPane* pane = window->Preview().Pane();
    return pane && pane->EndedPath() == photo && !pane->effectsRunning ? pane->shownWidth : 0;
  };
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return previewWidth() != 0; }, 60000));
  const int32_t previewBefore = previewWidth();
  std::string after;
  Journey journey(xdotool);
  journey.Then("the welcome closes", [] { return true; }, [&] { MainDialogProbe::Welcome(*window)->CancelDialog(); });
  // Return answers "Yes, load effects".
  journey.Then("the question comes", [&] { return AlertShown(); }, [&] { journey.Keys(ShownAlert(), {"Return"}); });
  journey.Then("the effects are loaded", [&] { return !AlertShown() && Setting("Options", "ReuseLastEfx") == "1"; },
               [&] {
                 after = List()->GetCellText(0, kColumnEffects);
                 journey.Keys(Main(), {"F3"});
               });
  journey.Then("the photograph is converted", [&] { return !window->Conversion().Running() && window->infoBar.shown; });
  journey.Then("the preview shows the effects", [&] { return previewWidth() == 320; }, {}, 60000);
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_EQ(previewBefore, 640) << "the preview showed the effects before the answer";
  EXPECT_EQ(before, "") << "the effects showed before the answer";
  EXPECT_FALSE(optionsBefore);
  EXPECT_NE(after, "");
  EXPECT_EQ(Identify(out + "/photo.png"), "PNG 320 240");
}

// Originals moved to the Trash after a successful batch: the bar says how many went.
TEST_F(MainWindowJourneys, DeleteOriginalsSaysHowManyWentToTheTrash) {
  const std::string a = Picture("a.jpg", "64x48"), b = Picture("b.jpg", "64x48");
  SetSettingString("Options", "DeleteOrig", "1");
  SetSettingString("Options", "Output format", "PNG");
  Open();
  Add({a, b});
  Journey journey(xdotool);
  journey.Then("the window takes F3", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  journey.Then("the run has ended", [&] { return !window->Conversion().Running() && window->infoBar.shown; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_EQ(window->infoBar.message, "Conversion completed successfully. 2 originals were moved to the Trash.");
  EXPECT_EQ(access(a.c_str(), F_OK), -1);
  EXPECT_EQ(access((dataHome + "/Trash/files/b.jpg").c_str(), F_OK), 0);
}

}  // namespace
