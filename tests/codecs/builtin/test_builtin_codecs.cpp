// The composition of the codecs: which routes RegisterBuiltinCodecs wires, that calling it again
// restores them, and that it may run while other threads dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "image/support/LoadImageFile.h"
#include "tests/codecs/builtin/RasterCodecTestUtil.h"

namespace {

struct Wired {
  int32_t id;
  bool encodes;
};

// Every format this build reads, and whether it writes it too.
const Wired kWired[] = {
    {kImageCodecPNM, true}, {kImageCodecPBM, true}, {kImageCodecPGM, true},
    {kImageCodecPPM, true}, {kImageCodecBMP, true}, {kImageCodecDIB, true},
    {kImageCodecTGA, true}, {kImageCodecPCX, true}, {kImageCodecRAS, true},
    {kImageCodecWBMP, true}, {kImageCodecPSD, true}, {kImageCodecPSB, false},
    {kImageCodecDDS, false},
};

void ExpectEveryRoute() {
  for (const Wired& w : kWired) {
    SCOPED_TRACE(w.id);
    EXPECT_TRUE(HasImageCodecRoute(w.id, LImageCodecSide::MemoryDecode));
    EXPECT_TRUE(HasImageCodecRoute(w.id, LImageCodecSide::FileDecode));
    EXPECT_EQ(w.encodes, HasImageCodecRoute(w.id, LImageCodecSide::MemoryEncode));
    EXPECT_EQ(w.encodes, HasImageCodecRoute(w.id, LImageCodecSide::FileEncode));
  }
  // TIFF is read from files through libtiff.
  EXPECT_TRUE(HasImageCodecRoute(kImageCodecTIFF, LImageCodecSide::FileDecode));
  EXPECT_EQ(&LoadImageFileThroughCodecs, GetImageFileLoader());
}

TEST(BuiltinCodecs, WiresEveryCodecAndTheFileLoader) {
  ASSERT_TRUE(RegisterBuiltinCodecs());
  ExpectEveryRoute();
  // Formats nothing built in reads stay without a route.
  EXPECT_FALSE(HasImageCodecRoute(kImageCodecJPEG, LImageCodecSide::FileDecode));
  EXPECT_FALSE(HasImageCodecRoute(kImageCodecICNS, LImageCodecSide::FileDecode));
}

TEST(BuiltinCodecs, CallingAgainRestoresReplacedRoutes) {
  UnregisterImageCodec(kImageCodecBMP);
  UnregisterImageCodec(kImageCodecPSD);
  SetImageFileLoader(nullptr);
  ASSERT_TRUE(RegisterBuiltinCodecs());
  ASSERT_TRUE(RegisterBuiltinCodecs());
  ExpectEveryRoute();
}

// Registration while workers decode: every decode sees a complete route (the sanitizer build
// would also report a race).
TEST(BuiltinCodecs, RegisteringWhileOthersDecode) {
  const LImageBuffer image = rastertest::PatternImage(5, 4, PixelFormatBGR24);
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest encode;
  encode.image = &image;
  encode.id = kImageCodecPCX;
  encode.memoryOutput = &output;
  ASSERT_EQ(0, DispatchMemoryEncoder(nullptr, &encode));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        LMemoryReader reader(block.GetData(), block.GetSize());
        LImageBuffer out;
        LImageDecodeRequest decode;
        decode.memorySource = &reader;
        decode.id = kImageCodecPCX;
        decode.out = &out;
        if (DispatchMemoryDecoder(nullptr, &decode) != 0) ++failures;
      }
    });
  }
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(RegisterBuiltinCodecs());
  stop = true;
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
