// Loading, saving and memory encoding through the real BMP and PNM codecs: formats by name,
// locks, the temporary file of a save and what a failed save leaves behind.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "../image/ImageTestUtil.h"
#include "ImageFileTestUtil.h"
#include "TestSupport.h"
#include "base/files/LFileSystem.h"
#include "base/files/LStandardFolders.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodecFilter.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"

// The file's names stand apart from those of the files compiled with it.
namespace image_file_io_test {

namespace {

// Records what the front end tells the user.
class Recorder : public imagetest::CancellingHandler {
 public:
  // The number is handed to the base class to say from where on it cancels; the default is too
  // large for an ordinary test to reach, and 0 cancels at once.
  explicit Recorder(int cancelFrom = INT_MAX) : CancellingHandler(cancelFrom) {}
  void ShowMessage(const char* text) override { messages.push_back(text); }
  void SetStatusText(const char* text, int line) override {
    if (line == 0) status = text;
  }
  // Sleeps for the real time asked, so a wait that goes through the handler lasts as long as it
  // would for a user. usleep counts microseconds, hence the 1000.
  int Sleep(uint32_t ms) override {
    usleep(ms * 1000);
    return 0;
  }
  std::vector<std::string> messages;
  std::string status;
};

using imagefiletest::FolderEntries;

// Symbolic links are followed, so a link whose target is gone counts as absent.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> CachesEntries() { return FolderEntries(GetCachesFolder()); }

// The caches folder, whose every entry the checks read, stands in a test folder of its own
// while one lives: the user's own is neither made nor read.
class ImageFileIoPrivateCaches {
 public:
  ImageFileIoPrivateCaches() : cacheHome_("XDG_CACHE_HOME", dir_.file("cache")) {}

 private:
  // The order of the two members matters: the folder is built first because the variable's value
  // is a path inside it, and it is removed last, after the variable has its old value back.
  qvtest::TempDir dir_;
  qvtest::ScopedEnvironment cacheHome_;
};

// By default a row is 7 x 3 = 21 bytes, not a multiple of four, so code that confuses the row's
// length with an aligned stride shows up in the comparison.
LImageBuffer MakeImage(int width = 7, int height = 5) {
  LImageBuffer image;
  // The helpers that return a value use EXPECT, since GoogleTest's ASSERT macros work just in
  // functions returning void.
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGR24));
  imagetest::FillPattern(image, 3);
  return image;
}

// The pixels as B, G, R bytes whatever the decoder chose.
std::vector<uint8_t> Bgr(const LImageBuffer& image) {
  LImageBuffer converted;
  EXPECT_TRUE(converted.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGR24));
  EXPECT_TRUE(converted.ConvertFrom(image));
  return imagetest::RowBytes(converted);
}

// Returns the front end's code: 0 for success, 1 for cancelled, 2 for failed. The bit depth is
// copied out after failures too, so that tests can check what a failed load leaves there.
int Load(const std::string& path, LImageBuffer* out, Recorder* recorder = nullptr,
         int timeoutMs = 3000, LImageCodecFilter* filter = nullptr, int* bits = nullptr) {
  LImageLoadRequest request;
  request.SetPath(path.c_str());
  request.out = out;
  request.lockTimeoutMs = timeoutMs;
  request.filter = filter;
  const int result = LoadImageFromRequest(recorder, &request);
  if (bits) *bits = request.sourceBitsPerPixel;
  return result;
}

// Same codes as Load. The request holds pointers to the image and the filter, so both must live
// until the call returns.
int Save(const std::string& path, const LImageBuffer& image, Recorder* recorder = nullptr,
         LImageCodecFilter* filter = nullptr) {
  LImageSaveRequest request;
  request.image = &image;
  request.SetPath(path.c_str());
  request.filter = filter;
  return SaveImageFromRequest(recorder, &request);
}

class OnlyBmp : public LImageCodecFilter {
 public:
  // Lets BMP through and refuses the rest whatever the second argument, so a format the program
  // could otherwise handle fails through the filter alone.
  bool IsFormatAllowed(LImageCodec id, int) override { return id == kImageCodecBMP; }
};

