// Journeys through the program's command line and its end of run, as a script or a desktop
// starts it: a scripted run that shows no window, what "--help" prints, the exit status and
// standard error of a run that quits by itself, paths handed to a running copy from another
// folder or too long for the hand-over, and the pages the program opens by itself, seen by a
// stand-in xdg-open first on PATH.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "services/crash/RunLock.h"
#include "tests/app/PdfFixtures.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/codecs/imageio/ImageioTestUtil.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/support/TestSupport.h"

// Last: the X headers' macros would clash with the test framework's headers.
#include "tests/app/ProgramFixture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of standard error that name a file ("quorvanta: <path>: <reason>").
std::vector<std::string> ErrorLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (text.compare(start, 11, "quorvanta: ") == 0)
      lines.push_back(text.substr(start + 11, end - start - 11));
  }
  return lines;
}

class CommandLineJourney : public ProgramConvertTest {
 protected:
  std::string Err(const std::string& name) { return qvtest::ReadFile(dir.file(name)); }
  // A picture whose conversion is over long before a scripted run's progress windows are due to
  // show, however loaded the machine: the fixture's photograph took over two seconds on a busy
  // one, and its progress windows came up and read the theme.
  std::string SmallPicture(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(qvtest::RunToolOnce({convert, "-size", "64x48", "plasma:fractal", path})) << path;
    return path;
  }
  // A folder of 30 copies of the photo, made larger by the scale (3200 x 2400 by default): a
  // batch long enough to interrupt.
  std::string LargeBatch(const char* scale = "200%") {
    const std::string many = dir.file("many");
    EXPECT_EQ(mkdir(many.c_str(), 0755), 0);
    EXPECT_EQ(qvtest::RunTool({convert, in + "/photo.jpg", "-resize", scale, many + "/p00.jpg"})
                  .exitCode,
              0);
    for (int i = 1; i < 30; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "/p%02d.jpg", i);
      EXPECT_EQ(qvtest::RunTool({qvtest::FindTool("cp"), many + "/p00.jpg", many + name}).exitCode,
                0);
    }
    return many;
  }
  // File > Combine..., by the menu's and the item's mnemonics, and Return, which takes the
  // pictures as listed: the desktop's chooser that asks where the document goes (empty when a
  // step never came).
  std::string OpenCombineChooser() {
    const std::string window = FindWindow(std::string(kTitle) + ".*");
    EXPECT_FALSE(window.empty());
    std::string combine;
    for (int attempt = 0; attempt < 5 && combine.empty() && !window.empty(); ++attempt) {
      Focus(window);
      const std::string before = ShownWindows();
      Tool({"key", "alt+i"});
      const std::string menu = WaitForNewMenu(before, 10000);
      if (menu.empty()) continue;
      Tool({"key", "c"});
      combine = FindWindow("Combine", 10000);
    }
    EXPECT_FALSE(combine.empty()) << "the Combine window never came";
    // Pressed again while a window only just shown (its list still filling) does not take it.
    std::string chooser;
    for (int attempt = 0; attempt < 12 && chooser.empty() && !combine.empty(); ++attempt) {
      Focus(combine);
      Tool({"key", "Return"});
      chooser = FindWindow("Combine Images As", 5000);
    }
    EXPECT_FALSE(chooser.empty()) << "the chooser never came";
    return chooser;
  }
  // Waits up to a minute for the first whole output in folder (a part still being written is a
  // hidden file): the batch is under way.
  static bool WaitForFirstOutput(const std::string& folder) {
    const auto whole = [&] {
      for (const std::string& name : qvtest::ListFolder(folder))
        if (name[0] != '.') return true;
      return false;
    };
    for (int i = 0; i < 1200 && !whole(); ++i) usleep(50000);
    return whole();
  }
};

// A run that quits by itself tells by its status whether every file was converted, and names
// each one that was not, with the reason, on standard error.
TEST_F(CommandLineJourney, ExitStatusNamesEveryFileNotConverted) {
  // All files good: status 0 and nothing said.
  pid_t pid = Start({"-Add", in + "/photo.jpg", "-Add", in + "/alpha.png", "-OutputFormat", "PNG",
                     "-OutputFolder", out, "-SelectAll", "-Convert", "-Exit"},
                    {"", "", dir.file("good.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 0);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"alpha.png", "photo.png"}));
  EXPECT_TRUE(ErrorLines(Err("good.err")).empty()) << Err("good.err");

  // The same again with existing outputs skipped, a damaged file and a missing one.
  pid = Start({"-Add", in, "-Add", dir.file("missing.png"), "-OutputFormat", "PNG", "-OutputFolder",
               out, "-Overwrite", "0", "-SelectAll", "-Convert", "-Exit"},
              {"", "", dir.file("bad.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 1);
  const std::vector<std::string> lines = ErrorLines(Err("bad.err"));
  std::set<std::string> named;
  for (const std::string& line : lines) named.insert(line.substr(0, line.find(": ")));
  EXPECT_EQ(named, (std::set<std::string>{in + "/alpha.png", in + "/photo.jpg", in + "/damaged.png",
                                          dir.file("missing.png")}))
      << Err("bad.err");
  for (const std::string& line : lines) {
    const char* reason = Contains(line, "damaged")   ? "Corrupted or invalid file"
                         : Contains(line, "missing") ? "No such file"
                                                     : "Skipped";
    EXPECT_TRUE(Contains(line, reason)) << line;
  }
  // Nothing was overwritten or added.
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"alpha.png", "photo.png"}));
}

// Damaged pictures of each reader, converted by one run into PNG (whose encoder takes the
// decoder's rows as they come) and by one into JPEG: a picture whose decoder would fill part of
// it for data it lost fails with the reader's reason, as a file cut short does, and leaves the
// output it would replace as it was; damage that loses nothing converts to the pixels djpeg or
// ImageMagick read. A TIFF that cannot be read is a reading failure into either output.
TEST_F(CommandLineJourney, DamagedPicturesFailWithTheirReasonAndHarmlessDamageConverts) {
  const std::string cjpeg = qvtest::FindTool("cjpeg"), djpeg = qvtest::FindTool("djpeg");
  if (cjpeg.empty() || djpeg.empty()) GTEST_SKIP() << "cjpeg or djpeg is missing";
  const std::string photo = dir.file("photo.ppm");
  ASSERT_TRUE(qvtest::RunToolOnce({convert, "-size", "320x240", "plasma:fractal", photo}));
  const std::string jpeg =
      qvtest::RunTool({cjpeg, "-quality", "90", "-restart", "2", photo}).output;
  std::vector<size_t> restarts;
  for (size_t i = jpeg.find("\xFF\xDA"); i + 1 < jpeg.size(); ++i)
    if (uint8_t(jpeg[i]) == 0xFF && (uint8_t(jpeg[i + 1]) & 0xF8) == 0xD0) restarts.push_back(i);
  ASSERT_GE(restarts.size(), 6u);
  std::string garbled = jpeg;
  for (size_t i = 0; i < 64; ++i) garbled[restarts[2] + 40 + i] = char((i * 97 + 13) & 0x7F);
  std::string misnumbered = jpeg;
  misnumbered[restarts[3] + 1] = char(0xD0 + ((misnumbered[restarts[3] + 1] + 4) & 7));
  const size_t tables = jpeg.find("\xFF\xDB");
  const std::string plain = qvtest::RunTool({cjpeg, "-quality", "90", photo}).output;
  const std::string oldStyle = imageiotest::OldStyleJpegTiff(plain, 320, 240);
  // LZW codes garbled part way: libtiff meets a code its table does not hold yet.
  const std::string lzwTiff = dir.file("lzw.tif");
  ASSERT_TRUE(qvtest::RunToolOnce(
      {convert, photo, "-compress", "lzw", "-define", "tiff:rows-per-strip=16", lzwTiff}, {photo}));
  std::string unreadableTiff = qvtest::ReadFile(lzwTiff);
  for (size_t i = 0; i < 64; ++i) unreadableTiff[unreadableTiff.size() / 2 + i] ^= char(0x5A);
  const std::string ppm = qvtest::ReadFile(photo);
  // The samples of a grey map whose largest value is 15, most of them above it.
  std::string overMaxval = "P5\n320 240\n15\n";
  for (int i = 0; i < 320 * 240; ++i) overMaxval += char(i % 7 == 0 ? 9 : 200 + i % 50);
  struct Case {
    const char* name;
    std::string bytes;
    bool converts;
  };
  const Case cases[] = {
      {"garbled.jpg", garbled, false},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), false},
      {"missing-restart.jpg", jpeg.substr(0, restarts[3]) + jpeg.substr(restarts[3] + 2), false},
      {"padded.jpg", jpeg.substr(0, tables) + std::string(4, '\0') + jpeg.substr(tables), true},
      {"misnumbered.jpg", misnumbered, true},
      {"old-jpeg-cut.tif", oldStyle.substr(0, oldStyle.size() / 2), false},
      {"old-jpeg.tif", oldStyle, true},
      {"unreadable.tif", unreadableTiff, false},
      {"over-maxval.pgm", overMaxval, false},
      {"whole.ppm", ppm, true},
  };
  const std::string damaged = dir.file("damaged");
  ASSERT_EQ(mkdir(damaged.c_str(), 0755), 0);
  for (const Case& c : cases) ASSERT_TRUE(qvtest::WriteFile(damaged + "/" + c.name, c.bytes));
  const auto stem = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
  // The R, G, B samples of a file as ImageMagick reads it, and of a JPEG as djpeg reads it.
  const auto samples = [&](const std::string& path) {
    return qvtest::RunTool({convert, path, "-depth", "8", "rgb:-"}).output;
  };
  const auto djpegSamples = [&](const std::string& path) {
    const std::string read = dir.file("djpeg.ppm");
    EXPECT_EQ(2, qvtest::RunTool({djpeg, "-pnm", "-outfile", read, path}).exitCode) << path;
    return samples(read);
  };
  const auto tiffSamples = [&](const std::string& path) {
    const std::string read = dir.file("rgba.tif");
    EXPECT_EQ(0, qvtest::RunTool({qvtest::FindTool("tiff2rgba"), path, read}).exitCode) << path;
    return qvtest::RunTool({convert, read, "-alpha", "off", "-depth", "8", "rgb:-"}).output;
  };
  for (const char* format : {"PNG", "JPG"}) {
    SCOPED_TRACE(format);
    const std::string into = dir.file(std::string("into-") + format);
    const std::string extension = std::string(".") + (format[0] == 'P' ? "png" : "jpg");
    ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
    for (const Case& c : cases)
      ASSERT_TRUE(qvtest::WriteFile(into + "/" + stem(c.name) + extension, "the earlier output"));
    const std::string err = std::string(format) + ".err";
    const pid_t pid =
        Start({"-Add", damaged, "-OutputFormat", format, "-OutputFolder", into, "-Overwrite", "1",
               "-ProhibitLargerOutput", "0", "-SelectAll", "-Convert", "-Exit"},
              {"", "", dir.file(err)});
    EXPECT_EQ(WaitExit(pid, 120000), 1);
    std::set<std::string> named, failing, names;
    for (const std::string& line : ErrorLines(Err(err))) named.insert(line);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string output = into + "/" + stem(c.name) + extension;
      names.insert(stem(c.name) + extension);
      if (!c.converts) {
        failing.insert(damaged + "/" + c.name + ": Corrupted or invalid file, load failed.");
        EXPECT_EQ(qvtest::ReadFile(output), "the earlier output");
        continue;
      }
      ASSERT_NE(qvtest::ReadFile(output), "the earlier output");
      if (extension != ".png") continue;
      const std::string source = damaged + "/" + c.name;
      const std::string theirs = Contains(c.name, ".jpg")   ? djpegSamples(source)
                                 : Contains(c.name, ".tif") ? tiffSamples(source)
                                                            : samples(source);
      ASSERT_EQ(theirs.size(), size_t(320 * 240 * 3));
      EXPECT_TRUE(samples(output) == theirs);
    }
    EXPECT_EQ(named, failing) << Err(err);
    // Nothing beside the outputs: no piece of a new one left behind.
    EXPECT_EQ(qvtest::ListFolder(into), names);
  }
}

