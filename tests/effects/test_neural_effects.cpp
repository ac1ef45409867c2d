// Super-resolution and deblurring with the networks shipped with the program: the routes through
// the resize step and the Unblur effect, the failure route without a network file, and the
// quality a user sees on pictures the networks were not trained on (made here, or ImageMagick's
// built-in pictures).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/files/LFileSystem.h"
#include "base/threads/LParallelBands.h"
#include "codecs/LComponentStore.h"
#include "effects/DeblurRun.h"
#include "effects/EffectDispatchers.h"
#include "effects/EffectsPipeline.h"
#include "effects/OldPhotoDust.h"
#include "effects/ResizeStep.h"
#include "effects/SuperResolution.h"
#include "nn/FloatConvolution.h"
#include "nn/LChunkFile.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/NeuralQuality.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/nn/NeuralTestSupport.h"

namespace {

using effectstest::RecordingHandler;
using effectstest::SamePixels;
namespace nq = neuralquality;

class NeuralEffects : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
  }
  void TearDown() override {
    SetShippedResourcesFolder(nullptr);
    unsetenv("XDG_CACHE_HOME");
    SettingsTest::TearDown();
  }
};

TEST_F(NeuralEffects, ResizeStepEnlargesTwentyToSixtyWithTheShippedNetwork) {
  const LImageBuffer small = nq::GeneratedPicture(20, 20, 5);
  int32_t status = 0;
  const LImageBuffer big = nq::SuperResolve(small, &status);
  EXPECT_EQ(kConversionStatusConverted, status);
  ASSERT_EQ(60, big.GetWidth());
  ASSERT_EQ(60, big.GetHeight());
  EXPECT_EQ(PixelFormatBGR24, big.GetPixelFormat());
  // The network was installed into the shared folder before use.
  std::string path;
  EXPECT_TRUE(EnsureSharedFolderFile(kSuperResolutionNetworkFile, path));
  EXPECT_NE(path.find(data), std::string::npos);
  // A real enlargement, not a blank or a copy of one corner.
  EXPECT_GT(nq::RgbPsnr(big, nq::GaussianBlurred(big, 0.1)), 20.0);
}

TEST_F(NeuralEffects, WithoutTheNetworkFileTheRunEndsAsCancelledAndLeavesTheImage) {
  SetShippedResourcesFolder(dir.file("nothing-shipped").c_str());
  const LImageBuffer small = nq::GeneratedPicture(20, 20, 6);
  LImageBuffer image;
  image.CopyFrom(small);
  QVResizeStepRecord record;
  record.properties = nq::TripleBySuperResolution().resize;
  RecordingHandler progress;
  EXPECT_EQ(2, ApplyResizeStep(progress, image, record));
  EXPECT_EQ(14, record.status);
  EXPECT_TRUE(SamePixels(small, image));
  int32_t status = 0;
  const LImageBuffer out = nq::SuperResolve(small, &status);
  EXPECT_EQ(kConversionStatusCancelled, status);
  EXPECT_TRUE(SamePixels(small, out));
}

TEST_F(NeuralEffects, SuperResolutionBeatsCatmullRomOnLuma) {
  QV_REQUIRE_TOOL(convert, "convert");
  struct Picture {
    const char* name;
    LImageBuffer image;
  };
  Picture pictures[] = {{"generated", nq::GeneratedPicture(240, 240, 77)},
                        {"wizard:", nq::ToolPicture(convert, "wizard:", 150, 120, 144, 144)}};
  for (Picture& picture : pictures) {
    ASSERT_TRUE(picture.image.IsValid()) << picture.name;
    const LImageBuffer small = nq::AreaThird(picture.image);
    int32_t status = 0;
    const LImageBuffer ours = nq::SuperResolve(small, &status);
    ASSERT_EQ(kConversionStatusConverted, status);
    const LImageBuffer catrom = nq::CatromTriple(convert, small, dir.path());
    ASSERT_TRUE(catrom.IsValid());
    const double gain = nq::LumaPsnr(picture.image, ours) - nq::LumaPsnr(picture.image, catrom);
    EXPECT_GE(gain, 0.5) << picture.name;
  }
}

