// The conversion settings record: what an empty store loads, the stored names of the output
// format, the clamp at load time (which the default effects escape), the per-file map and its
// copies, the multi-frame options and the PNG compression choice.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../base/SettingsTestSupport.h"
#include "app/settings/PngCompressionChoice.h"
#include "base/settings/LSettings.h"
#include "options/ConversionOptions.h"

namespace {

class ConversionSettings : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The Pictures folder is the default output folder; keep it inside the test's folders.
    pictures = dir.file("Pictures");
    // The folder must exist before user-dirs.dirs can be written into it. mkdir also fails on a
    // folder that is already there, so nothing may create it earlier.
    ASSERT_TRUE(mkdir(config.c_str(), 0700) == 0);
    ASSERT_TRUE(
        qvtest::WriteFile(config + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures + "\"\n"));
  }

  // The folder that user-dirs.dirs names, and so the output folder expected from an empty store.
  std::string pictures;
};

// Reads one setting straight from the store, past the options record. The marker "<absent>" keeps
// a missing key apart from one stored with empty text.
std::string Stored(const char* section, const char* key) {
  char text[260];
  return GetSettingString(section, key, "<absent>", text) ? text : "<absent>";
}

// Walks the map from its head, so the result shows the order of the entries as well as which paths
// are listed.
std::vector<std::string> MapPaths(const ConversionOptions& options) {
  std::vector<std::string> paths;
  for (auto* node = options.fileEffects.First(); node; node = node->next) {
    paths.push_back(node->key.CStr());
  }
  return paths;
}

TEST_F(ConversionSettings, AnEmptyStoreLoadsTheDefaults) {
  ConversionOptions options;
  // A record that has not been loaded has no output format at all; the JPEG default arrives with
  // Load.
  EXPECT_EQ(options.outputFormat.codec, -1);
  EXPECT_TRUE(options.outputFormat.output.IsNone());
  options.Load();
  EXPECT_EQ(options.overwrite, 2);
  EXPECT_EQ(options.outputFormat.codec, kImageCodecJPEG);
  EXPECT_EQ(options.outputFormat.output.FormatId(), kImageCodecJPEG);
  EXPECT_EQ(options.background, 0);
  EXPECT_EQ(options.backgroundColor, 0);
  EXPECT_EQ(options.dpi, 72);
  EXPECT_EQ(options.pixelWidth, 595);
  EXPECT_TRUE(options.promptDpi);
  EXPECT_FALSE(options.promptBackground);
  EXPECT_TRUE(options.preserveMetadata);
  EXPECT_FALSE(options.outputToSourceFolder);
  EXPECT_EQ(std::string(options.outputFolder), pictures);
  EXPECT_EQ(options.encodeSettings.jpeg.quality, 100);
  // The quality the HEIF settings window shows for an absent setting.
  EXPECT_EQ(options.encodeSettings.heif.quality, 90);
  EXPECT_STREQ(options.defaultEffects.font, "Arial");
  EXPECT_TRUE(options.multiFrame.webp.animated);
  EXPECT_FALSE(options.multiFrame.webp.setDuration);
  EXPECT_TRUE(options.multiFrame.gif.prompt);
  EXPECT_STREQ(options.multiFrame.gif.formatName, "GIF");
  EXPECT_STREQ(options.multiFrame.webp.section, "WebPMultiOpt");
}