// A batch of many small files, its workers starting while the rest are still queued: each file
// is written once, and the damaged ones are named once each, in the order the list holds them,
// in every run.
TEST_F(CommandLineJourney, ManyFilesAreEachWrittenOnceAndTheDamagedNamedInListOrder) {
  const std::string many = dir.file("many");
  ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
  const std::string picture = qvtest::ReadFile(SmallPicture(dir.path(), "small.png"));
  ASSERT_FALSE(picture.empty());
  std::set<std::string> good;
  for (int i = 0; i < 150; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.png", i);
    // Every seventh is damaged; every eleventh cut short.
    std::string bytes = picture;
    if (i % 7 == 3)
      bytes = "not a picture at all";
    else if (i % 11 == 5)
      bytes.resize(bytes.size() / 3);
    else
      good.insert(std::string(name, 4) + ".jpg");
    ASSERT_TRUE(qvtest::WriteFile(many + "/" + name, bytes));
  }
  // The list holds a folder's files in name order (their numbers are all three digits long).
  std::vector<std::string> listOrder;
  for (const auto& entry : std::filesystem::directory_iterator(many))
    listOrder.push_back(entry.path().string());
  std::sort(listOrder.begin(), listOrder.end());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::string into = dir.file("into" + std::to_string(run));
    ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
    const std::string err = "many" + std::to_string(run) + ".err";
    const pid_t pid = Start({"-Add", many, "-OutputFormat", "JPG", "-OutputFolder", into,
                             "-SelectAll", "-Convert", "-Exit"},
                            {"", "", dir.file(err)});
    EXPECT_EQ(WaitExit(pid, 300000), 1);
    EXPECT_EQ(qvtest::ListFolder(into), good);
    std::vector<std::string> expected;
    for (const std::string& path : listOrder) {
      const std::string title = std::filesystem::path(path).stem().string();
      if (!good.count(title + ".jpg"))
        expected.push_back(path + ": Corrupted or invalid file, load failed.");
    }
    EXPECT_EQ(ErrorLines(Err(err)), expected) << Err(err);
    // Every output is a whole picture of the source's size.
    for (const char* name : {"f000.jpg", "f149.jpg"}) {
      const qvtest::ToolResult size =
          qvtest::RunTool({identify, "-format", "%wx%h", into + "/" + name});
      EXPECT_EQ(size.exitCode, 0) << name;
      EXPECT_EQ(size.output, "64x48") << name;
    }
  }
}