TEST(ImageFileIO, SavesAndLoadsByName) {
  // Must stand before the first save, because the last check asks that the caches folder be empty.
  const ImageFileIoPrivateCaches caches;
  struct Case {
    const char* name;
    int memoryType;
    int bits;
    mode_t umask;  // the output's mode is 0666 less it
  };
  // The names also try an upper-case extension. The bit depths are those of the file and not of
  // the 24-bit source: the BMP comes back as 32.
  const Case cases[] = {{"a.bmp", 2, 32, 022}, {"b.PPM", 11, 24, 077}, {"c.pnm", 8, 24, 002}};
  qvtest::TempDir dir;
  const LImageBuffer image = MakeImage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    Recorder saving;
    // The umask belongs to the whole process, so it is put back before an ASSERT could leave the
    // test.
    const mode_t before = umask(c.umask);
    const int saved = Save(path, image, &saving);
    umask(before);
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(saving.status, std::string("Saving ") + c.name);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The temporary file's own mode must not survive into the result: 022 gives 0644, 077 gives
    // 0600 and 002 gives 0664.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~c.umask);
    // The file holds exactly what the memory side encodes.
    LMemoryBlock block;
    ASSERT_EQ(EncodeImageToMemory(&image, &block, c.memoryType), 0);
    EXPECT_EQ(qvtest::ReadFile(path),
              std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize()));

    Recorder loading;
    LImageBuffer loaded;
    int bits = 0;
    ASSERT_EQ(Load(path, &loaded, &loading, 3000, nullptr, &bits), 0);
    EXPECT_EQ(loading.status, std::string("Loading ") + c.name);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(Bgr(loaded), Bgr(image));
    // These two loaders return the bit depth instead of a result code, so 0 is their failure.
    EXPECT_EQ(LoadImageFileWithProgress(nullptr, &loaded, path.c_str(), 3000), c.bits);
    EXPECT_EQ(LoadImageFile(&loaded, path.c_str(), 3000), c.bits);
  }
  EXPECT_TRUE(CachesEntries().empty());
}

TEST(ImageFileIO, SaveReplacesTheTargetAndLoadsWithImageMagick) {
  qvtest::TempDir dir;
  const std::string path = dir.file("out.bmp");
  // The target exists beforehand, with contents that are no BMP, so a load that succeeds proves
  // they were replaced.
  ASSERT_TRUE(qvtest::WriteFile(path, "old contents"));
  const LImageBuffer image = MakeImage(9, 4);
  ASSERT_TRUE(SaveImageFile(&image, path.c_str()));
  LImageBuffer loaded;
  ASSERT_EQ(LoadImageFile(&loaded, path.c_str(), 3000), 32);
  EXPECT_EQ(Bgr(loaded), Bgr(image));
  const std::string convert = qvtest::FindTool("convert");
  // The skip comes after the checks that need no tool, so those still run on a machine without
  // ImageMagick.
  if (convert.empty()) GTEST_SKIP() << "independent tool 'convert' is not installed";
  const std::string ppm = dir.file("check.ppm");
  ASSERT_EQ(qvtest::RunTool({convert, path, ppm}).exitCode, 0);
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = imagetest::DecodePPM(qvtest::ReadFile(ppm), &width, &height);
  ASSERT_EQ(width, 9);
  ASSERT_EQ(height, 4);
  const std::vector<uint8_t> bgr = Bgr(image);
  // PPM stores red first and the buffer blue first, so byte i of one is compared with byte i + 2
  // of the other.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    ASSERT_EQ(rgb[i], bgr[i + 2]) << i;
    ASSERT_EQ(rgb[i + 2], bgr[i]) << i;
  }
}

// Builds a folder path of about the given length below root and creates the levels that are
// missing.
std::string DeepFolder(const std::string& root, size_t length) {
  const std::string folder = qvtest::LongPath(root, length);
  EXPECT_TRUE(CreateFolderRecursive(folder.c_str()));
  return folder;
}