TEST_F(ConversionSettings, OutputFormatNames) {
  const QVOutput jpeg = QVOutput::Format(kImageCodecJPEG);
  // Format names set both the codec and the output. Names of output kinds such as HTML5 set the
  // output alone, so the codec stays at the -1 of a new record. Empty and unknown names fall back
  // to the default passed in.
  struct Case {
    const char* stored;  // null: absent
    int32_t codec;
    QVOutput output;
  };
  const Case cases[] = {
      {nullptr, kImageCodecJPEG, jpeg},
      {"JPG", kImageCodecJPG, QVOutput::Format(kImageCodecJPG)},
      {"jpeg", kImageCodecJPEG, jpeg},
      {"PNG", kImageCodecPNG, QVOutput::Format(kImageCodecPNG)},
      {"WEBP", kImageCodecWEBP, QVOutput::Format(kImageCodecWEBP)},
      {"HTML5", -1, QVOutputKind::kHtml5},
      {"DOCX", -1, QVOutputKind::kDocx},
      {"HEIC", -1, QVOutputKind::kHeic},
      {"RAW", -1, QVOutputKind::kRaw},
      {"", kImageCodecJPEG, jpeg},
      {"Nonsense", kImageCodecJPEG, jpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    if (c.stored) {
      SetSettingString("Options", "Output format", c.stored);
    } else {
      DeleteSetting("Options", "Output format");
    }
    // A new record for each case, since a codec left from the case before would survive loading an
    // output kind.
    QVImageCodec format;
    format.LoadOutputFormat("Options", "Output format", jpeg);
    EXPECT_EQ(format.codec, c.codec);
    EXPECT_TRUE(format.output == c.output);
  }

  // An output kind keeps the codec the record had, and saves as its name.
  QVImageCodec format = QVImageCodec::OfFormat(kImageCodecPNG);
  SetSettingString("Options", "Output format", "HTML5");
  format.LoadOutputFormat("Options", "Output format", jpeg);
  EXPECT_EQ(format.codec, kImageCodecPNG);
  EXPECT_TRUE(format.output == QVOutput(QVOutputKind::kHtml5));
  // The key is removed first, so that the HTML5 read back can only have come from the save.
  DeleteSetting("Options", "Output format");
  format.SaveOutputFormat("Options", "Output format");
  EXPECT_EQ(Stored("Options", "Output format"), "HTML5");

  // Three records with nothing to save: a codec without an output, neither of them, and an output
  // format without its codec. In each case the key must stay absent rather than be written with
  // empty text.
  for (QVImageCodec none : {QVImageCodec{kImageCodecJPEG, QVOutput()}, QVImageCodec{},
                            QVImageCodec{-1, QVOutput::Format(kImageCodecPCX)}}) {
    DeleteSetting("Options", "Output format");
    none.SaveOutputFormat("Options", "Output format");
    EXPECT_EQ(Stored("Options", "Output format"), "<absent>") << none.output.EntryValue();
  }
  // JPG and JPEG are separate format ids, and each is saved under its own name.
  QVImageCodec jpg = QVImageCodec::OfFormat(kImageCodecJPG);
  jpg.SaveOutputFormat("Options", "Output format");
  EXPECT_EQ(Stored("Options", "Output format"), "JPG");

  // No default, or a kind for one.
  format.LoadOutputFormat("Options", "Output format", QVOutput());
  // The store still holds JPG from the save above, yet loading with no default gives no output.
  EXPECT_TRUE(format.output.IsNone());
  DeleteSetting("Options", "Output format");
  format.LoadOutputFormat("Options", "Output format", QVOutputKind::kHeic);
  EXPECT_TRUE(format.output == QVOutput(QVOutputKind::kHeic));
  SetSettingString("Options", "Output format", "PNG");
  // With an output kind as the default, an absent key gave that kind, but a stored format name is
  // not taken up: the codec goes back to -1 and the output is none.
  format.LoadOutputFormat("Options", "Output format", QVOutputKind::kHeic);
  EXPECT_EQ(format.codec, -1);
  EXPECT_TRUE(format.output.IsNone());
}

// An output kind is no format id: a registry grown past the kinds' old numbers still tells
// them apart, and the box's integers go both ways.
TEST(OutputKindRecords, KindsAndFormatsAreApart) {
  // For a format, the list entry's integer must lead back to the same output, and there is no kind
  // record to point to.
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    const QVOutput format = QVOutput::Format(id);
    EXPECT_EQ(format.FormatId(), id);
    EXPECT_EQ(format.Kind(), nullptr);
    EXPECT_TRUE(QVOutput::FromEntryValue(format.EntryValue()) == format);
  }
  for (const QVOutputKindRecord& record : kOutputKindRecords) {
    const QVOutput kind = record.kind;
    SCOPED_TRACE(record.name);
    EXPECT_EQ(kind.FormatId(), -1);
    // The pointer must be to the table's own record, not to a copy of it.
    EXPECT_EQ(kind.Kind(), &record);
    // Entry values of kinds start at the number of formats, so one integer can stand for either
    // without a clash.
    EXPECT_GE(kind.EntryValue(), kImageCodecCount);
    EXPECT_TRUE(QVOutput::FromEntryValue(kind.EntryValue()) == kind);
    EXPECT_EQ(record.extension[0], '.');
    // Its pictures are written in a format that can be written, or it writes none.
    if (record.pictureFormat >= 0) {
      EXPECT_TRUE(LImageCodec(record.pictureFormat).CanWrite());
    }
    // A kind lacks a writer exactly when it has no picture format and is not offered. One that is
    // offered without a picture format must therefore have a writer.
    EXPECT_EQ(record.writer == QVOutputWriter::kNone, record.pictureFormat < 0 && !record.offered);
  }
  // Three ways to name nothing: a negative entry, the entry value of an empty output, and the
  // first id past the last format.
  EXPECT_TRUE(QVOutput::FromEntryValue(-1).IsNone());
  EXPECT_TRUE(QVOutput::FromEntryValue(QVOutput().EntryValue()).IsNone());
  EXPECT_TRUE(QVOutput::Format(kImageCodecCount).IsNone());
}