// A file converted with a page drawn only in part (its content asked more work than a page is
// given) is no failure, but the run says so on standard error; a file drawn whole says nothing.
TEST_F(CommandLineJourney, APageDrawnInPartIsNamedOnStandardError) {
  ASSERT_TRUE(qvtest::WriteFile(in + "/forms.ai", qvtest::FormChainPdf(8)));
  ASSERT_TRUE(qvtest::WriteFile(in + "/plain.ai", qvtest::FormChainPdf(3)));
  const pid_t pid = Start({"-Add", in + "/forms.ai", "-Add", in + "/plain.ai", "-OutputFormat",
                           "SVG", "-OutputFolder", out, "-SelectAll", "-Convert", "-Exit"},
                          {"", "", dir.file("partial.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("partial.err");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"forms.svg", "plain.svg"}));
  EXPECT_EQ(
      ErrorLines(Err("partial.err")),
      (std::vector<std::string>{in + "/forms.ai: a page asks more drawing work than a page is "
                                     "given and was drawn only in part; the rest of it is "
                                     "missing from the output."}))
      << Err("partial.err");
}

// An XMP packet too large for the output (more than a JPEG segment holds) is left out of it: no
// failure, but the run names the file on standard error; a PNG carries it and says nothing.
TEST_F(CommandLineJourney, AnXmpPacketLeftOutIsNamedOnStandardError) {
  const std::string exiftool = qvtest::FindTool("exiftool");
  if (exiftool.empty()) GTEST_SKIP() << "exiftool is missing";
  const std::string source = SmallPicture(in, "tagged.png");
  ASSERT_TRUE(qvtest::WriteFile(dir.file("description.txt"), std::string(100000, 'd')));
  ASSERT_EQ(qvtest::RunTool({exiftool, "-q", "-overwrite_original",
                             "-XMP-dc:Description<=" + dir.file("description.txt"), source})
                .exitCode,
            0);
  SetSettingString("Options", "ProhibitLargerOutput", "0");
  for (const char* format : {"JPG", "PNG"}) {
    SCOPED_TRACE(format);
    const std::string folder = out + "/" + format, err = std::string(format) + ".err";
    const pid_t pid = Start({"-Add", source, "-OutputFormat", format, "-OutputFolder", folder,
                             "-SelectAll", "-Convert", "-Exit"},
                            {"", "", dir.file(err)});
    EXPECT_EQ(WaitExit(pid, 120000), 0) << Err(err);
    const bool jpeg = std::string(format) == "JPG";
    const std::string output = folder + (jpeg ? "/tagged.jpg" : "/tagged.png");
    const std::string carried =
        qvtest::RunTool({exiftool, "-s3", "-XMP-dc:Description", output}).output;
    EXPECT_EQ(carried.size() > 100000, !jpeg) << carried.size();
    EXPECT_EQ(ErrorLines(Err(err)),
              jpeg ? std::vector<std::string>{source + ": its metadata is too large for the "
                                                       "output format and was left out."}
                   : std::vector<std::string>{})
        << Err(err);
  }
}

// A Photoshop document of 2 x 2 pixels (8 x 2 for a bitmap), the header's fields as given, with
// no colour data nor resources, the layer section given, and raw planes.
std::string PhotoshopDocument(uint16_t channels, uint16_t depth, uint16_t mode,
                              const std::string& layerSection, const std::string& planes) {
  auto put = [](std::string& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string b = "8BPS";
  put(b, 1, 2);
  put(b, 0, 6);
  put(b, channels, 2);
  put(b, 2, 4);
  put(b, mode == 0 ? 8 : 2, 4);
  put(b, depth, 2);
  put(b, mode, 2);
  put(b, 0, 4);
  put(b, 0, 4);
  put(b, static_cast<uint32_t>(layerSection.size()), 4);
  b += layerSection;
  put(b, 0, 2);
  return b + planes;
}

// Documents that are no RGB pictures (a bitmap of one bit a pixel, Lab colours) and one whose
// merged image keeps a transparency that only a block after its layers flags convert in a
// scripted run, with nothing said, and ImageMagick reads in their outputs what they show.
TEST_F(CommandLineJourney, PhotoshopDocumentsOfOtherModesConvert) {
  const std::string psd = dir.file("psd");
  ASSERT_EQ(mkdir(psd.c_str(), 0755), 0);
  // Rows of four black pixels (set bits), then four white.
  ASSERT_TRUE(qvtest::WriteFile(psd + "/bitmap.psd",
                                PhotoshopDocument(1, 1, 0, "", std::string("\xF0\xF0", 2))));
  // Lightness 50, a and b 0: sRGB's middle grey, 119.
  ASSERT_TRUE(qvtest::WriteFile(psd + "/lab.psd",
                                PhotoshopDocument(3, 8, 9, "", std::string(4, '\x80') +
                                                                   std::string(8, '\x80'))));
  // Red, its first pixel transparent (stored as white, as merged images lie over it).
  const std::string flagged = std::string(4, '\0') + std::string(4, '\0') + "8BIMMtrn" +
                              std::string(4, '\0');
  ASSERT_TRUE(qvtest::WriteFile(
      psd + "/transparent.psd",
      PhotoshopDocument(4, 8, 3, flagged,
                        std::string(4, '\xFF') + std::string("\xFF\0\0\0", 4) +
                            std::string("\xFF\0\0\0", 4) + std::string("\0\xFF\xFF\xFF", 4))));
  const pid_t pid = Start({"-Add", psd, "-OutputFormat", "PNG", "-OutputFolder", out,
                           "-SelectAll", "-Convert", "-Exit"},
                          {"", "", dir.file("psd.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 0);
  EXPECT_TRUE(ErrorLines(Err("psd.err")).empty()) << Err("psd.err");
  auto read = [&](const char* name, const char* format) {
    return qvtest::RunTool({convert, out + "/" + name, "-format", format, "info:"}).output;
  };
  EXPECT_EQ(read("bitmap.png", "%wx%h %[fx:p{3,1}.r] %[fx:p{4,1}.r]"), "8x2 0 1");
  EXPECT_EQ(read("lab.png", "%[fx:round(255*p{1,1}.r)] %[fx:round(255*p{1,1}.g)] "
                            "%[fx:round(255*p{1,1}.b)]"),
            "119 119 119");
  EXPECT_EQ(read("transparent.png", "%[fx:p{0,0}.a] %[fx:p{1,0}.a] %[fx:p{1,0}.r] %[fx:p{1,0}.g]"),
            "0 1 1 0");
}

// A run that quits by itself shows nothing: it converts and ends without ever mapping the main
// window, and still counts as a run.
TEST_F(CommandLineJourney, ScriptedRunMapsNoWindow) {
  const pid_t pid = Start({"-Add", in + "/photo.jpg", "-OutputFormat", "PNG", "-OutputFolder", out,
                           "-SelectAll", "-Convert", "-Exit"});
  bool shown = false;
  int status = -1;
  while ((status = WaitExit(pid, 50)) == -1)
    shown = shown || !FindWindow(std::string(kTitle) + ".*", 0).empty();
  EXPECT_FALSE(shown);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"photo.png"}));
  EXPECT_EQ(Setting("Settings", "Runs"), "1");
}

// A short scripted run puts nothing on the screen, not even for a moment: on a first run (when
// the welcome overlay would come over a shown window) a folder of two small pictures is added and
// converted behind progress windows that the work never outlasts. A second client of the display
// sees every window mapped on it.
TEST_F(CommandLineJourney, ShortScriptedRunMapsNoWindowOfAnyKind) {
  const std::string small = dir.file("small");
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  for (const char* name : {"a.jpg", "b.png"}) SmallPicture(small, name);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  const pid_t pid = Start({"-Add", small, "-OutputFormat", "PNG", "-OutputFolder", out, "-Convert", "-Exit"},
                          {"", "", dir.file("short.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("short.err");
  XSync(display, False);
  int mapped = 0;
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) ++mapped;
  }
  EXPECT_EQ(mapped, 0);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(Setting("Settings", "Runs"), "1");
}

// Where no session bus runs, a scripted run starts none (neither the accessibility bridge nor
// the desktop settings' watch asks dbus-launch, a stand-in first on PATH), converts, and leaves
// no run lock behind for the next start to take for a crash.
TEST_F(CommandLineJourney, ScriptedRunWithoutSessionBusStartsNoneAndEndsClean) {
  const std::string stubs = dir.file("stubs");
  ASSERT_EQ(mkdir(stubs.c_str(), 0700), 0);
  const std::string calls = dir.file("dbus-launch.calls");
  ASSERT_TRUE(qvtest::WriteFile(stubs + "/dbus-launch",
                                "#!/bin/sh\necho \"$*\" >> '" + calls + "'\nexit 1\n"));
  ASSERT_EQ(chmod((stubs + "/dbus-launch").c_str(), 0755), 0);
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved;
  for (const char* name : {"PATH", "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND", "NO_AT_BRIDGE"}) {
    const char* v = getenv(name);
    saved.push_back({name, v ? v : "", v != nullptr});
  }
  setenv("PATH", (stubs + ":" + saved[0].value).c_str(), 1);
  // The desktop's own settings store and the accessibility bridge, as a desktop session has them.
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND", "NO_AT_BRIDGE"}) unsetenv(name);
  const pid_t pid = Start({"-Add", in + "/photo.jpg", "-OutputFormat", "PNG", "-OutputFolder", out,
                           "-SelectAll", "-Convert", "-Exit"},
                          {"", "", dir.file("nobus.err")});
  const int status = WaitExit(pid, 120000);
  for (const Saved& s : saved) {
    if (s.set) setenv(s.name, s.value.c_str(), 1);
    else unsetenv(s.name);
  }
  EXPECT_EQ(status, 0) << Err("nobus.err");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"photo.png"}));
  EXPECT_EQ(Identify(out + "/photo.png"), "PNG 1600 1200");
  EXPECT_EQ(qvtest::ReadFile(calls), "") << "a session bus was started";
  struct stat st {};
  EXPECT_NE(stat(GetRunLockPath().c_str(), &st), 0) << "the run lock outlived the run";
  EXPECT_EQ(Setting("Settings", "Runs"), "1");
}

// A scripted run loads only what it uses: its file list is never shown, so no row shows a status
// icon, and the libraries behind drawing one (vector icons, XML, Unicode tables) stay unloaded, as
// the loader's own record of every process of the run tells.
TEST_F(CommandLineJourney, ScriptedRunLoadsNoLibrariesForTheHiddenWindow) {
  const std::string records = dir.file("loader");
  ASSERT_EQ(mkdir(records.c_str(), 0700), 0);
  const std::string picture = SmallPicture(dir.path(), "small.jpg");
  setenv("LD_DEBUG", "files", 1);
  setenv("LD_DEBUG_OUTPUT", (records + "/ld").c_str(), 1);
  const pid_t pid = Start({"-Add", picture, "-OutputFormat", "PNG", "-OutputFolder", out,
                           "-SelectAll", "-Convert", "-Exit"},
                          {"", "", dir.file("loads.err")});
  unsetenv("LD_DEBUG");
  unsetenv("LD_DEBUG_OUTPUT");
  EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("loads.err");
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"small.png"}));
  std::string loaded;
  for (const std::string& name : qvtest::ListFolder(records)) loaded += qvtest::ReadFile(records + "/" + name);
  ASSERT_TRUE(Contains(loaded, "libc.so.6")) << "the loader kept no record";
  for (const char* library : {"librsvg-2.so", "libxml2.so", "libicuuc.so"})
    EXPECT_FALSE(Contains(loaded, library)) << library << " was loaded";
}