TEST(ImageFileIO, LoadsAndSavesThroughAThousandBytePath) {
  qvtest::TempDir dir;
  const std::string folder = DeepFolder(dir.path(), 750);
  // The save's temporary file goes to the caches folder: a deep one of its own here.
  const std::string caches = DeepFolder(dir.path() + "/cache", 800);
  const qvtest::ScopedEnvironment cacheHome("XDG_CACHE_HOME", caches);
  const LImageBuffer image = MakeImage(6, 3);
  const struct {
    const char* extension;
    int32_t format;
  } cases[] = {{".bmp", kImageCodecBMP}, {".ppm", kImageCodecPPM}};
  for (const auto& [extension, format] : cases) {
    SCOPED_TRACE(extension);
    // Each name at 255 bytes, the most one component may hold.
    const std::string path = folder + "/" + std::string(255 - 4, 'n') + extension;
    // 750 for the folder, 1 for the slash and 255 for the name make 1006 bytes. The check guards
    // the test itself against a path that came out shorter.
    ASSERT_GE(path.size(), 1000u);
    ASSERT_TRUE(SaveImageFile(&image, path.c_str()));
    LImageBuffer loaded;
    ASSERT_GT(LoadImageFile(&loaded, path.c_str(), 3000), 0);
    EXPECT_EQ(Bgr(loaded), Bgr(image));
    ASSERT_EQ(Save(path, MakeImage(2, 2)), 0);  // replaces the file in place
    ASSERT_EQ(Load(path, &loaded), 0);
    // The first picture was 6 wide, so a width of 2 shows that the second save took its place.
    EXPECT_EQ(loaded.GetWidth(), 2);

    // The frame writer puts its temporary file beside the target; the frame reader opens it.
    const std::string framed = folder + "/" + std::string(240, 'f') + extension;
    // This name takes 240 + 4 = 244 bytes and differs from the plain save's, so both results stay
    // in the folder to be counted below.
    const LImageEncodeSettings settings;
    LImageFileWriter writer;
    ASSERT_EQ(writer.Create(nullptr, framed.c_str(), format, &settings), 0);
    ASSERT_EQ(writer.AddFrame(nullptr, &image), 0);
    ASSERT_TRUE(writer.Commit());
    LImageFrameRequest request;
    // Asks for frame 1, as frames count from 1; the request also brings back how many the file
    // holds.
    request.Set(framed.c_str(), 3000, 1, &loaded, nullptr);
    ASSERT_EQ(LoadImageFrame(nullptr, &request), 0);
    EXPECT_EQ(request.frameCount, 1u);
    EXPECT_EQ(Bgr(loaded), Bgr(image));
  }
  // Two extensions with two results apiece, one from the plain save and one from the frame writer,
  // make four.
  EXPECT_EQ(FolderEntries(folder).size(), 4u);  // no temporary file left beside the results
  EXPECT_TRUE(FolderEntries(caches + "/Quorvanta").empty());
}

TEST(ImageFileIO, LoadFailuresSayWhy) {
  qvtest::TempDir dir;
  const LImageBuffer image = MakeImage();
  const std::string bmp = dir.file("ok.bmp");
  ASSERT_TRUE(SaveImageFile(&image, bmp.c_str()));
  const std::string bmpBytes = qvtest::ReadFile(bmp);
  // Content detection is not the single loader's business: a BMP called .txt is refused.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("bmp.txt"), bmpBytes));
  // A BMP's file header and the usual info header take 14 + 40 = 54 bytes, so 40 bytes end inside
  // the headers.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("short.bmp"), bmpBytes.substr(0, 40)));
  // A complete picture of one pixel, so the filter is the one reason left for refusing it.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("ok.ppm"), "P6\n1 1\n255\nabc"));
  // Opening a pipe for reading normally blocks until somebody writes to it. The loader has to
  // answer with an error here and not hang.
  mkfifo(dir.file("pipe.bmp").c_str(), 0600);
  OnlyBmp onlyBmp;
  struct Case {
    std::string path;
    LImageCodecFilter* filter;
    const char* message;  // null: the codec's own
  };
  const Case cases[] = {
      {dir.file("missing.bmp"), nullptr, "The file could not be found."},
      {dir.file("bmp.txt"), nullptr, "The file type is not recognized."},
      {dir.file("ok.ppm"), &onlyBmp, "The file format is not supported."},
      {dir.file("pipe.bmp"), nullptr, "The file could not be opened."},
      {dir.file("short.bmp"), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Recorder recorder;
    LImageBuffer out;
    int bits = -1;
    // bits starts at -1, so the 0 expected below shows that the load set it.
    EXPECT_EQ(Load(c.path, &out, &recorder, 3000, c.filter, &bits), 2);
    // Cases with a fixed message must give it exactly once. For the cut-off BMP the codec words
    // its own, so just the result is checked.
    if (c.message) {
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_EQ(recorder.messages[0], c.message);
      EXPECT_EQ(bits, 0);
    }
  }
  LImageBuffer out;
  EXPECT_EQ(LoadImageFileWithProgress(nullptr, &out, dir.file("bmp.txt").c_str(), 3000), 0);
}

TEST(ImageFileIO, CancellationStopsBeforeAndDuringTheDecode) {
  qvtest::TempDir dir;
  const std::string path = dir.file("big.bmp");
  const LImageBuffer image = MakeImage(300, 300);
  ASSERT_TRUE(SaveImageFile(&image, path.c_str()));
  // Larger numbers let the load get further before it is cancelled. Each must still end in 1,
  // cancelled, which keeps it apart from the 2 of a failure; the picture has to be big enough for
  // the later ones to be reached.
  for (int from : {0, 1, 2, 3, 10}) {
    Recorder recorder(from);
    LImageBuffer out;
    EXPECT_EQ(Load(path, &out, &recorder), 1) << from;
  }
  // A save cancelled from the start leaves neither the target nor a temporary file.
  Recorder cancelled(0);
  EXPECT_EQ(Save(dir.file("never.bmp"), image, &cancelled), 1);
  EXPECT_FALSE(Exists(dir.file("never.bmp")));
  EXPECT_TRUE(CachesEntries().empty());
}

TEST(ImageFileIO, LoadWaitsForAnExclusiveLockThenGivesUp) {
  qvtest::TempDir dir;
  const std::string path = dir.file("locked.bmp");
  const LImageBuffer image = MakeImage();
  ASSERT_TRUE(SaveImageFile(&image, path.c_str()));
  // flock belongs to the open file, so a second descriptor of this process contends like another
  // process would.
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The exclusive lock stays with holder while the load below tries to read the same file.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  Recorder recorder;
  LImageBuffer out;
  // A timeout of 200 ms keeps the test short; when it runs out, the load fails with 2 and one
  // message.
  EXPECT_EQ(Load(path, &out, &recorder, 200), 2);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], "The file could not be opened.");
  // A shared holder does not keep readers out.
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  // The same descriptor has turned its exclusive lock into a shared one, and the load now succeeds
  // within the same timeout.
  EXPECT_EQ(Load(path, &out, nullptr, 200), 0);
  close(holder);
}

