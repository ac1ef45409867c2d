/*
 * Saves images into the numbered files of a temporary store, loads them back and compares the
 * bytes, then checks how the store behaves when files or folders are missing, locked or damaged.
 * The fixture redirects XDG_CACHE_HOME to a scratch folder, which has to happen before a store is
 * built because the store's folder is expected below it. Save hands out the number that Load and
 * Remove take, and FilePath turns that number into a path so that tests can inspect or alter the
 * file behind the store's back. Stores live in inner blocks where their destructor's cleanup is
 * part of the test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ImageTestUtil.h"
#include "TestSupport.h"
#include "base/files/LFileSystem.h"
#include "image/model/LImageBuffer.h"
#include "image/support/ImageBufferTempStore.h"

namespace {

// Points the caches folder into a scratch folder for the life of a test.
class TempStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CACHE_HOME");
    hadCache = old != nullptr;
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    if (old) oldCache = old;
    setenv("XDG_CACHE_HOME", scratch.file("cache").c_str(), 1);
  }
  void TearDown() override {
    if (hadCache)
      setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
  }

  std::string FilePath(const ImageBufferTempStore& store, int number) {
    return std::string(store.GetFolder()) + "/" + std::to_string(number) + ".dat";
  }

  qvtest::TempDir scratch;
  // Tells an unset variable from one set to an empty value, so that TearDown restores exactly what
  // was there.
  bool hadCache = false;
  std::string oldCache;
};

// Every plane row's pixel bytes, in plane order.
std::vector<uint8_t> PlaneBytes(const LImageBuffer& image) {
  std::vector<uint8_t> bytes = imagetest::RowBytes(image);
  int format = image.GetPixelFormat();
  if (format == PixelFormatYUV420Video || format == PixelFormatYUV420Full) {
    const uint8_t* planes[2] = {image.GetPlaneUStart(), image.GetPlaneVStart()};
    const uint64_t strides[2] = {image.GetStrideU(), image.GetStrideV()};
    // Only the used part of each chroma row is taken: at 5 pixels wide that is 3 bytes, whatever
    // the stride. Images with different strides can thus be compared.
    for (int p = 0; p < 2; ++p)
      for (uint64_t y = 0; y < image.GetChromaRows(); ++y)
        bytes.insert(bytes.end(), planes[p] + y * strides[p],
                     planes[p] + y * strides[p] + (image.GetWidth() + 1) / 2);
  }
  return bytes;
}

// Fills row padding along with the pixels, so a comparison of whole buffers has defined contents
// everywhere. The seed makes images differ from one another.
void FillAllBytes(LImageBuffer& image, uint8_t seed) {
  uint8_t* pixels = image.GetWritablePixels();
  for (uint64_t i = 0; i < image.GetDataSize(); ++i)
    pixels[i] = static_cast<uint8_t>(seed + i * 13 + i / 251);
}

TEST_F(TempStoreTest, ImagesOfEveryStorableFormatRoundTrip) {
  ImageBufferTempStore store;
  ASSERT_STRNE(store.GetFolder(), "");
  struct stat info;
  ASSERT_EQ(stat(store.GetFolder(), &info), 0);
  // Only the owner may enter the folder, as it holds the user's images.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(std::string(store.GetFolder()).rfind(scratch.file("cache/Quorvanta/0"), 0), 0u);

  // Format 10, the interleaved NV12, is absent because Save refuses it, as the next test checks.
  const int formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};
  for (int format : formats) {
    LImageBuffer image;
    ASSERT_TRUE(image.Create(7, 5, format)) << format;
    FillAllBytes(image, static_cast<uint8_t>(format));
    int number = store.Save(image);
    ASSERT_GE(number, 0) << format;
    LImageBuffer loaded;
    ASSERT_TRUE(store.Load(loaded, number)) << format;
    EXPECT_EQ(loaded.GetPixelFormat(), format);
    EXPECT_EQ(loaded.GetWidth(), 7);
    EXPECT_EQ(loaded.GetHeight(), 5);
    ASSERT_EQ(loaded.GetDataSize(), image.GetDataSize()) << format;
    EXPECT_EQ(memcmp(loaded.GetPixels(), image.GetPixels(), image.GetDataSize()), 0) << format;
  }
}

TEST_F(TempStoreTest, ImagesWithOtherStridesAreStoredWithDefaultOnes) {
  ImageBufferTempStore store;
  LImageBuffer rgb;
  // A row needs 15 bytes but occupies 64, so saving the buffer as one block would write padding
  // into the file.
  ASSERT_TRUE(rgb.CreateFromFormatWithStrides(LImageFormat(PixelFormatBGR24, 5, 3), 64, 0, 0));
  imagetest::FillPattern(rgb, 3);
  LImageBuffer yuv;
  ASSERT_TRUE(
      yuv.CreateFromFormatWithStrides(LImageFormat(PixelFormatYUV420Video, 5, 3), 32, 16, 8));
  FillAllBytes(yuv, 9);
  for (LImageBuffer* image : {&rgb, &yuv}) {
    int number = store.Save(*image);
    ASSERT_GE(number, 0);
    LImageBuffer loaded;
    ASSERT_TRUE(store.Load(loaded, number));
    // A format built without explicit strides supplies the default stride to expect.
    EXPECT_EQ(loaded.GetStride(), LImageFormat(image->GetPixelFormat(), 5, 3).GetStride());
    EXPECT_EQ(PlaneBytes(loaded), PlaneBytes(*image));
  }

  // Interleaved NV12 has no default layout to be read back with.
  LImageBuffer nv12;
  ASSERT_TRUE(nv12.CreateFromFormatWithStrides(LImageFormat(PixelFormatNV12, 4, 4), 4, 4, 0));
  EXPECT_EQ(store.Save(nv12), -1);
  EXPECT_EQ(store.Save(LImageBuffer()), -1);
}

TEST_F(TempStoreTest, FileLayoutAndNumbering) {
  ImageBufferTempStore store;
  LImageBuffer image;
  ASSERT_TRUE(image.Create(2, 2, PixelFormatBGRA32));
  FillAllBytes(image, 1);
  EXPECT_EQ(store.Save(image), 0);
  std::string file = qvtest::ReadFile(FilePath(store, 0));
  // A header of 12 bytes and 2 * 2 * 4 = 16 bytes of pixels.
  ASSERT_EQ(file.size(), 28u);
  // Three four-byte little-endian numbers: format 0, width 2, height 2. The explicit length is
  // needed because the text contains zero bytes.
  EXPECT_EQ(file.substr(0, 12), std::string("\0\0\0\0\2\0\0\0\2\0\0\0", 12));
  EXPECT_EQ(memcmp(file.data() + 12, image.GetPixels(), 16), 0);

  EXPECT_EQ(store.Save(image), 1);
  EXPECT_EQ(store.Save(image), 2);
  // Removing the highest number makes it available again, whereas the gap left by removing 1 is
  // not filled while 2 exists: the next image gets 3.
  store.Remove(2);
  EXPECT_FALSE(FileExists(FilePath(store, 2).c_str()));
  EXPECT_EQ(store.Save(image), 2);
  store.Remove(1);
  EXPECT_EQ(store.Save(image), 3);
}

TEST_F(TempStoreTest, StoresBelowAThousandByteCachesFolder) {
  // Once the store's folder was refused beyond 259 bytes and images stayed in memory.
  std::string deep = qvtest::LongPath(scratch.path(), 1000);
  setenv("XDG_CACHE_HOME", deep.c_str(), 1);
  std::string folder;
  {
    // The block ends the store's life before the check that its folder is gone.
    ImageBufferTempStore store;
    folder = store.GetFolder();
    ASSERT_EQ(folder.rfind(deep + "/Quorvanta/0", 0), 0u) << folder;
    LImageBuffer image, back;
    ASSERT_TRUE(image.Create(3, 2, PixelFormatBGRA32));
    FillAllBytes(image, 7);
    ASSERT_EQ(store.Save(image), 0);
    ASSERT_TRUE(store.Load(back, 0));
    EXPECT_EQ(imagetest::RowBytes(back), imagetest::RowBytes(image));
  }
  EXPECT_FALSE(FileExists(folder.c_str()));
}

TEST_F(TempStoreTest, LoadFailuresNeverPassForAnImage) {
  ImageBufferTempStore store;
  LImageBuffer image;
  ASSERT_TRUE(image.Create(4, 4, PixelFormatRGB24));
  FillAllBytes(image, 5);
  int number = store.Save(image);
  ASSERT_GE(number, 0);

  LImageBuffer out;
  // A valid 3 x 3 image serves as a marker: the stored one is 4 x 4, so the width shows whether
  // Load touched it.
  ASSERT_TRUE(out.Create(3, 3, PixelFormatBGRA32));
  store.Remove(number);
  EXPECT_FALSE(store.Load(out, number));  // removed: out stays as it was
  EXPECT_TRUE(out.IsValid());
  EXPECT_EQ(out.GetWidth(), 3);

  // A file held by another user is not waited for and changes nothing.
  number = store.Save(image);
  // flock belongs to the open file, so this separate descriptor conflicts with the store's own
  // even within one process. A Load that waited for the lock would hang here.
  int holder = open(FilePath(store, number).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(store.Load(out, number));
  EXPECT_EQ(out.GetWidth(), 3);
  close(holder);

  // Damaged files: cut short, grown, a header that describes no image.
  std::string good = qvtest::ReadFile(FilePath(store, number));
  std::string bad_header = good;
  bad_header[4] = '\xFF';  // width becomes negative
  for (const std::string& damaged :
       {good.substr(0, good.size() - 1), good + "x", bad_header, good.substr(0, 6)}) {
    ASSERT_TRUE(qvtest::WriteFile(FilePath(store, number), damaged));
    // Recreated each round because a damaged file leaves the target invalid, unlike a missing or
    // locked one, which leaves it alone.
    ASSERT_TRUE(out.Create(3, 3, PixelFormatBGRA32));
    EXPECT_FALSE(store.Load(out, number));
    EXPECT_FALSE(out.IsValid());
  }
}

TEST_F(TempStoreTest, WithoutItsFolderNothingIsWrittenAnywhere) {
  // The caches folder cannot be made below a plain file.
  ASSERT_TRUE(qvtest::WriteFile(scratch.file("plain"), "x"));
  setenv("XDG_CACHE_HOME", scratch.file("plain/cache").c_str(), 1);
  qvtest::TempDir work;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // Working in an empty scratch folder exposes a store that falls back to writing relative to the
  // current directory.
  ASSERT_EQ(chdir(work.path().c_str()), 0);
  {
    ImageBufferTempStore store;
    EXPECT_STREQ(store.GetFolder(), "");
    LImageBuffer image;
    ASSERT_TRUE(image.Create(2, 2, PixelFormatBGRA32));
    EXPECT_EQ(store.Save(image), -1);
    store.Remove(0);
  }
  EXPECT_FALSE(FileExists(work.file("0.dat").c_str()));
  // Leaves the scratch folder before its TempDir goes away, so later tests do not run in a removed
  // directory.
  EXPECT_EQ(chdir(previous), 0);
}

TEST_F(TempStoreTest, TheFolderGoesWithTheStoreAndAtExit) {
  std::string folder;
  {
    ImageBufferTempStore store;
    folder = store.GetFolder();
    LImageBuffer image;
    ASSERT_TRUE(image.Create(8, 8, PixelFormatBGRA32));
    ASSERT_GE(store.Save(image), 0);
    // Without write permission on the folder its files cannot be unlinked by an ordinary user, so
    // the cleanup has to cope with that first.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);  // even a folder made read-only meanwhile
  }
  EXPECT_FALSE(FileExists(folder.c_str()));

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  // The shared store lives until the process exits, so its cleanup can only be observed from
  // outside, through a child that reports the folder's path over the pipe.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    ImageBufferTempStore& shared = ImageBufferTempStore::Shared();
    LImageBuffer image;
    image.Create(4, 4, PixelFormatBGRA32);
    shared.Save(image);
    std::string path = shared.GetFolder();
    if (write(channel[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) _exit(1);
    close(channel[1]);
    exit(0);  // an ordinary exit runs the store's destructor
  }
  // The parent must drop its own write end, or read would wait forever if the child ended without
  // writing.
  close(channel[1]);
  char path[4096] = {};
  // One byte is held back so that the zero-filled buffer stays terminated.
  ssize_t got = read(channel[0], path, sizeof path - 1);
  close(channel[0]);
  int status = 0;
  // The folder may be checked only after the child has ended, since its exit is what removes it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(path).rfind(scratch.file("cache"), 0), 0u);
  EXPECT_FALSE(FileExists(path));
}

}  // namespace