// A scripted run never reads the GTK theme nor makes a GTK window: its main window stays in the
// model, and the question whether the theme is dark, which making each window and control asks,
// is answered from the theme's name where GTK holds that theme itself. A probe loaded into the
// program tells which GTK classes came into being (GTK's settings parse the style sheet).
TEST_F(CommandLineJourney, ScriptedRunReadsNoThemeAndMakesNoGtkWindow) {
  const std::string probe = std::string(qvtest::BuildFolder()) + "/tests/app/qv_gtk_class_probe.so";
  ASSERT_EQ(access(probe.c_str(), R_OK), 0) << probe;
  const char* saved = getenv("GTK_THEME");
  const std::string savedTheme = saved ? saved : "";
  const std::string picture = SmallPicture(dir.path(), "small.jpg");
  setenv("LD_PRELOAD", probe.c_str(), 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
  for (const char* theme : {"", "Adwaita:dark", "HighContrast"}) {
    SCOPED_TRACE(std::string("GTK_THEME=") + theme);
    setenv("GTK_THEME", theme, 1);
    const std::string name = *theme ? theme : "default";
    const std::string folder = out + "/" + name;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const pid_t pid = Start({"-Add", picture, "-OutputFormat", "PNG", "-OutputFolder", folder,
                             "-Convert", "-Exit"},
                            {"", "", dir.file(name + ".err")});
    EXPECT_EQ(WaitExit(pid, 120000), 0) << Err(name + ".err");
    const std::string said = Err(name + ".err");
    ASSERT_TRUE(Contains(said, "gtk class probe:")) << "the probe was not loaded";
    for (const char* made : {"GtkSettings", "GtkCssProvider"})
      EXPECT_TRUE(Contains(said, std::string("gtk class probe: ") + made + " not made")) << said;
    EXPECT_TRUE(Contains(said, "gtk class probe: 0 GtkWindow")) << said;
    EXPECT_EQ(Identify(folder + "/small.png"), "PNG 64 48");
  }
  unsetenv("LD_PRELOAD");
  if (saved) setenv("GTK_THEME", savedTheme.c_str(), 1);
  else unsetenv("GTK_THEME");
}

// A scripted run that cannot make its output folder shows no box, which nobody would answer: it
// says why on standard error and ends with status 1. The same command line in a window asks, and
// tells the failure in a box drawn in the desktop's theme, over the window, titled by its
// subject: its windows come into being when first needed, dark under the dark theme.
TEST_F(CommandLineJourney, ScriptedRunThatFailsShowsItsMessageInTheTheme) {
  const std::string import = qvtest::FindTool("import");
  if (import.empty()) GTEST_SKIP() << "ImageMagick's import is not installed";
  const std::string blocker = dir.file("a file");
  ASSERT_TRUE(qvtest::WriteFile(blocker, "not a folder"));
  const std::vector<std::string> args = {"-Add", in + "/photo.jpg", "-OutputFormat", "PNG", "-OutputFolder",
                                         blocker + "/out", "-Convert"};
  std::vector<std::string> scripted = args;
  scripted.push_back("-Exit");
  const pid_t run = Start(scripted, {"", "", dir.file("fails.err")});
  EXPECT_EQ(WaitExit(run, 60000), 1) << Err("fails.err");
  EXPECT_TRUE(Contains(Err("fails.err"), "quorvanta: Cannot create folder: The output folder \u201C" + blocker +
                                             "/out\u201D cannot be created: \u201C" + blocker + "\u201D is not a folder.\n"))
      << Err("fails.err");
  EXPECT_EQ(qvtest::ReadFile(blocker), "not a folder");

  SetSettingString("Settings", "WelcomeDismissed", "1");
  const char* saved = getenv("GTK_THEME");
  const std::string savedTheme = saved ? saved : "";
  setenv("GTK_THEME", "Adwaita:dark", 1);
  const pid_t pid = Start(args, {"", "", dir.file("window.err")});
  if (saved) setenv("GTK_THEME", savedTheme.c_str(), 1);
  else unsetenv("GTK_THEME");
  const std::string window = FindWindow(std::string(kTitle) + ".*");
  ASSERT_FALSE(window.empty()) << Err("window.err");
  const std::string offer = FindBoxOver(window, "Create Output Folder?");
  ASSERT_FALSE(offer.empty()) << Err("window.err");
  Focus(offer);
  Tool({"key", "Return"});
  const std::string message = FindBoxOver(window, "Cannot Create Folder");
  ASSERT_FALSE(message.empty()) << Err("window.err");
  // The message box's face, where no text nor icon falls: the dark theme's window background.
  // A box found the moment it maps may not be painted yet (black): it is shot again until it is.
  const std::string shot = dir.file("message.png");
  std::string face;
  for (int i = 0; i < 50 && face != "srgb(53,53,53)"; ++i) {
    if (i) usleep(200000);
    ASSERT_EQ(qvtest::RunTool({import, "-window", message, shot}).exitCode, 0);
    face = qvtest::RunTool({convert, shot, "-format", "%[pixel:p{3,3}]", "info:"}).output;
  }
  EXPECT_EQ(face, "srgb(53,53,53)");
  Focus(message);
  Tool({"key", "Return"});
  for (int i = 0; i < 100 && !FindBoxOver(window, "", 0).empty(); ++i) usleep(100000);
  Focus(window);
  Tool({"key", "ctrl+q"});
  EXPECT_EQ(WaitExit(pid, 60000), 0) << Err("window.err");
}

// OpenSSL is bound when first called: a scripted run turning a PDF page into a picture loads
// neither of its libraries, as the loader's records tell; one of the same page encrypted (AES,
// opened without a password) loads the cipher library alone for its key check, and writes the
// same pixels.
TEST_F(CommandLineJourney, PdfPagesLoadTheCipherLibraryOnlyWhenEncrypted) {
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (qpdf.empty()) GTEST_SKIP() << "qpdf is not installed";
  const std::string content =
      "0.2 0.4 0.8 rg 20 20 160 60 re f BT /F1 24 Tf 30 110 Td (Page) Tj ET";
  ASSERT_TRUE(qvtest::WriteFile(
      in + "/plain.pdf",
      qvtest::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R "
                          "/Resources << /Font << /F1 5 0 R >> >> >>",
                          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                              content + "\nendstream",
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})));
  ASSERT_EQ(qvtest::RunTool({qpdf, "--encrypt", "", "owner", "128", "--use-aes=y", "--",
                             in + "/plain.pdf", in + "/sealed.pdf"})
                .exitCode,
            0);
  const auto convert = [&](const std::string& name) {
    const std::string records = dir.file("loader-" + name);
    EXPECT_EQ(mkdir(records.c_str(), 0700), 0);
    setenv("LD_DEBUG", "files", 1);
    setenv("LD_DEBUG_OUTPUT", (records + "/ld").c_str(), 1);
    const pid_t pid = Start({"-Add", in + "/" + name + ".pdf", "-OutputFormat", "PNG",
                             "-OutputFolder", out, "-SelectAll", "-Convert", "-Exit"},
                            {"", "", dir.file(name + ".err")});
    unsetenv("LD_DEBUG");
    unsetenv("LD_DEBUG_OUTPUT");
    EXPECT_EQ(WaitExit(pid, 120000), 0) << Err(name + ".err");
    std::string loaded;
    for (const std::string& file : qvtest::ListFolder(records))
      loaded += qvtest::ReadFile(records + "/" + file);
    EXPECT_TRUE(Contains(loaded, "libc.so.6")) << "the loader kept no record";
    return loaded;
  };
  const std::string plain = convert("plain"), sealed = convert("sealed");
  EXPECT_FALSE(Contains(plain, "libcrypto.so"));
  EXPECT_FALSE(Contains(plain, "libssl.so"));
  EXPECT_TRUE(Contains(sealed, "libcrypto.so"));
  EXPECT_FALSE(Contains(sealed, "libssl.so"));
  ASSERT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"plain.png", "sealed.png"}));
  const qvtest::ToolResult compared =
      qvtest::RunTool({qvtest::FindTool("compare"), "-metric", "AE", out + "/plain.png",
                       out + "/sealed.png", "null:"});
  EXPECT_EQ(compared.errorOutput, "0") << "the decrypted page differs";
  EXPECT_EQ(Identify(out + "/plain.png"), Identify(out + "/sealed.png"));
}

// "--help" prints the options and ends, as "--version" does: no window, and nothing handed to a
// running copy.
TEST_F(CommandLineJourney, HelpPrintsTheOptionsAndOpensNoWindow) {
  pid_t pid = Start({"--help"}, {"", dir.file("help.out"), dir.file("help.err")});
  EXPECT_EQ(WaitExit(pid, 20000), 0);
  const std::string help = qvtest::ReadFile(dir.file("help.out"));
  for (const char* option :
       {"-Add", "-Convert", "-Exit", "-OutputFormat", "-OutputFolder", "-Overwrite", "-Width",
        "-SelectAll", "-WEBP_CompressionQuality", "--version"})
    EXPECT_TRUE(Contains(help, std::string("  ") + option + " ") ||
                Contains(help, std::string("  ") + option + "\n"))
        << option << "\n"
        << help;
  EXPECT_EQ(Setting("Settings", "Runs"), "") << "no window ran";

  pid_t first = Start();
  ASSERT_FALSE(FindWindow(kTitle).empty());
  pid = Start({"--help"}, {"", dir.file("help2.out"), ""});
  EXPECT_EQ(WaitExit(pid, 20000), 0);
  EXPECT_EQ(qvtest::ReadFile(dir.file("help2.out")), help);
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 20000), 0);
}