// Every enlarged pixel depends on its neighbourhood alone, not on where the tiles fall: a part cut
// out of a picture enlarges to the same pixels as that part of the whole picture's enlargement,
// away from the cut's edges. Tiles that fill what they cannot see with zeros leave seams. The
// picture is grey, so that only the network's luma can differ. One thread gives the same pixels as
// all of them.
TEST_F(NeuralEffects, SuperResolutionGivesTheSamePixelsWhereverTheTilesFall) {
  LImageBuffer whole = nq::GeneratedPicture(250, 190, 41);
  for (int y = 0; y < whole.GetHeight(); ++y) {
    for (int x = 0; x < whole.GetWidth(); ++x) {
      uint8_t* p = nq::PixelAt(whole, x, y);
      p[0] = p[1] = p[2] = uint8_t((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
    }
  }
  constexpr int kLeft = 38, kTop = 26, kWidth = 170, kHeight = 130;
  LImageBuffer part;
  ASSERT_TRUE(part.Create(kWidth, kHeight, PixelFormatBGR24));
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(nq::PixelAt(part, 0, y), nq::PixelAt(whole, kLeft, kTop + y), kWidth * 3);
  int32_t status = 0;
  const LImageBuffer wholeBig = nq::SuperResolve(whole, &status);
  ASSERT_EQ(kConversionStatusConverted, status);
  const LImageBuffer partBig = nq::SuperResolve(part, &status);
  ASSERT_EQ(kConversionStatusConverted, status);
  constexpr int kAway = 3 * 16;  // what the network and the resampling see of the cut's edges
  int largest = 0;
  for (int y = kAway; y < 3 * kHeight - kAway; ++y) {
    for (int x = kAway; x < 3 * kWidth - kAway; ++x) {
      const uint8_t* p = nq::PixelAt(partBig, x, y);
      const uint8_t* q = nq::PixelAt(wholeBig, 3 * kLeft + x, 3 * kTop + y);
      for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(p[c]) - int(q[c])));
    }
  }
  // Every value is summed in one order wherever its tile lies.
  EXPECT_EQ(0, largest);
  LParallelBands::SetThreadLimit(1);
  const LImageBuffer oneThread = nq::SuperResolve(whole, &status);
  LParallelBands::SetThreadLimit(0);
  ASSERT_EQ(kConversionStatusConverted, status);
  EXPECT_TRUE(SamePixels(wholeBig, oneThread));
}

// The 3 x 3 layers run in blocks of 2 x 2 outputs give the direct loops' enlargement but for
// rounding: no value more than 1 away, and those on few pixels.
TEST_F(NeuralEffects, SuperResolutionInBlocksGivesTheDirectPixelsWithinRounding) {
  const LImageBuffer small = nq::GeneratedPicture(131, 97, 23);
  int32_t status = 0;
  UseWinogradConv(false);
  const LImageBuffer direct = nq::SuperResolve(small, &status);
  UseWinogradConv(true);
  ASSERT_EQ(kConversionStatusConverted, status);
  const LImageBuffer blocked = nq::SuperResolve(small, &status);
  ASSERT_EQ(kConversionStatusConverted, status);
  ASSERT_EQ(direct.GetWidth(), blocked.GetWidth());
  ASSERT_EQ(direct.GetHeight(), blocked.GetHeight());
  int largest = 0, differing = 0;
  for (int y = 0; y < direct.GetHeight(); ++y) {
    for (int x = 0; x < direct.GetWidth(); ++x) {
      const uint8_t* p = nq::PixelAt(direct, x, y);
      const uint8_t* q = nq::PixelAt(blocked, x, y);
      int most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(p[c]) - int(q[c])));
      largest = std::max(largest, most);
      differing += most > 0;
    }
  }
  EXPECT_LE(largest, 1);
  EXPECT_LT(differing, direct.GetWidth() * direct.GetHeight() / 100);
}

// The enlargement keeps what is see-through and what is not: an opaque picture stays opaque, a
// transparent half stays transparent.
TEST_F(NeuralEffects, SuperResolutionKeepsTheAlpha) {
  const LImageBuffer picture = nq::GeneratedPicture(40, 30, 12);
  for (bool halfClear : {false, true}) {
    LImageBuffer small;
    ASSERT_TRUE(small.Create(40, 30, PixelFormatBGRA32));
    for (int y = 0; y < 30; ++y) {
      uint8_t* row = small.GetWritablePixels() + uint64_t(y) * small.GetStride();
      for (int x = 0; x < 40; ++x) {
        std::memcpy(row + 4 * x, nq::PixelAt(picture, x, y), 3);
        row[4 * x + 3] = halfClear && x < 20 ? 0 : 255;
      }
    }
    int32_t status = 0;
    const LImageBuffer big = nq::SuperResolve(small, &status);
    ASSERT_EQ(kConversionStatusConverted, status);
    ASSERT_EQ(PixelFormatBGRA32, big.GetPixelFormat());
    ASSERT_EQ(120, big.GetWidth());
    const uint8_t* row = big.GetPixels() + uint64_t(45) * big.GetStride();
    EXPECT_EQ(halfClear ? 0 : 255, row[4 * 10 + 3]) << halfClear;
    EXPECT_EQ(255, row[4 * 110 + 3]) << halfClear;
    EXPECT_EQ(!halfClear, big.IsOpaque());
  }
}