TEST(ImageFileIO, FailedSaveLeavesTheTargetAndNoTemporaryFile) {
  const ImageFileIoPrivateCaches caches;
  qvtest::TempDir dir;
  const std::string target = dir.file("keep.bmp");
  // The contents are no picture, so any write to the target, even one of a valid BMP, shows in the
  // comparison at the end.
  ASSERT_TRUE(qvtest::WriteFile(target, "precious"));
  // A buffer that was never created has no pixels to encode.
  LImageBuffer empty;
  const LImageBuffer image = MakeImage();
  OnlyBmp onlyBmp;
  struct Case {
    std::string path;
    const LImageBuffer* image;
    LImageCodecFilter* filter;
    const char* message;
  };
  const Case cases[] = {
      {target, &empty, nullptr, nullptr},  // the encoder refuses
      {dir.file("keep.xyz"), &image, nullptr, "The file type is not recognized."},
      {dir.file("keep.psd"), &image, &onlyBmp, "The file format is not supported."},
      {dir.file("keep.dds"), &image, nullptr, nullptr},  // a read-only format: no encoder
      {dir.file("no/such/folder.bmp"), &image, nullptr, "File could not be written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Recorder recorder;
    EXPECT_EQ(Save(c.path, *c.image, &recorder, c.filter), 2);
    if (c.message) {
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_EQ(recorder.messages[0], c.message);
    }
    // Checked after each case, so the trace names the save that left something behind.
    EXPECT_TRUE(CachesEntries().empty());
  }
  EXPECT_EQ(qvtest::ReadFile(target), "precious");
  // The one entry is keep.bmp: the refused saves created neither their own targets nor the folder
  // that was missing.
  EXPECT_EQ(FolderEntries(dir.path()).size(), 1u);
}

// An encoder that looks at the file it is given: where it lies and whether anybody else could
// lock it while it is written.
struct SeenByEncoder {
  std::string path;
  bool lockedAgainstOthers = false;
};
// The encoder is a plain function that gets nothing from the test, so it reports through this
// global. The test clears it between its two saves.
SeenByEncoder gSeen;

// Stands in for the TGA encoder. It finds its file from the descriptor, tries to lock it as a
// stranger would, then writes three bytes that the test can recognize in the result.
int InspectingEncoder(LProgressHandler*, const LImageEncodeRequest* request) {
  // On Linux this link leads to the file behind an open descriptor, which gives the path without
  // the request having to carry it.
  const std::string link = "/proc/self/fd/" + std::to_string(request->fileOutput->GetDescriptor());
  char target[PATH_MAX] = {};
  // readlink writes no terminating zero. The array starts zeroed and the last byte is held back,
  // so target ends properly at any length.
  if (readlink(link.c_str(), target, sizeof target - 1) < 0) return 2;
  gSeen.path = target;
  // A second open gives an open file of its own, which flock treats as another party; a duplicate
  // of the descriptor would share the writer's lock.
  const int other = open(target, O_RDONLY | O_CLOEXEC);
  // A shared lock is refused while somebody holds an exclusive one. Testing for EWOULDBLOCK keeps
  // other errors, such as a failed open, from passing as a lock.
  gSeen.lockedAgainstOthers = flock(other, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(other);
  return request->fileOutput->Write("TGA", 3) == 3 ? 0 : 2;
}

TEST(ImageFileIO, ResultsAreWrittenUnderAnExclusiveLock) {
  LImageCodecRoutes routes;
  // Replaces the TGA file encoder for the whole process, so both the plain save and the frame
  // writer below go through InspectingEncoder.
  routes.fileEncoder = InspectingEncoder;
  ASSERT_TRUE(RegisterImageCodec(kImageCodecTGA, routes));
  qvtest::TempDir dir;
  const LImageBuffer image = MakeImage();
  const std::string caches = GetCachesFolder();
  ASSERT_EQ(Save(dir.file("a.tga"), image), 0);
  EXPECT_TRUE(gSeen.lockedAgainstOthers);
  // Named as this run's own temporary file, so that one a killed run leaves is known as such.
  const std::string own = OwnTemporaryFilePrefix();
  // Compares the folder, the slash and the prefix, caches.size() + 1 + own.size() characters in
  // all; the rest of the name is left open.
  EXPECT_EQ(gSeen.path.substr(0, caches.size() + 1 + own.size()), caches + "/" + own);
  EXPECT_EQ(qvtest::ReadFile(dir.file("a.tga")), "TGA");

  // The frame writer's temporary file lies beside the target with its extension.
  gSeen = {};
  const LImageEncodeSettings settings;
  LImageFileWriter writer;
  ASSERT_EQ(writer.Create(nullptr, dir.file("b.tga").c_str(), kImageCodecTGA, &settings), 0);
  ASSERT_EQ(writer.AddFrame(nullptr, &image), 0);
  // AddFrame has already run the encoder, so the lock and the path can be checked before Commit
  // puts the file in its place.
  EXPECT_TRUE(gSeen.lockedAgainstOthers);
  EXPECT_EQ(gSeen.path.substr(0, dir.path().size() + 1 + own.size()), dir.path() + "/" + own);
  EXPECT_EQ(gSeen.path.substr(gSeen.path.size() - 4), ".tga");
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(qvtest::ReadFile(dir.file("b.tga")), "TGA");
  UnregisterImageCodec(kImageCodecTGA);
  ASSERT_TRUE(RegisterBuiltinCodecs());
}

TEST(ImageFileIO, SaveAcrossFileSystemsCopies) {
  struct stat shm, caches;
  // The test needs two different file systems, which st_dev tells: rename does not work across
  // them, so the save has to copy. On one file system the copying would go untested.
  if (stat("/dev/shm", &shm) != 0 || stat(GetCachesFolder().c_str(), &caches) != 0 ||
      shm.st_dev == caches.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system (/dev/shm) beside the caches folder";
  }
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char folder[] = "/dev/shm/qvtestXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/far.ppm";
  const LImageBuffer image = MakeImage();
  ASSERT_TRUE(SaveImageFile(&image, target.c_str()));
  LImageBuffer loaded;
  EXPECT_EQ(LoadImageFile(&loaded, target.c_str(), 3000), 24);
  EXPECT_EQ(Bgr(loaded), Bgr(image));
  // The copy leaves just the result in the far folder, with no partial or temporary file beside
  // it.
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"far.ppm"});
  EXPECT_TRUE(CachesEntries().empty());
  // The helper itself: a file moved across file systems is gone from its old place.
  std::string temp;
  // The name comes back through temp and the descriptor as the return value; closing it is left to
  // the caller.
  const int fd = CreateCachesTemporaryFile(temp);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "xyz", 3), 3);
  close(fd);
  // The target still holds the picture saved above, so this also checks that an existing file is
  // replaced.
  EXPECT_TRUE(MoveFileOntoTarget(temp.c_str(), target.c_str()));
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(qvtest::ReadFile(target), "xyz");
  // This folder is not a TempDir, so it is removed by hand, the file first because rmdir takes
  // empty folders only.
  unlink(target.c_str());
  rmdir(folder);
}