TEST_F(ConversionSettings, LoadClampsTheConversionButNotTheStoredEffects) {
  // Values outside their ranges go to the nearest limit: 1000 dpi becomes 300, width 0 becomes 1,
  // overwrite 7 becomes 3 and colour -1 becomes 0.
  SetSettingString("Options", "DPI", "1000");
  SetSettingString("Options", "Pixel width", "0");
  SetSettingString("Options", "Overwrite", "7");
  SetSettingString("Options", "Bg color", "-1");
  // This number is too large for 64 bits. The test asks only that the result lies between 0 and 2,
  // not which value it is.
  SetSettingString("Options", "Background", "99999999999999999999");
  SetSettingString("Options", "Crop width", "2");
  SetSettingString("Options", "Bg image path", "/bg.png");
  SetSettingString("Options", "Prompt bg option", "yes");
  // A JPEG quality out of range is not moved to the nearest limit: -5 loads as 100, the same as an
  // absent setting.
  SetSettingString("ImageEncode", "JPEGQuality", "-5");
  SetSettingString("ImageEncode", "HEIFQuality", "77");
  ConversionOptions options;
  // A path already in the record, to show that a stored path which is not empty replaces it.
  options.backgroundImagePath = "/old.png";
  options.Load();
  EXPECT_EQ(options.dpi, 300);
  EXPECT_EQ(options.pixelWidth, 1);
  EXPECT_EQ(options.overwrite, 3);
  EXPECT_EQ(options.backgroundColor, 0);
  EXPECT_GE(options.background, 0);
  EXPECT_LE(options.background, 2);
  // The crop width belongs to the default effects, so it comes through as stored.
  EXPECT_EQ(options.defaultEffects.cropWidth, 2);
  EXPECT_EQ(std::string(options.backgroundImagePath), "/bg.png");
  EXPECT_TRUE(options.promptBackground);
  EXPECT_EQ(options.encodeSettings.jpeg.quality, 100);
  EXPECT_EQ(options.encodeSettings.heif.quality, 77);

  // An empty stored background path keeps the record's.
  SetSettingString("Options", "Bg image path", "");
  options.Load();
  EXPECT_EQ(std::string(options.backgroundImagePath), "/bg.png");
}