// A script's relative paths name files from the folder it runs in, the output folder too, as they
// do when the command line goes to a copy already running (which the output folder field's own
// rule, relative to Pictures, must not change).
TEST_F(CommandLineJourney, ScriptedRunTakesRelativePathsFromItsFolder) {
  const pid_t pid = Start({"-Add", "photo.jpg", "-OutputFormat", "PNG", "-OutputFolder", "./made/here",
                           "-SelectAll", "-Convert", "-Exit"},
                          {in, "", dir.file("relative.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("relative.err");
  EXPECT_EQ(Identify(in + "/made/here/photo.png"), "PNG 1600 1200") << Err("relative.err");
}

// Paths handed to a running copy from another folder name the files of that folder; a path too
// long for the older hand-over record goes whole, never cut into another one.
TEST_F(CommandLineJourney, HandedOverPathsAreWholeAndAbsolute) {
  const std::string elsewhere = dir.file("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  pid_t first =
      Start({"-OutputFormat", "PNG", "-Width", "320", "-OutputFolder", out}, {elsewhere, "", ""});
  ASSERT_FALSE(FindWindow(kTitle).empty());
  pid_t second =
      Start({"-Add", "photo.jpg", "-SelectAll", "-Convert"}, {in, "", dir.file("second.err")});
  EXPECT_EQ(WaitExit(second, 60000), 0) << Err("second.err");
  WaitForOutput(out + "/photo.png");
  EXPECT_EQ(Identify(out + "/photo.png"), "PNG 320 240");

  // 300 bytes and more: too long for the older record's 259.
  std::string folder = qvtest::LongPath(in, 300);
  ASSERT_EQ(qvtest::RunTool({qvtest::FindTool("mkdir"), "-p", folder}).exitCode, 0);
  const std::string name = std::string(120, 'n') + ".jpg";
  ASSERT_EQ(
      qvtest::RunTool({qvtest::FindTool("cp"), in + "/photo.jpg", folder + "/" + name}).exitCode,
      0);
  const std::string other = dir.file("other");
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  pid_t third = Start({"-Add", folder + "/" + name, "-OutputFormat", "JPG", "-OutputFolder", other,
                       "-SelectAll", "-Convert", "-Exit"},
                      {"", "", dir.file("third.err")});
  EXPECT_EQ(WaitExit(third, 120000), 0) << Err("third.err");
  EXPECT_EQ(qvtest::ListFolder(other), (std::set<std::string>{std::string(120, 'n') + ".jpg"}));
  // The line ran beside the window: it is still there, its folder holds only the first output.
  EXPECT_EQ(WaitExit(first, 200), -1);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"photo.png"}));
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 20000), 0);
}

// A line of any length converts every file it names: thousands of files as a shell's glob gives
// them (files first, no -Add and no -SelectAll), each written once.
TEST_F(CommandLineJourney, ALineOfThousandsOfFilesConvertsEachOne) {
  const std::string glob = dir.file("glob");
  ASSERT_EQ(mkdir(glob.c_str(), 0755), 0);
  // 4 x 4 pixels each: the line's length is what is tried, not the pictures.
  std::string ppm = "P6\n4 4\n255\n";
  for (int i = 0; i < 48; ++i) ppm += char(i * 5);
  constexpr int kFiles = 5000;
  std::vector<std::string> args;
  for (int i = 0; i < kFiles; ++i) {
    args.push_back(glob + "/p" + std::to_string(i) + ".ppm");
    ASSERT_TRUE(qvtest::WriteFile(args.back(), ppm));
  }
  // BMP: an output without compression, so that the files' own cost stays small.
  args.insert(args.end(), {"-OutputFormat", "BMP", "-OutputFolder", out, "-Convert", "-Exit"});
  const pid_t pid = Start(args, {"", "", dir.file("glob.err")});
  EXPECT_EQ(WaitExit(pid, 600000), 0) << Err("glob.err");
  const std::set<std::string> written = qvtest::ListFolder(out);
  EXPECT_EQ(written.size(), size_t(kFiles));
  int missing = 0;
  for (int i = 0; i < kFiles; ++i) missing += !written.count("p" + std::to_string(i) + ".bmp");
  EXPECT_EQ(missing, 0);
}

// The options a line gives after its files apply to every file it added, as a shell's glob
// gives them (files first); a line that alternates files and options gives each file the options
// after it; and a run that ends by itself converts every file it added unless it chose which.
TEST_F(CommandLineJourney, OptionsAfterFilesApplyToEveryFileTheLineAdded) {
  const std::string a = SmallPicture(in, "a.png"), b = SmallPicture(in, "b.png"),
                    c = SmallPicture(in, "c.png");
  struct Line {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> written;  // "name width height" of every output
  };
  const std::vector<Line> lines = {
      {"glob",
       {a, b, c, "-OutputFormat", "PNG", "-Width", "32"},
       {"a.png 32 24", "b.png 32 24", "c.png 32 24"}},
      {"adds",
       {"-Add", a, "-Add", b, "-OutputFormat", "PNG", "-Percent", "25"},
       {"a.png 16 12", "b.png 16 12"}},
      {"interleaved",
       {"-Add", a, "-Width", "32", "-Add", b, "-Width", "16", "-Add", c, "-OutputFormat", "PNG"},
       {"a.png 32 24", "b.png 16 12", "c.png 16 12"}},
      {"chosen",
       {"-Add", a, "-Add", b, "-Width", "32", "-SelectNone", "-Select", b, "-OutputFormat", "PNG"},
       {"b.png 32 24"}},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    const std::string folder = out + "/" + line.name;
    std::vector<std::string> args = line.args;
    args.insert(args.end(), {"-OutputFolder", folder, "-Convert", "-Exit"});
    const pid_t pid = Start(args, {"", "", dir.file("line.err")});
    EXPECT_EQ(WaitExit(pid, 60000), 0) << Err("line.err");
    std::vector<std::string> written;
    for (const std::string& name : qvtest::ListFolder(folder)) {
      const std::string size = Identify(folder + "/" + name);
      written.push_back(name + size.substr(size.find(' ')));
    }
    EXPECT_EQ(written, line.written);
  }
}

// -LongSide gives the long side asked for, whatever way the photo stands: one a phone turned by
// its Exif orientation ("Rotate 90 CW") as well.
TEST_F(CommandLineJourney, LongSideIsExactWhateverTheOrientation) {
  const std::string exiftool = qvtest::FindTool("exiftool");
  if (exiftool.empty()) GTEST_SKIP() << "exiftool is not installed";
  const std::string upright = in + "/upright.jpg", turned = in + "/turned.jpg";
  ASSERT_TRUE(qvtest::RunToolOnce({convert, "-size", "2576x1932", "gradient:red-blue", upright}));
  ASSERT_EQ(qvtest::RunTool({qvtest::FindTool("cp"), upright, turned}).exitCode, 0);
  ASSERT_EQ(
      qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-Orientation#=6", turned}).exitCode,
      0);
  const pid_t pid = Start({upright, turned, "-LongSide", "1600", "-OutputFormat", "PNG",
                           "-OutputFolder", out, "-Convert", "-Exit"},
                          {"", "", dir.file("long.err")});
  EXPECT_EQ(WaitExit(pid, 60000), 0) << Err("long.err");
  EXPECT_EQ(Identify(out + "/upright.png"), "PNG 1600 1200");
  EXPECT_EQ(Identify(out + "/turned.png"), "PNG 1200 1600");
}

// A command line that cannot be used as written stops before any work, run directly or handed to
// a running copy: status 2 (a usage error), one line on standard error naming the argument and
// "--help", no output, and a running copy that converts nothing of it.
TEST_F(CommandLineJourney, UsageErrorsStopBeforeAnyWork) {
  struct Case {
    std::vector<std::string> bad;
    const char* named;
  } cases[] = {
      {{"-Frobnicate", "3"}, "\"-Frobnicate\""},
      {{"-OutputFormat", "XYZ"}, "\"XYZ\""},
      {{"-JPEG_Quality", "150"}, "-JPEG_Quality 150 is out of range"},
      {{"-Overwrite", "abc"}, "-Overwrite"},
      {{"-Width"}, "-Width needs a value"},
      // Followed by -SelectAll: an option is no path to add.
      {{"-Width", "640", "-Add"}, "-Add needs a value"},
      // After the line's last -Convert: it would be added and never converted.
      {{in + "/photo.jpg"}, "would not be converted"},
  };
  const auto run = [&](const Case& c, const std::string& name) {
    std::vector<std::string> args = {"-Add",       in + "/photo.jpg", "-OutputFormat",
                                     "PNG",        "-OutputFolder",   out,
                                     "-SelectAll", "-Convert",        "-Exit"};
    // An option that lacks its value comes last, where nothing follows it.
    args.insert(c.bad.size() == 1 ? args.end() : args.end() - 3, c.bad.begin(), c.bad.end());
    const pid_t pid = Start(args, {"", "", dir.file(name)});
    EXPECT_EQ(WaitExit(pid, 20000), 2) << Err(name);
    const std::string said = Err(name);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(Contains(said, c.named)) << said;
    EXPECT_TRUE(Contains(said, "quorvanta --help")) << said;
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    run(cases[i], "direct" + std::to_string(i) + ".err");
  EXPECT_TRUE(qvtest::ListFolder(out).empty());
  EXPECT_EQ(Setting("Settings", "Runs"), "") << "a window ran";

  const pid_t first = Start();
  ASSERT_FALSE(FindWindow(kTitle).empty());
  for (size_t i = 0; i < std::size(cases); ++i)
    run(cases[i], "handed" + std::to_string(i) + ".err");
  usleep(1000000);
  EXPECT_EQ(WaitExit(first, 0), -1) << "the running copy went";
  EXPECT_TRUE(qvtest::ListFolder(out).empty());
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 20000), 0);
}