TEST(ImageFileIO, MemoryEncodeAndDecode) {
  const LImageBuffer image = MakeImage(6, 3);
  const int types[][2] = {{2, 32}, {8, 24}, {11, 24}};  // memory type, bits as stored
  for (const auto& [type, bits] : types) {
    SCOPED_TRACE(type);
    LMemoryBlock block;
    ASSERT_EQ(EncodeImageToMemory(&image, &block, type), 0);
    LImageBuffer decoded;
    // The decoder returns the bit depth, so a failure, as with half the data below, is 0.
    EXPECT_EQ(DecodeImageFromMemory(&decoded, block.GetData(), block.GetSize(), type), bits);
    EXPECT_EQ(Bgr(decoded), Bgr(image));
    // Truncated data is a failure, not a picture.
    EXPECT_EQ(DecodeImageFromMemory(&decoded, block.GetData(), block.GetSize() / 2, type), 0);
  }
  LMemoryBlock block;
  ASSERT_EQ(EncodeImageToMemory(&image, &block, 2), 0);
  const uint64_t size = block.GetSize();
  LImageBuffer out;
  // Types that name no format, no data, and formats without a codec.
  EXPECT_EQ(DecodeImageFromMemory(&out, block.GetData(), size, 19), 0);
  EXPECT_EQ(DecodeImageFromMemory(&out, block.GetData(), size, 20), 0);
  // A null pointer with a size and a pointer with size 0 must both be refused before anything is
  // read.
  EXPECT_EQ(DecodeImageFromMemory(&out, nullptr, size, 2), 0);
  EXPECT_EQ(DecodeImageFromMemory(&out, block.GetData(), 0, 2), 0);
  // The block still holds the BMP encoded above. A failed encode must leave it alone, which the
  // size check on the next line relies on.
  EXPECT_NE(EncodeImageToMemory(&image, &block, 19), 0);
  EXPECT_EQ(block.GetSize(), size);  // untouched
  LImageBuffer empty;
  EXPECT_NE(EncodeImageToMemory(&empty, &block, 2), 0);
  // This loader returns 0 on failure as well, and both requests are expected to fail.
  EXPECT_EQ(LoadBundleResourceImage(&out, 1, 0), 0);
  EXPECT_EQ(LoadBundleResourceImage(&out, 999999, 2), 0);
}