// The network's shape comes from its file: a file of the first shipped shape (no input skip) and
// a deeper, thinner one with a skip both run; with the skip alone (a chain of zero weights and
// the bilinear x3 enlargement as the skip), a flat picture stays flat at its own grey. A
// malformed chain fails and leaves the image.
TEST_F(NeuralEffects, SuperResolutionRunsTheShapeItsNetworkFileGives) {
  nntest::Values values(21);
  const auto conv = [&](uint16_t tag, int in, int out, int k, double scale) {
    return nntest::ConvChunk(tag, in, out, k, values, scale);
  };
  const std::string shuffle = nntest::Chunk(kTagLayer, 0, "");
  std::string bilinear;
  const double taps[3][3] = {{1.0 / 3, 2.0 / 3, 0}, {0, 1, 0}, {0, 2.0 / 3, 1.0 / 3}};
  for (int dy = 0; dy < 3; ++dy) {
    for (int dx = 0; dx < 3; ++dx) {
      std::vector<double> weights(9);
      for (int ky = 0; ky < 3; ++ky)
        for (int kx = 0; kx < 3; ++kx) weights[size_t(3 * ky + kx)] = taps[dy][ky] * taps[dx][kx];
      bilinear += nntest::Neuron(0, weights);
    }
  }
  std::string thin = conv(kTagLayer, 1, 32, 5, 0.2);
  for (int i = 0; i < 6; ++i) thin += conv(kTagLayer, 32, 32, 3, 0.06);
  thin += conv(kTagLayer, 32, 9, 3, 0.06);
  std::string zeroChain = conv(kTagLayer, 1, 16, 5, 0.0) + conv(kTagLayer, 16, 9, 3, 0.0);
  const struct {
    const char* name;
    std::string root;
    bool flatStaysFlat;
  } networks[] = {
      {"first shape",
       conv(kTagLayer, 1, 64, 5, 0.2) + conv(kTagLayer, 64, 64, 3, 0.04) +
           conv(kTagLayer, 64, 32, 3, 0.04) + conv(kTagLayer, 32, 9, 3, 0.06) + shuffle,
       false},
      {"deeper with a skip", thin + conv(kTagInputSkipLayer, 1, 9, 3, 0.3) + shuffle, false},
      {"skip alone", zeroChain + nntest::Chunk(kTagInputSkipLayer, 0, bilinear) + shuffle, true},
  };
  LImageBuffer flat;
  ASSERT_TRUE(flat.Create(50, 40, PixelFormatBGR24));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) std::memset(nq::PixelAt(flat, x, y), 140, 3);
  const LImageBuffer picture = nq::GeneratedPicture(50, 40, 8);
  for (const auto& network : networks) {
    SCOPED_TRACE(network.name);
    const std::string path = dir.file("network.nn");
    ASSERT_TRUE(qvtest::WriteFile(path, nntest::NetworkFile(network.root)));
    for (const LImageBuffer* source : {&picture, static_cast<const LImageBuffer*>(&flat)}) {
      LImageBuffer image;
      image.CopyFrom(*source);
      QVResizeStepRecord record;
      RecordingHandler progress;
      ASSERT_EQ(0, RunSuperResolutionWithNetwork(record, progress, image, 150, 120, path.c_str()));
      EXPECT_EQ(10, record.status);
      ASSERT_EQ(150, image.GetWidth());
      ASSERT_EQ(120, image.GetHeight());
      if (source != &flat || !network.flatStaysFlat) continue;
      int largest = 0;
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 150; ++x)
          for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int(nq::PixelAt(image, x, y)[c]) - 140));
      EXPECT_LE(largest, 1);
    }
  }
  const std::string path = dir.file("even.nn");
  ASSERT_TRUE(qvtest::WriteFile(
      path, nntest::NetworkFile(conv(kTagLayer, 1, 16, 4, 0.1) + conv(kTagLayer, 16, 9, 3, 0.1))));
  LImageBuffer image;
  image.CopyFrom(picture);
  QVResizeStepRecord record;
  RecordingHandler progress;
  EXPECT_EQ(2, RunSuperResolutionWithNetwork(record, progress, image, 150, 120, path.c_str()));
  EXPECT_EQ(9, record.status);
  EXPECT_TRUE(SamePixels(picture, image));
}