// A run with -Exit waits on no question: effects stored by earlier scripted runs, a removal the
// line asks for and a file no codec reads are all answered unattended, and every run ends.
TEST_F(CommandLineJourney, RunsWithExitNeverWaitOnAQuestion) {
  for (int i = 0; i < 3; ++i) {
    const pid_t pid =
        Start({"-Add", in + "/photo.jpg", "-OutputFormat", "JPG", "-Percent", "25", "-Downscale",
               "1", "-OutputFolder", out, "-Overwrite", "1", "-SelectAll", "-Convert", "-Exit"},
              {"", "", dir.file("effects.err")});
    ASSERT_EQ(WaitExit(pid, 60000), 0) << Err("effects.err");
  }
  EXPECT_EQ(Identify(out + "/photo.jpg"), "JPEG 400 300");
  ASSERT_TRUE(qvtest::WriteFile(in + "/notes.xyz", "not a picture"));
  const std::vector<std::vector<std::string>> lines = {
      {"-Exit"},
      {"-Add", in + "/photo.jpg", "-RemoveAll", "-Exit"},
      {"-Add", in + "/notes.xyz", "-Convert", "-Exit"},
  };
  for (const auto& args : lines) {
    const pid_t pid = Start(args, {"", "", dir.file("quiet.err")});
    // A run that waits on a question never ends; a minute is a slow start on a loaded machine.
    const int status = WaitExit(pid, 60000);
    EXPECT_NE(status, -1) << args[args.size() > 1 ? 1 : 0] << " waits on a question";
    EXPECT_EQ(status, Contains(args[args.size() > 1 ? 1 : 0], "notes") ? 1 : 0) << Err("quiet.err");
  }
  // The effects were neither loaded into nor cleared from the settings by an answer nobody gave.
  EXPECT_EQ(Setting("Options", "HideReuseEfxPrmpt"), "");
  EXPECT_EQ(Setting("Options", "ReuseLastEfx"), "");
}

// A scripted run takes the effects its own line asks for and no others: neither a resize an
// earlier scripted run asked for nor the resize and text watermark a window session stored (the
// question nobody answers is not asked, and "apply on every conversion" is off). With that setting
// on, the stored effects stay.
TEST_F(CommandLineJourney, ScriptedRunsTakeOnlyTheEffectsTheyAskFor) {
  const auto run = [&](const std::vector<std::string>& effects, const std::string& folder) {
    std::vector<std::string> args = {"-Add", in + "/photo.jpg", "-OutputFormat", "PNG"};
    args.insert(args.end(), effects.begin(), effects.end());
    args.insert(args.end(), {"-OutputFolder", folder, "-SelectAll", "-Convert", "-Exit"});
    const pid_t pid = Start(args, {"", "", dir.file("effects.err")});
    EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("effects.err");
    return folder + "/photo.png";
  };
  // Pixels alike or not, as ImageMagick's signature of them tells.
  const auto signature = [&](const std::string& path) {
    return qvtest::RunTool({identify, "-format", "%#", path}).output;
  };
  const std::string half = run({"-Percent", "50", "-Downscale", "1"}, out + "/o1");
  EXPECT_EQ(Identify(half), "PNG 800 600");
  const std::string whole = run({}, out + "/o2");
  EXPECT_EQ(Identify(whole), "PNG 1600 1200");

  const EffectsOptions session = qvtest::ResizedAndWatermarked(25);
  session.Save();
  const std::string plain = run({}, out + "/o3");
  EXPECT_EQ(Identify(plain), "PNG 1600 1200");
  EXPECT_EQ(signature(plain), signature(whole)) << "a watermark was drawn";
  session.Save();
  const std::string own = run({"-Percent", "50", "-Downscale", "1"}, out + "/o4");
  EXPECT_EQ(Identify(own), "PNG 800 600");
  EXPECT_EQ(signature(own), signature(half)) << "a watermark was drawn";

  SetSettingString("Options", "ReuseLastEfx", "1");
  session.Save();
  const std::string kept = run({}, out + "/o5");
  EXPECT_EQ(Identify(kept), "PNG 400 300");
  EXPECT_EQ(Setting("Options", "HideReuseEfxPrmpt"), "");
}