TEST_F(ConversionSettings, SaveAndLoadRoundTrip) {
  ConversionOptions options;
  // Loading first gives the fields not set below their usual defaults, so the save writes a
  // complete record.
  options.Load();
  options.overwrite = 1;
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecWEBP);
  options.background = 2;
  // Three different colour bytes, so that a swap of red and blue on the way through the store
  // would show.
  options.backgroundColor = 0x102030;
  // Paths far past 259 bytes are stored and read back whole.
  std::string deepFolder = qvtest::LongPath("/out", 1000);
  options.backgroundImagePath = deepFolder + "/bg.png";
  options.promptBackground = true;
  options.vectorConversion = 1;
  options.dpi = 150;
  options.pixelWidth = 1200;
  options.promptDpi = false;
  options.outputFolder = deepFolder;
  options.defaultEffects.watermarkImagePath = deepFolder + "/mark.png";
  options.preserveMetadata = false;
  options.outputToSourceFolder = true;
  options.encodeSettings.jpeg.quality = 85;
  options.defaultEffects.sepia.enabled = true;
  options.defaultEffects.resize.resize.width = 800;
  options.Save();
  EXPECT_EQ(Stored("Options", "Output format"), "WEBP");
  EXPECT_EQ(Stored("Options", "Preserve Metadata"), "0");
  EXPECT_EQ(Stored("ImageEncode", "JPEGQuality"), "85");

  ConversionOptions loaded;
  // Set against the saved value before loading: Load must overwrite what the record holds, and the
  // check below expects false.
  loaded.copyFolderStructure = true;
  loaded.Load();
  EXPECT_EQ(loaded.overwrite, 1);
  EXPECT_EQ(loaded.outputFormat.codec, kImageCodecWEBP);
  EXPECT_EQ(loaded.outputFormat.output.FormatId(), kImageCodecWEBP);
  EXPECT_EQ(loaded.background, 2);
  EXPECT_EQ(loaded.backgroundColor, 0x102030);
  EXPECT_EQ(loaded.backgroundImagePath, deepFolder + "/bg.png");
  EXPECT_TRUE(loaded.promptBackground);
  EXPECT_EQ(loaded.vectorConversion, 1);
  EXPECT_EQ(loaded.dpi, 150);
  EXPECT_EQ(loaded.pixelWidth, 1200);
  EXPECT_FALSE(loaded.promptDpi);
  EXPECT_EQ(loaded.outputFolder, deepFolder);
  EXPECT_EQ(loaded.defaultEffects.watermarkImagePath, deepFolder + "/mark.png");
  EXPECT_FALSE(loaded.preserveMetadata);
  EXPECT_TRUE(loaded.outputToSourceFolder);
  EXPECT_FALSE(loaded.copyFolderStructure);
  EXPECT_EQ(loaded.encodeSettings.jpeg.quality, 85);
  EXPECT_TRUE(loaded.defaultEffects.sepia.enabled);
  EXPECT_EQ(loaded.defaultEffects.resize.resize.width, 800);
}

TEST_F(ConversionSettings, PerFileEffectsAreKeyedByTheExactPath) {
  ConversionOptions options;
  EffectsOptions first, second;
  first.rotation = 1;
  second.rotation = 3;
  // The second call for the same path replaces the effects and adds no entry, so the count stays 1
  // and the rotation is 3.
  ASSERT_TRUE(options.SetFileEffects("/a/Photo.jpg", first));
  ASSERT_TRUE(options.SetFileEffects("/a/Photo.jpg", second));
  EXPECT_EQ(options.fileEffects.Count(), 1u);
  EXPECT_EQ(options.GetFileEffects("/a/Photo.jpg").rotation, 3);
  // The same letters in another case name another file, as on a case-sensitive file system, so
  // this adds a second entry.
  ASSERT_TRUE(options.SetFileEffects("/a/photo.jpg", first));
  EXPECT_EQ(options.fileEffects.Count(), 2u);
  EXPECT_TRUE(options.HasFileEffects("/a/photo.jpg"));
  EXPECT_FALSE(options.HasFileEffects("/a/PHOTO.jpg"));
  // A path without an entry gets the default effects, and a change to them shows at once.
  options.defaultEffects.rotation = 5;
  EXPECT_EQ(options.GetFileEffects("/elsewhere.png").rotation, 5);

  // Paths longer than the fixed strings stay apart.
  const std::string longA = "/" + std::string(300, 'x') + "/a.png";
  // The two paths first differ after 302 characters. A key cut to a fixed length before that would
  // make them one entry, and the second call would overwrite the first.
  const std::string longB = "/" + std::string(300, 'x') + "/b.png";
  options.SetFileEffects(longA.c_str(), first);
  options.SetFileEffects(longB.c_str(), second);
  EXPECT_EQ(options.GetFileEffects(longA.c_str()).rotation, 1);
  EXPECT_EQ(options.GetFileEffects(longB.c_str()).rotation, 3);
}