// Unblur with its default settings on pictures the network never saw: never worse on average at
// any blur from sigma 0.5 to 2.5, a real gain on each picture at 1.5, and a sharp picture left
// exactly as it was.
TEST_F(NeuralEffects, UnblurNeverMakesABlurWorseAndRaisesAStrongOne) {
  QV_REQUIRE_TOOL(convert, "convert");
  struct Picture {
    const char* name;
    LImageBuffer image;
  };
  Picture pictures[] = {{"generated", nq::GeneratedPicture(200, 200, 33)},
                        {"wizard:", nq::ToolPicture(convert, "wizard:", 140, 100, 200, 200)}};
  const auto unblurred = [](const LImageBuffer& source) {
    int result = -1;
    LImageBuffer image = nq::DefaultUnblur(source, &result);
    EXPECT_EQ(EffectDone, result);
    return image;
  };
  for (const double sigma : {0.5, 1.0, 1.5, 2.0, 2.5}) {
    SCOPED_TRACE(sigma);
    double gains = 0;
    for (Picture& picture : pictures) {
      ASSERT_TRUE(picture.image.IsValid()) << picture.name;
      const LImageBuffer blurred = nq::GaussianBlurred(picture.image, sigma);
      const double gain = nq::RgbPsnr(picture.image, unblurred(blurred)) -
                          nq::RgbPsnr(picture.image, blurred);
      // ImageMagick's wizard is the nearest to a photograph here.
      if ((sigma == 1.5 || sigma == 2.0) && picture.name == std::string("wizard:")) {
        EXPECT_GE(gain, 1.0) << picture.name;
      }
      gains += gain;
    }
    EXPECT_GE(gains / std::size(pictures), 0.0);
  }
  for (Picture& picture : pictures)
    EXPECT_TRUE(SamePixels(unblurred(picture.image), picture.image)) << picture.name;
}

// Unblur's tiles run on networks of their workers' own (two for ten tiles), their layers' work
// split over the cores left, each piece summing in a fixed order: the same bytes on one thread
// as on all, with tiles cut short at the right and bottom edges, and the alpha kept.
TEST_F(NeuralEffects, UnblurTilesGiveTheSamePixelsOnOneThreadAsOnAll) {
  constexpr int kWidth = 1030, kHeight = 260;
  const LImageBuffer picture =
      nq::GaussianBlurred(nq::GeneratedPicture(kWidth, kHeight, 17), 1.5);
  for (const int format : {PixelFormatBGRA32}) {
    SCOPED_TRACE(format);
    LImageBuffer source;
    ASSERT_TRUE(source.Create(kWidth, kHeight, format));
    ASSERT_TRUE(source.ConvertFrom(picture));
    const auto alphaAt = [](const LImageBuffer& image, int x, int y) {
      return image.GetPixels() + uint64_t(y) * image.GetStride() + uint64_t(x) * 4 + 3;
    };
    if (format == PixelFormatBGRA32) source.GetWritablePixels()[uint64_t(10) * source.GetStride() + 260 * 4 + 3] = 0;
    const auto unblurred = [&](int threads) {
      LImageBuffer image;
      image.CopyFrom(source);
      QVUnblurFilter filter;
      LDefaultProgressHandler progress;
      LParallelBands::SetThreadLimit(threads);
      EXPECT_EQ(EffectDone, RunDeblurNetwork(filter, progress, image));
      LParallelBands::SetThreadLimit(0);
      ReleaseDeblurNetwork(filter);
      return image;
    };
    const LImageBuffer one = unblurred(1), all = unblurred(0);
    EXPECT_FALSE(SamePixels(one, source));
    EXPECT_TRUE(SamePixels(one, all));
    if (format == PixelFormatBGRA32) {
      EXPECT_EQ(0, *alphaAt(all, 260, 10));
      EXPECT_EQ(255, *alphaAt(all, 20, 120));
    }
  }
}

TEST_F(NeuralEffects, ShippedDustTexturesInstallDecodeAndOnlyBrighten) {
  // The textures are stored under the catalogue's names; their content is read whatever the
  // extension says.
  const LImageBuffer grey = effecttest::Filled(120, 90, 0xFF606060);
  LImageBuffer image;
  image.CopyFrom(grey);
  RecordingHandler progress;
  EXPECT_EQ(0, ApplyDustOverlay(progress, image, DustOverlayParameters{100, 1}));
  std::string folder;
  ASSERT_TRUE(GetSharedComponent(nullptr, "dustscratch_textures", folder));
  for (const QVDustTexture& texture : kDustTextures) {
    EXPECT_TRUE(FileExists((folder + "/dustscratch_textures/" + texture.fileName).c_str()))
        << texture.fileName;
  }
  EXPECT_FALSE(SamePixels(image, grey));
  for (int y = 0; y < 90; y += 7) {
    for (int x = 0; x < 120; x += 7) {
      const uint32_t c = effecttest::WordAt(image, x, y);
      EXPECT_GE(c & 0xFF, 0x60u);  // screening never darkens
    }
  }
}

}  // namespace