TEST(ImageFileIO, GzipTest) {
  qvtest::TempDir dir;
  // The length is given because the bytes are no plain text: three of gzip header and four of
  // "rest". The header is right but no valid stream follows, which the last load depends on.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("a.svg"), std::string("\x1F\x8B\x08rest", 7)));
  // Plain SVG under a compressed name: the test goes by the contents and not by the extension.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("b.svgz"), "<svg/>"));
  // A gzip file begins 1F 8B and then 08 for deflate. These two bytes alone stop short of that and
  // do not count.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("c"), std::string("\x1F\x8B", 2)));
  EXPECT_TRUE(IsGzipFilePath(dir.file("a.svg").c_str()));
  EXPECT_FALSE(IsGzipFilePath(dir.file("b.svgz").c_str()));
  EXPECT_FALSE(IsGzipFilePath(dir.file("c").c_str()));
  EXPECT_FALSE(IsGzipFilePath(dir.file("missing").c_str()));
  const int fd = open(dir.file("a.svg").c_str(), O_RDONLY | O_CLOEXEC);
  LBufferedFileReader reader(fd);
  // The test looks from the current position, where the bytes are now 8B 08 and no header. It must
  // put the position back, 1 here and 0 below, so that a caller can go on reading from where it
  // stood.
  reader.Seek(1);
  EXPECT_FALSE(IsGzipFile(&reader));
  EXPECT_EQ(reader.Tell(), 1u);
  reader.Seek(0);
  EXPECT_TRUE(IsGzipFile(&reader));
  EXPECT_EQ(reader.Tell(), 0u);
  close(fd);
  // A damaged compressed SVG fails, and nothing is left in the caches folder.
  LImageBuffer out;
  EXPECT_EQ(Load(dir.file("a.svg"), &out), 2);
  EXPECT_TRUE(CachesEntries().empty());
}

}  // namespace

}  // namespace image_file_io_test