// Many paths at once end as one SetFileEffects after another would leave them: the listed ones
// changed in place, the new ones in front in turn, a path named twice listed once.
TEST_F(ConversionSettings, EffectsForManyPathsMatchSettingThemOneByOne) {
  EffectsOptions kept, given;
  kept.rotation = 1;
  given.rotation = 2;
  const std::vector<std::string> paths = {"c", "new1", "a", "new2", "new1"};
  ConversionOptions together, oneByOne;
  for (ConversionOptions* options : {&together, &oneByOne}) {
    // Each new path goes to the front, so both maps start as c, b, a.
    for (const char* path : {"a", "b", "c"}) options->SetFileEffects(path, kept);
  }
  ASSERT_TRUE(together.SetFilesEffects(paths, given));
  for (const std::string& path : paths) oneByOne.SetFileEffects(path.c_str(), given);
  EXPECT_EQ(MapPaths(together), MapPaths(oneByOne));
  // From c, b, a: "c" and "a" change where they stand, "new1" goes in front, then "new2" before
  // it, and the second "new1" finds its entry already there.
  EXPECT_EQ(MapPaths(together), (std::vector<std::string>{"new2", "new1", "c", "b", "a"}));
  for (const char* path : {"a", "c", "new1", "new2"})
    EXPECT_EQ(together.GetFileEffects(path).rotation, 2) << path;
  EXPECT_EQ(together.GetFileEffects("b").rotation, 1);
  // An empty list of paths succeeds and changes nothing.
  ASSERT_TRUE(together.SetFilesEffects({}, kept));
  EXPECT_EQ(together.fileEffects.Count(), 5u);
}

TEST_F(ConversionSettings, CopiesListTheEntriesInReverseAndOwnThem) {
  ConversionOptions options;
  EffectsOptions effects;
  for (const char* path : {"z", "y", "x"}) {
    // The same effects object gathers points from one path to the next. A curve starts with two,
    // so "z" is stored with three, "y" with four and "x" with five.
    effects.colorCurves.red.InsertPoint(path[0], 7);
    options.SetFileEffects(path, effects);
  }
  options.multiFrame.gif.frameDuration = 250;
  options.dpi = 123;
  options.largerOutputRule = 0;  // a command line's choice for its run
  ASSERT_EQ(MapPaths(options), (std::vector<std::string>{"x", "y", "z"}));

  ConversionOptions copy(options);
  // A copy lists the entries in the opposite order to its source. Code that depends on the order
  // has to allow for this reversal with each copy.
  EXPECT_EQ(MapPaths(copy), (std::vector<std::string>{"z", "y", "x"}));
  EXPECT_EQ(copy.dpi, 123);
  EXPECT_EQ(copy.largerOutputRule, 0);
  EXPECT_EQ(copy.multiFrame.gif.frameDuration, 250);
  // The copy must name the same settings section, or a later save of its GIF options would go
  // elsewhere.
  EXPECT_STREQ(copy.multiFrame.gif.section, "GIFMultiOpt");

  ConversionOptions assigned;
  // An entry present before the assignment, which has to be gone afterwards.
  assigned.SetFileEffects("old", effects);
  assigned = options;
  EXPECT_EQ(MapPaths(assigned), (std::vector<std::string>{"z", "y", "x"}));
  ConversionOptions& same = assigned;
  // Assigning an object to itself must keep its entries; clearing the target before reading the
  // source would lose all three.
  assigned = same;
  EXPECT_EQ(assigned.fileEffects.Count(), 3u);

  // The copy's curves, once changed, are its own.
  copy.fileEffects.First()->value.Edit().colorCurves.red.points.RemoveAll();
  // In the reversed copy the first entry is "z". Edit is called on the copy, so the original's "z"
  // must still have its three points.
  EXPECT_EQ(copy.GetFileEffects("z").colorCurves.red.points.Count(), 0u);
  EXPECT_EQ(options.GetFileEffects("z").colorCurves.red.points.Count(), 3u);
}