// With "Delete original file after successful conversion" on, a scripted run that converted its
// files and moved their originals to the Trash has succeeded: status 0, and standard error says
// where the originals went, for a script that would otherwise look for them.
TEST_F(CommandLineJourney, OriginalsMovedToTheTrashAreASuccessAndAreTold) {
  SetSettingString("Options", "DeleteOrig", "1");
  const std::string a = SmallPicture(in, "a.jpg"), b = SmallPicture(in, "b.jpg");
  const pid_t pid = Start({"-Add", a, "-Add", b, "-OutputFormat", "PNG", "-OutputFolder", out,
                           "-SelectAll", "-Convert", "-Exit"},
                          {"", "", dir.file("trash.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("trash.err");
  EXPECT_EQ(ErrorLines(Err("trash.err")),
            std::vector<std::string>{"2 originals were moved to the Trash"})
      << Err("trash.err");
  const std::string trash = dir.file("XDG_DATA_HOME") + "/Trash/files/";
  for (const char* name : {"a", "b"}) {
    EXPECT_EQ(Identify(out + "/" + name + ".png"), "PNG 64 48") << name;
    EXPECT_NE(access((in + "/" + name + ".jpg").c_str(), F_OK), 0) << name;
    EXPECT_EQ(Identify(trash + name + ".jpg"), "JPEG 64 48") << name;
  }
}

// A command line handed to a first start's window while the welcome overlay is up: the overlay
// makes way (not for good), and the question the line raises comes over the window, where it is
// answered, and the file is converted.
TEST_F(CommandLineJourney, AHandedOverLineClosesTheWelcomeFirst) {
  const pid_t first = Start();
  const std::string window = FindWindow(kTitle);
  ASSERT_FALSE(window.empty());
  const uint32_t main = uint32_t(std::stoul(window));
  std::vector<uint32_t> overlay;
  for (int i = 0; i < 600 && overlay.empty(); ++i, usleep(50000)) {
    for (uint32_t id : ProgramWindows())
      if (id != main) overlay.push_back(id);
  }
  ASSERT_FALSE(overlay.empty()) << "the welcome overlay never came";
  const std::string fresh = out + "/new";
  const std::string picture = SmallPicture(in, "f.png");
  const pid_t second = Start({"-Add", picture, "-OutputFormat", "PNG", "-OutputFolder", fresh, "-SelectAll", "-Convert"},
                             {"", "", dir.file("handed.err")});
  EXPECT_EQ(WaitExit(second, 60000), 0) << Err("handed.err");
  const std::string box = FindBoxOver(window, "Create Output Folder?", 60000);
  ASSERT_FALSE(box.empty()) << ShownWindows();
  const std::vector<uint32_t> shown = ProgramWindows();
  for (uint32_t id : overlay)
    EXPECT_EQ(std::count(shown.begin(), shown.end(), id), 0) << "the overlay stayed over the window";
  // Shown windows are listed from the bottom of the stack: nothing of the program covers the box.
  EXPECT_EQ(shown.back(), uint32_t(std::stoul(box)));
  Focus(box);
  Tool({"key", "Return"});
  WaitForOutput(fresh + "/f.png");
  EXPECT_EQ(Identify(fresh + "/f.png"), "PNG 64 48");
  EXPECT_EQ(Setting("Settings", "WelcomeDismissed"), "");
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 20000), 0);
}

// The signals that stop a scripted batch, each a test of its own: a batch of large pictures for
// each, one after the other, is longer than one test may take on a loaded machine.
struct StopSignal {
  int number, status;
  const char* name;
};

class CommandLineSignal : public CommandLineJourney,
                          public testing::WithParamInterface<StopSignal> {};

INSTANTIATE_TEST_SUITE_P(
    Signals, CommandLineSignal,
    testing::Values(StopSignal{SIGTERM, 143, "SIGTERM"}, StopSignal{SIGINT, 130, "SIGINT"},
                    StopSignal{SIGHUP, 129, "SIGHUP"}, StopSignal{SIGQUIT, 131, "SIGQUIT"}),
    [](const testing::TestParamInfo<StopSignal>& info) { return std::string(info.param.name); });

// SIGTERM, SIGINT, SIGHUP (the terminal gone) or SIGQUIT in the middle of a scripted batch stops
// it cleanly (whole outputs only, the run lock released), says how many files were not converted,
// and ends with 128 + the signal.
TEST_P(CommandLineSignal, ASignalStopsTheBatchAndSaysWhatWasLeft) {
  const std::string many = LargeBatch();
  {
    const auto [signalNumber, status, name] = GetParam();
    SCOPED_TRACE(name);
    const std::string folder = out + "/" + name;
    const pid_t pid =
        Start({"-Add", many, "-OutputFormat", "PNG", "-OutputFolder", folder, "-Convert", "-Exit"},
              {"", "", dir.file(std::string(name) + ".err")});
    ASSERT_TRUE(WaitForFirstOutput(folder));
    kill(pid, signalNumber);
    EXPECT_EQ(WaitExit(pid, 60000), status) << Err(std::string(name) + ".err");
    const std::string said = Err(std::string(name) + ".err");
    const size_t at = said.find(std::string("quorvanta: stopped by ") + name + ": ");
    ASSERT_NE(at, std::string::npos) << said;
    const int missed =
        std::atoi(said.c_str() + at + std::strlen("quorvanta: stopped by : ") + std::strlen(name));
    EXPECT_TRUE(Contains(said, " of 30 files were not converted\n")) << said;
    const std::set<std::string> written = qvtest::ListFolder(folder);
    EXPECT_GT(missed, 0) << said;
    EXPECT_EQ(size_t(30 - missed), written.size()) << said;
    for (const std::string& file : written)
      EXPECT_EQ(Identify(folder + "/" + file), "PNG 3200 2400") << file;
    struct stat st {};
    EXPECT_NE(stat(GetRunLockPath().c_str(), &st), 0) << "the run lock outlived the run";
  }
}

// SIGTERM or SIGINT while the window combines the list into a PDF ends the program as a stopped
// batch does: 128 + the signal and one line saying the document was not written; nothing is left
// in the folder, neither under the document's name nor half written beside it.
TEST_F(CommandLineJourney, ASignalDuringACombineSaysTheDocumentWasNotWritten) {
  const std::string many = LargeBatch();
  SetSettingString("Settings", "WelcomeDismissed", "1");
  for (const auto& [signalNumber, status, name] :
       {std::tuple{SIGTERM, 143, "SIGTERM"}, std::tuple{SIGINT, 130, "SIGINT"}}) {
    SCOPED_TRACE(name);
    const std::string folder = out + "/" + name, document = folder + "/combined.pdf";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string err = std::string(name) + ".err";
    const pid_t pid =
        Start({"-Add", many, "-OutputFormat", "PDF", "-OutputFolder", folder, "-SelectAll"},
              {"", "", dir.file(err)});
    // The desktop's chooser takes the document's path.
    const std::string chooser = OpenCombineChooser();
    ASSERT_FALSE(chooser.empty());
    Focus(chooser);
    usleep(1000000);
    Tool({"key", "ctrl+a"});
    Tool({"type", "--delay", "50", document});
    usleep(500000);
    Tool({"key", "Return"});
    // The document is written beside its name, hidden, until it is whole.
    bool begun = false;
    for (int i = 0; i < 1200 && !(begun = !qvtest::ListFolder(folder).empty()); ++i) usleep(50000);
    ASSERT_TRUE(begun) << "the Combine never began";
    kill(pid, signalNumber);
    EXPECT_EQ(WaitExit(pid, 60000), status) << Err(err);
    EXPECT_TRUE(Contains(Err(err), std::string("quorvanta: stopped by ") + name +
                                       ": the document " + document + " was not written\n"))
        << Err(err);
    EXPECT_EQ(qvtest::ListFolder(folder), std::set<std::string>{});
  }
}

// SIGTERM or SIGINT while the desktop's chooser asks where Combine writes ends the program as in
// an idle window: the chooser goes with the Combine window under it, and nothing is written. The
// chooser's own loop held the quit, and the window stayed open.
TEST_F(CommandLineJourney, ASignalWhileCombineAsksWhereToWriteEndsTheProgram) {
  SetSettingString("Settings", "WelcomeDismissed", "1");
  const std::string picture = SmallPicture(dir.path(), "small.png");
  for (const auto& [signalNumber, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    const std::string folder = out + "/" + name, err = std::string(name) + ".err";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const pid_t pid = Start({"-Add", picture, "-OutputFormat", "PDF", "-OutputFolder", folder, "-SelectAll"},
                            {"", "", dir.file(err)});
    ASSERT_FALSE(OpenCombineChooser().empty());
    kill(pid, signalNumber);
    EXPECT_EQ(WaitExit(pid, 60000), 0) << Err(err);
    EXPECT_EQ(qvtest::ListFolder(folder), std::set<std::string>{});
  }
}

// A scripted run that crashes starts no second copy to ask about the crash, which would wait
// for ever on a CI machine: the process ends with the signal and nothing of it stays.
TEST_F(CommandLineJourney, AScriptedRunThatCrashesLeavesNothingAsking) {
  const std::string many = LargeBatch();
  const pid_t pid =
      Start({"-Add", many, "-OutputFormat", "PNG", "-OutputFolder", out, "-Convert", "-Exit"},
            {"", "", dir.file("crash.err")});
  ASSERT_TRUE(WaitForFirstOutput(out));
  kill(pid, SIGSEGV);
  EXPECT_EQ(WaitExit(pid, 60000), 128 + SIGSEGV) << Err("crash.err");
  // The copy a crash starts comes up at once; a few seconds show whether one came.
  const auto askers = [] {
    std::vector<pid_t> found;
    for (const std::string& entry : qvtest::ListFolder("/proc")) {
      if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string line = qvtest::ReadFile("/proc/" + entry + "/cmdline");
      std::replace(line.begin(), line.end(), '\0', ' ');
      if (Contains(line, "quorvanta") && Contains(line, " -crashhandler"))
        found.push_back(pid_t(std::stoi(entry)));
    }
    return found;
  };
  std::vector<pid_t> asking;
  for (int i = 0; i < 30 && asking.empty(); ++i, usleep(100000)) asking = askers();
  for (pid_t p : asking) kill(p, SIGKILL);
  EXPECT_TRUE(asking.empty()) << "a copy was started to ask about the crash";
}

// A copy killed while it saved its settings leaves the replacement beside them, and one killed
// in a batch a hidden part beside its outputs: the next start removes the first, the next batch
// into that folder the second.
TEST_F(CommandLineJourney, WhatKilledCopiesLeftGoesAtTheNextStart) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string settingsPart =
      std::string(getenv("XDG_CONFIG_HOME")) + "/.qvtext-" + std::to_string(dead) + "-a1b2c3";
  const std::string outputPart = out + "/.qv-part-" + std::to_string(dead) + "-d4e5f6.png";
  ASSERT_TRUE(qvtest::WriteFile(settingsPart, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pli"));
  ASSERT_TRUE(qvtest::WriteFile(outputPart, "\x89PNG\r\n"));
  const pid_t pid = Start({"-Add", SmallPicture(in, "small.png"), "-OutputFormat", "PNG",
                           "-OutputFolder", out, "-SelectAll", "-Convert", "-Exit"},
                          {"", "", dir.file("stale.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("stale.err");
  EXPECT_NE(access(settingsPart.c_str(), F_OK), 0) << "the settings' replacement stayed";
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"small.png"});
}

// The user's umask decides who may read what the program writes: under 077 the outputs and the
// output folder it creates are the user's alone.
TEST_F(CommandLineJourney, OutputsFollowTheUsersUmask) {
  const std::string folder = out + "/private";
  const mode_t saved = umask(077);
  const pid_t pid = Start({"-Add", in + "/photo.jpg", "-OutputFormat", "PNG", "-OutputFolder",
                           folder, "-Convert", "-Exit"},
                          {"", "", dir.file("umask.err")});
  umask(saved);
  EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("umask.err");
  struct stat st {};
  ASSERT_EQ(stat((folder + "/photo.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// An output larger than its source of the same format is refused by the ProhibitLargerOutput
// setting: the failure names the setting, and -ProhibitLargerOutput 0 keeps the output for the run
// without changing the setting.
TEST_F(CommandLineJourney, LargerOutputsAreRefusedByNameAndAllowedForARun) {
  ASSERT_EQ(
      qvtest::RunTool({convert, in + "/photo.jpg", "-quality", "20", in + "/coarse.jpg"}).exitCode,
      0);
  const std::vector<std::string> args = {
      "-Add", in + "/coarse.jpg", "-OutputFormat", "JPG", "-JPEG_Quality", "100", "-OutputFolder",
      out,    "-Convert",         "-Exit"};
  pid_t pid = Start(args, {"", "", dir.file("refused.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 1);
  EXPECT_TRUE(Contains(Err("refused.err"), "coarse.jpg: Output file size larger than input"))
      << Err("refused.err");
  EXPECT_TRUE(Contains(Err("refused.err"), "-ProhibitLargerOutput 0")) << Err("refused.err");
  EXPECT_TRUE(qvtest::ListFolder(out).empty());

  std::vector<std::string> allowed = args;
  allowed.insert(allowed.end() - 2, {"-ProhibitLargerOutput", "0"});
  pid = Start(allowed, {"", "", dir.file("allowed.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("allowed.err");
  EXPECT_EQ(Identify(out + "/coarse.jpg"), "JPEG 1600 1200");
  EXPECT_EQ(Setting("Options", "ProhibitLargerOutput"), "");
}

// "-Overwrite 3" renames an output that exists by the Overwrite page's "File Name:" pattern when
// the page offers that choice (its layout flag on); without it, the page has no such choice and
// the run numbers the name as mode 2 does.
TEST_F(CommandLineJourney, OverwriteThreeRenamesOnlyWhereTheSettingsOfferIt) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "flag on" : "flag off");
    const std::string source = dir.file(offered ? "on" : "off"), folder = dir.file(offered ? "out-on" : "out-off");
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string picture = SmallPicture(source, "shot.png");
    ASSERT_EQ(qvtest::RunTool({qvtest::FindTool("cp"), picture, folder + "/shot.png"}).exitCode, 0);
    SettleInstallation(offered ? "Rzfg" : "Rzfs");
    SetSettingString("Overwrite", "ChangeFilenameTEXT", "trip%number%");
    const pid_t pid = Start({"-Add", picture, "-OutputFormat", "PNG", "-OutputFolder", folder, "-Overwrite", "3",
                             "-SelectAll", "-Convert", "-Exit"},
                            {"", "", dir.file("overwrite.err")});
    EXPECT_EQ(WaitExit(pid, 120000), 0) << Err("overwrite.err");
    EXPECT_EQ(qvtest::ListFolder(folder),
              (std::set<std::string>{"shot.png", offered ? "trip.png" : "shot-1.png"}));
  }
}

// A command line handed to a running copy selects, with -SelectAll, the files it added: while
// the window converts a batch of its own the line waits for it, and then only its files go to its
// output folder.
TEST_F(CommandLineJourney, HandedOverSelectAllTakesTheFilesItAdded) {
  // Into a format quick to write: the hand-over is what is looked at, not the encoder.
  const std::string many = LargeBatch("100%");
  const pid_t first =
      Start({"-Add", many, "-OutputFormat", "BMP", "-OutputFolder", out, "-Convert"});
  ASSERT_TRUE(WaitForFirstOutput(out));
  // The window's copy is held still while the second launch hands its command line over (the
  // connection waits for it), so that the files reach a batch under way however fast it runs.
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  size_t writtenBefore = 0;
  for (const std::string& name : qvtest::ListFolder(out)) writtenBefore += name[0] != '.';
  const std::string other = dir.file("other");
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  const pid_t second =
      Start({"-Add", in + "/alpha.png", "-OutputFolder", other, "-SelectAll", "-Convert"},
            {"", "", dir.file("second.err")});
  EXPECT_EQ(WaitExit(second, 60000), 0) << Err("second.err");
  ASSERT_EQ(kill(first, SIGCONT), 0);
  EXPECT_LT(writtenBefore, 30u) << "the batch was over before the hand-over";
  // The handed-over files wait for the window's own batch, which a starved machine takes minutes
  // over: wait on that batch's last output rather than a minute's bound.
  for (int i = 0; i < 6000 && qvtest::ListFolder(out).size() < 30; ++i) usleep(100000);
  WaitForOutput(other + "/alpha.bmp");
  usleep(1000000);
  EXPECT_EQ(qvtest::ListFolder(other), (std::set<std::string>{"alpha.bmp"}));
  EXPECT_EQ(qvtest::ListFolder(out).size(), 30u);
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 20000), 0);
}

// A disk that fills up during a scripted batch: exactly the files that fit are written, every file
// not converted is named with the disk as its reason, those never started too, none as if it
// were still waiting.
TEST_F(CommandLineJourney, AFullDiskNamesEveryFileItKeptOut) {
  const std::string disk = dir.file("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string many = dir.file("many");
  ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(qvtest::RunTool({convert, "-size", "320x240", "gradient:red-blue",
                               many + "/p" + std::to_string(100 + i) + ".png"})
                  .exitCode,
              0);
  struct statvfs room;
  ASSERT_EQ(statvfs(disk.c_str(), &room), 0);
  const pid_t pid =
      Start({"-Add", many, "-OutputFormat", "BMP", "-OutputFolder", disk, "-Convert", "-Exit"},
            {"", "", dir.file("full.err")});
  EXPECT_EQ(WaitExit(pid, 120000), 1) << Err("full.err");
  const std::vector<std::string> lines = ErrorLines(Err("full.err"));
  const size_t written = qvtest::ListFolder(disk).size();
  EXPECT_GT(written, 0u);
  EXPECT_EQ(lines.size(), 30 - written) << Err("full.err");
  for (const std::string& line : lines)
    EXPECT_TRUE(Contains(line, ": Insufficient disk space") ||
                Contains(line, ": Not converted, the disk is full"))
        << line;
}

// A stand-in for the desktop's opener, first on PATH, that records every page it is asked for.
class PageJourney : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    stubs = std::make_unique<qvtest::ToolStubs>(dir.file("bin"));
    // Found on PATH as a desktop finds it, not through the tests' own tool folder.
    unsetenv(kTestToolFolderVariable);
    stubs->Add("xdg-open");
    stubs->Add("gio");
    const char* path = getenv("PATH");
    setenv("PATH", (stubs->folder() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    DeleteSetting("Settings", "Thanks");
    SetSettingString("Settings", "WelcomeDismissed", "1");
  }
  void TearDown() override {
    if (!saved.empty()) setenv("PATH", saved.c_str(), 1);
    ProgramTest::TearDown();
  }
  // Starts the window, lets the user act, and quits it with the keyboard; the exit status.
  int RunAndQuit(const std::function<void(const std::string&)>& act = nullptr) {
    pid_t pid = Start();
    const std::string window = FindWindow(kTitle);
    if (window.empty()) return -2;
    Focus(window);
    if (act) act(window);
    Focus(window);
    Tool({"key", "ctrl+q"});
    return WaitExit(pid, 30000);
  }
  std::vector<std::string> Pages() {
    std::vector<std::string> pages;
    for (const auto& call : stubs->Calls()) {
      if (call.size() >= 2) pages.push_back(call.back());
    }
    return pages;
  }
  std::unique_ptr<qvtest::ToolStubs> stubs;
  std::string saved = getenv("PATH") ? getenv("PATH") : "";
};

// The first closing's thanks page opens only at a site the settings name, and tells the real
// system; a scripted run opens nothing and asks nothing.
TEST_F(PageJourney, ThanksPagesOpenOnlyAtANamedSiteAndTellTheRealSystem) {
  // Help > "Quorvanta Home Page": a page the user asks for still opens.
  EXPECT_EQ(RunAndQuit([&](const std::string&) {
              for (int round = 0; round < 4 && Pages().empty(); ++round) {
                Tool({"key", "alt+h"});
                usleep(1500000);
                Tool({"key", "--delay", "200", "Down", "Down", "Return"});
                stubs->WaitForCalls(1);
                if (Pages().empty()) Tool({"key", "Escape"});
              }
            }),
            0);
  usleep(1000000);
  EXPECT_EQ(Pages(), std::vector<std::string>{"https://www.ostrelsoftware.example/quorvanta/"});
  EXPECT_EQ(Setting("Settings", "Thanks"), "") << "not shown, so still due";
  stubs->ClearCalls();

  SetSettingString("MakerPages", "Server", "https://pages.example.test");
  EXPECT_EQ(RunAndQuit(), 0);
  const auto calls = stubs->WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  const std::string page = calls[0].back();
  EXPECT_EQ(page.rfind("https://pages.example.test/software/thanks.html?", 0), 0u) << page;
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_TRUE(Contains(page, "&version=12.49Linux&")) << page;
  EXPECT_TRUE(Contains(page, std::string("&osver=") + names.release)) << page;
  EXPECT_FALSE(Contains(page, "MAC")) << page;
  EXPECT_FALSE(Contains(page, "14.6.0")) << page;
  EXPECT_EQ(Setting("Settings", "Thanks"), "1");
}

// The run that completes the ninth would ask "Enjoying Quorvanta?" at its end; scripted to quit
// by itself, it converts, ends and asks nothing, even with the site named.
TEST_F(PageJourney, ScriptedNinthRunEndsWithoutAskingOrOpening) {
  SetSettingString("MakerPages", "Server", "https://pages.example.test");
  SetSettingString("Settings", "Runs", "8");
  SetSettingString("Settings", "Thanks", "1");
  const std::string out = dir.file("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  QV_REQUIRE_TOOL(convert, "convert");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "64x48", "xc:teal", dir.file("a.png")}).exitCode, 0);
  pid_t pid = Start({"-Add", dir.file("a.png"), "-OutputFormat", "JPG", "-OutputFolder", out,
                     "-SelectAll", "-Convert", "-Exit"});
  const int status = WaitExit(pid, 60000);
  EXPECT_TRUE(FindWindow("Rate Quorvanta", 0).empty()) << "the rating question waits for an answer";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"a.jpg"}));
  EXPECT_EQ(Setting("Settings", "Runs"), "9");
  usleep(500000);
  EXPECT_TRUE(Pages().empty());
}

}  // namespace