// Files given their effects together hold one record, and a batch's copy of the options holds
// it too; whichever way one file's effects are then changed, no other file's, nor the copy's,
// change with them.
TEST_F(ConversionSettings, ChangingOneFilesSharedEffectsLeavesTheOthersAlone) {
  const std::vector<std::string> paths = {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"};
  struct Case {
    const char* name;
    std::function<void(ConversionOptions&)> change;  // gives /p/b.jpg a rotation of 7
  };
  const Case cases[] = {
      {"edited in place",
       [](ConversionOptions& o) { o.fileEffects.FindNode("/p/b.jpg")->value.Edit().rotation = 7; }},
      {"set alone",
       [](ConversionOptions& o) {
         // A copy by value, since GetFileEffects gives a reference to a record that other files
         // may share. Changing the rotation through that record would turn them too.
         EffectsOptions turned = o.GetFileEffects("/p/b.jpg");
         turned.rotation = 7;
         o.SetFileEffects("/p/b.jpg", turned);
       }},
      {"set with another path",
       [](ConversionOptions& o) {
         EffectsOptions turned = o.GetFileEffects("/p/b.jpg");
         turned.rotation = 7;
         // The pair of paths gets a new record of its own, while a.jpg and c.jpg stay on the old
         // one.
         o.SetFilesEffects({"/p/b.jpg", "/p/new.jpg"}, turned);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionOptions window;
    EffectsOptions given;
    given.rotation = 2;
    given.colorCurves.red.InsertPoint(40, 90);
    ASSERT_TRUE(window.SetFilesEffects(paths, given));
    // Given together, they hold one record.
    for (const std::string& path : paths)
      EXPECT_TRUE(
          window.fileEffects.FindNode(path.c_str())
              ->value.SharesRecordWith(window.fileEffects.FindNode(paths[0].c_str())->value));
    const ConversionOptions batch(window);
    // Comparing addresses shows that copying the options shares the effects record rather than
    // duplicating it.
    ASSERT_EQ(&batch.GetFileEffects("/p/a.jpg"), &window.GetFileEffects("/p/a.jpg"));

    c.change(window);
    EXPECT_EQ(window.GetFileEffects("/p/b.jpg").rotation, 7);
    // Three points are the curve's first two and the one inserted above: changing the rotation
    // must carry over the rest of the file's effects.
    EXPECT_EQ(window.GetFileEffects("/p/b.jpg").colorCurves.red.points.Count(), 3u);
    for (const char* other : {"/p/a.jpg", "/p/c.jpg"})
      EXPECT_EQ(window.GetFileEffects(other).rotation, 2) << other;
    // The copy was made before the change, so all three of its files must still show the earlier
    // rotation.
    for (const std::string& path : paths) {
      EXPECT_EQ(batch.GetFileEffects(path.c_str()).rotation, 2) << path;
      EXPECT_EQ(batch.GetFileEffects(path.c_str()).colorCurves.red.points.Count(), 3u) << path;
    }
    // At this moment a.jpg shares its record with c.jpg in the window and with the batch, so Edit
    // has to split it off from both.
    window.fileEffects.FindNode("/p/a.jpg")->value.Edit().flip = 1;
    EXPECT_EQ(window.GetFileEffects("/p/c.jpg").flip, 0);
    EXPECT_EQ(batch.GetFileEffects("/p/a.jpg").flip, 0);
  }
}

// Copies of thousands of entries share each entry's effects rather than copying every setting:
// each entry keeps its own, in the order the copy promises, whatever the count.
TEST_F(ConversionSettings, CopiesOfManyEntriesKeepEachEntrysOwnEffects) {
  for (const int count : {1, 63, 64, 129, 1000}) {
    SCOPED_TRACE(count);
    ConversionOptions options;
    EffectsOptions effects;
    std::vector<std::string> added;
    for (int i = 0; i < count; ++i) {
      added.push_back("/photos/" + std::to_string(i) + ".jpg");
      // Each entry's password is its own path, a mark that would reveal effects attached to the
      // wrong file.
      effects.password.Assign(added.back().c_str());
      // Each turn adds one point to a curve that began with two, so entry i has i + 3. From i =
      // 256 on the x values repeat, and these points count as well.
      effects.colorCurves.red.InsertPoint(i % 256, i % 200);
      // Entries are put directly at the head, without a search for the path, which is sound
      // because each path here is new. The source thus runs from the last added to the first.
      options.fileEffects.list.AddHead(
          new QVFileEffectsMap::Node{nullptr, added.back().c_str(), effects});
    }
    const ConversionOptions copy(options);
    // The copy reverses the source, which brings the paths back to the order in which they were
    // added.
    ASSERT_EQ(MapPaths(copy), added);
    for (int i = 0; i < count; ++i) {
      const EffectsOptions& own = copy.GetFileEffects(added[size_t(i)].c_str());
      EXPECT_STREQ(own.password.CStr(), added[size_t(i)].c_str());
      EXPECT_EQ(own.colorCurves.red.points.Count(), size_t(i) + 3);
      // The same address means that the copy refers to the source's effects instead of holding its
      // own.
      EXPECT_EQ(&own, &options.GetFileEffects(added[size_t(i)].c_str()));
    }
  }
}

TEST_F(ConversionSettings, MultiFrameOptionsHaveTheirOwnSections) {
  SetSettingString("GIFMultiOpt", "Animated", "0");
  SetSettingString("GIFMultiOpt", "SetDuration", "1");
  SetSettingString("GIFMultiOpt", "FrameDuration", "40");
  // An empty text counts as not set, so the prompt keeps its default of true.
  SetSettingString("GIFMultiOpt", "Prompt", "");
  ConversionOptions options;
  // Load has not been called: the multi-frame options read their sections when the record is
  // constructed, so the settings above had to be stored first.
  EXPECT_FALSE(options.multiFrame.gif.animated);
  EXPECT_TRUE(options.multiFrame.gif.setDuration);
  EXPECT_EQ(options.multiFrame.gif.frameDuration, 40);
  EXPECT_TRUE(options.multiFrame.gif.prompt);
  EXPECT_TRUE(options.multiFrame.webp.animated);

  options.multiFrame.webp.setDuration = true;
  options.multiFrame.webp.frameDuration = 90;
  options.multiFrame.webp.Save();
  EXPECT_EQ(Stored("WebPMultiOpt", "SetDuration"), "1");
  EXPECT_EQ(Stored("WebPMultiOpt", "FrameDuration"), "90");
  EXPECT_EQ(Stored("WebPMultiOpt", "Animated"), "1");
  // The conversion's own save leaves them to their panel.
  DeleteSetting("WebPMultiOpt", "FrameDuration");
  // The key was deleted just before, so it would be back if this save wrote the multi-frame
  // options too.
  options.Save();
  EXPECT_EQ(Stored("WebPMultiOpt", "FrameDuration"), "<absent>");

  // Options built on their own, outside a conversion record, must come through a save and a load
  // with their defaults intact.
  MultiFrameOptions unset;
  unset.Save();
  unset.Load();
  EXPECT_TRUE(unset.animated);
}

// Defaults and chosen values alike, as settings files already hold them: a digest of every key
// and text of the records' sections.
TEST_F(ConversionSettings, SavedRecordsKeepTheirKeysAndTexts) {
  ConversionOptions options;
  options.Load();
  // The loaded default lies in the test's temporary folder, whose path can differ between runs, so
  // a fixed path is needed for a stable digest.
  options.outputFolder = "/out";
  options.backgroundImagePath = "/out/bg.png";
  options.overwrite = 3;
  options.promptBackground = true;
  options.pixelWidth = 1200;
  options.defaultEffects.watermarkText = "mark";
  // 1.25 and 0.75 have exact binary forms while 0.3 has not, so the digest also depends on how
  // such a fraction is written as text.
  options.defaultEffects.cropAspectRatio = 1.25f;
  options.defaultEffects.noiseReduction.noiseStrength = 0.75f;
  options.defaultEffects.brickPadding = 0.3f;
  options.defaultEffects.vintage.bleachEnabled = false;
  options.Save();
  options.multiFrame.gif.setDuration = true;
  options.multiFrame.gif.frameDuration = 40;
  options.multiFrame.gif.prompt = false;
  // The multi-frame options are saved separately because the record's own save leaves them out,
  // and their sections are part of the digest.
  options.multiFrame.gif.Save();
  options.multiFrame.webp.Save();
  const std::string stored =
      qvtest::StoredInFileOrder({"Options", "GIFMultiOpt", "WebPMultiOpt"});
  // A renamed key, another number format or an added setting changes the digest. The stored text
  // is printed on failure so that the difference can be found.
  EXPECT_EQ(qvtest::Md5Hex(stored), "822bfed7212fcafc356343a54f5c4128") << stored;
}

// Records the calls a settings window would receive.
struct FakeDialog {
  void SetButtonCheck(int id, bool on) { checks[id] = on; }
  // A button that was never set reads as unchecked. Looking in checks itself tells such a button
  // from one that was explicitly cleared.
  bool IsButtonChecked(int id) const {
    auto it = checks.find(id);
    return it != checks.end() && it->second;
  }
  // Counted, so that the test can require exactly one refresh for each time the choice is shown.
  void UpdateControls() { ++updates; }

  std::map<int, bool> checks;
  int updates = 0;
};

TEST_F(ConversionSettings, PngCompressionChoiceShowsAndReadsBothVariants) {
  struct Case {
    uint32_t palette;
    bool lossless;
    int checkedRadio;
  };
  // This stored value brings up the variant with three radio buttons; the one set further down
  // brings up the variant with the single button 10001.
  SetSettingString("Software", "SVar", "QUORVANTAPngnewcompressiontxtv2on");
  // Without a palette the lossless flag decides between 10002 and 10003. A palette of 256 selects
  // 10004 even though lossless is set.
  for (const Case c : {Case{0, false, 10002}, Case{0, true, 10003}, Case{256, true, 10004}}) {
    LCODEC_PNG_EncodeSettings png;
    png.paletteSize = c.palette;
    png.lossless = c.lossless;
    FakeDialog dialog;
    ShowPngCompressionChoice(dialog, png);
    EXPECT_EQ(dialog.updates, 1);
    for (int id : {10002, 10003, 10004})
      EXPECT_EQ(dialog.IsButtonChecked(id), id == c.checkedRadio);
    LCODEC_PNG_EncodeSettings read;
    // Both fields start with values other than those expected, so a match after reading must have
    // come from the dialog.
    read.paletteSize = 77;
    read.lossless = !c.lossless;
    ReadPngCompressionChoice(dialog, read);
    EXPECT_EQ(read.paletteSize, c.palette);
    // Choosing the palette leaves the lossless flag as it was.
    EXPECT_EQ(read.lossless, c.palette == 256 ? !c.lossless : c.lossless);
  }

  // In this variant a palette of 256 shows as button 10001 being checked, and the radio button
  // 10004 is not touched.
  SetSettingString("Software", "SVar", "QUORVANTAPngnewcompressiontxtv2off");
  LCODEC_PNG_EncodeSettings png;
  png.paletteSize = 256;
  FakeDialog dialog;
  ShowPngCompressionChoice(dialog, png);
  EXPECT_TRUE(dialog.IsButtonChecked(10001));
  EXPECT_FALSE(dialog.checks.count(10004));
  // Clearing the button by hand and reading again must take the palette size from 256 to 0.
  dialog.SetButtonCheck(10001, false);
  ReadPngCompressionChoice(dialog, png);
  EXPECT_EQ(png.paletteSize, 0u);
}

}  // namespace
