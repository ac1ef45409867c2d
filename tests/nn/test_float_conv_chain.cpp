// Convolution chains whose shape their file gives (nn/FloatConvChain.h): chains of several
// shapes, with and without an input skip, run as a double-precision reference computes them
// from the file's values; malformed chains and damaged files are refused, never run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "nn/FloatConvChain.h"
#include "nn/LChunkFile.h"
#include "tests/nn/NeuralTestSupport.h"
#include "tests/support/TestSupport.h"

using nntest::Chunk;
using nntest::ConvChunk;
using nntest::ConvChunkValues;
using nntest::CountingProgress;
using nntest::NetworkFile;
using nntest::Neuron;
using nntest::Values;

namespace {

struct Layer {
  int out, kernel;
};

// A file of the chain's convolutions (after the input skip when skipFirst), the input skip of
// skipKernel (0: none) and a layer without neurons, with what the reference needs.
struct ChainFile {
  std::string bytes;
  std::vector<ConvChunkValues> layers;
  std::vector<int> kernels, inputs;
  ConvChunkValues skip;
  int skipKernel = 0;
};

ChainFile MakeChainFile(const std::vector<Layer>& layers, int skipKernel, bool skipFirst,
                        uint64_t seed) {
  ChainFile file;
  Values values(seed);
  std::string convs, skip;
  int in = 1;
  for (const Layer& layer : layers) {
    file.layers.emplace_back();
    file.kernels.push_back(layer.kernel);
    file.inputs.push_back(in);
    const double scale = 1.0 / std::sqrt(double(in * layer.kernel * layer.kernel));
    convs += ConvChunk(kTagLayer, in, layer.out, layer.kernel, values, scale, &file.layers.back());
    in = layer.out;
  }
  file.skipKernel = skipKernel;
  if (skipKernel > 0)
    skip = ConvChunk(kTagInputSkipLayer, 1, in, skipKernel, values, 0.3, &file.skip);
  const std::string shuffle = Chunk(kTagLayer, 0, "");
  file.bytes = NetworkFile(skipFirst ? skip + convs + shuffle : convs + skip + shuffle);
  return file;
}

// The valid convolution of in (channels x height x width) in double precision, with the
// weights and biases as the runtime takes them (single precision).
std::vector<double> Convolve(const std::vector<double>& in, int channels, int height, int width,
                             const ConvChunkValues& values, int k, bool relu) {
  const int outH = height - k + 1, outW = width - k + 1, out = int(values.biases.size());
  std::vector<double> result(size_t(out) * outH * outW);
  for (int o = 0; o < out; ++o) {
    for (int y = 0; y < outH; ++y) {
      for (int x = 0; x < outW; ++x) {
        double sum = double(float(values.biases[size_t(o)]));
        for (int c = 0; c < channels; ++c)
          for (int ky = 0; ky < k; ++ky)
            for (int kx = 0; kx < k; ++kx)
              sum += double(float(values.weights[size_t(o)][size_t((c * k + ky) * k + kx)])) *
                     in[(size_t(c) * height + size_t(y + ky)) * width + size_t(x + kx)];
        result[(size_t(o) * outH + size_t(y)) * outW + size_t(x)] = relu ? std::max(0.0, sum) : sum;
      }
    }
  }
  return result;
}

int LoadBytes(const std::string& bytes, LConvChain& chain, CountingProgress& progress) {
  qvtest::TempDir dir;
  const std::string path = dir.file("chain.nn");
  EXPECT_TRUE(qvtest::WriteFile(path, bytes));
  return LoadConvChain(progress, path.c_str(), 1, chain);
}

int LoadBytes(const std::string& bytes) {
  LConvChain chain;
  CountingProgress progress;
  return LoadBytes(bytes, chain, progress);
}

}  // namespace

TEST(FloatConvChain, RunsTheShapeItsFileGives) {
  struct Case {
    const char* name;
    std::vector<Layer> layers;
    int skipKernel;
    bool skipFirst;
    int context;
    int width = 29;
  };
  const Case cases[] = {
      // The shape the first shipped network had, narrower.
      {"no skip", {{16, 5}, {16, 3}, {32, 3}, {9, 3}}, 0, false, 5},
      {"deep, with a skip", {{16, 5}, {16, 3}, {16, 3}, {16, 3}, {9, 3}}, 3, false, 6},
      // Rows of more blocks than are transformed together.
      {"deep, long rows", {{16, 5}, {16, 3}, {16, 3}, {9, 3}}, 3, false, 5, 211},
      // Forty channels are stored as 48; the 3 x 3 layers between run in blocks of 2 x 2.
      {"forty channels", {{40, 5}, {40, 3}, {40, 3}, {9, 3}}, 3, false, 5},
      // Channel counts off the stored step are widened; the skip may come first in the file.
      {"odd channels", {{5, 3}, {7, 1}, {9, 3}}, 1, true, 2},
      {"skip as wide as the context", {{3, 3}, {9, 3}}, 5, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChainFile file = MakeChainFile(c.layers, c.skipKernel, c.skipFirst, 5);
    LConvChain chain;
    CountingProgress progress;
    ASSERT_EQ(LoadBytes(file.bytes, chain, progress), 0);
    ASSERT_EQ(chain.layers.size(), c.layers.size());
    EXPECT_EQ(chain.context, c.context);
    EXPECT_EQ(chain.HasSkip(), c.skipKernel > 0);
    EXPECT_EQ(chain.OutChannels(), c.layers.back().out);

    constexpr int kHeight = 23;
    const int kWidth = c.width;
    Values values(11);
    std::vector<float> input(size_t(kHeight) * kWidth);
    std::vector<double> reference(input.size());
    for (size_t i = 0; i < input.size(); ++i)
      reference[i] = input[i] = float(values.Next() / 2 + 0.5);
    int channels = 1, h = kHeight, w = kWidth;
    for (size_t i = 0; i < file.layers.size(); ++i) {
      reference = Convolve(reference, channels, h, w, file.layers[i], file.kernels[i],
                           i + 1 < file.layers.size());
      channels = c.layers[i].out;
      h -= file.kernels[i] - 1;
      w -= file.kernels[i] - 1;
    }
    if (c.skipKernel > 0) {
      const std::vector<double> whole(input.begin(), input.end());
      const std::vector<double> skip =
          Convolve(whole, 1, kHeight, kWidth, file.skip, c.skipKernel, false);
      const int skipH = kHeight - c.skipKernel + 1, skipW = kWidth - c.skipKernel + 1;
      const int margin = c.context - c.skipKernel / 2;
      for (int o = 0; o < channels; ++o)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            reference[(size_t(o) * h + size_t(y)) * w + size_t(x)] +=
                skip[(size_t(o) * skipH + size_t(y + margin)) * skipW + size_t(x + margin)];
    }

    std::vector<float> planes[2] = {
        std::vector<float>(ConvChainPlaneValues(chain, kHeight, kWidth), -7.0f),
        std::vector<float>(ConvChainPlaneValues(chain, kHeight, kWidth), -7.0f)};
    std::vector<float> skip(std::max<size_t>(1, ConvChainSkipValues(chain, kHeight, kWidth)));
    float* const outputs[2] = {planes[0].data(), planes[1].data()};
    // The input starts at an odd row of its picture: the blocks of 2 x 2 start one row up.
    const float* out =
        RunConvChain(chain, input.data(), kHeight, kWidth, 7, 10, outputs, skip.data());
    ASSERT_EQ(h, kHeight - 2 * c.context);
    double largest = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int o = 0; o < chain.OutStride(); ++o) {
          const double got =
              out[(size_t(y) * w + size_t(x)) * size_t(chain.OutStride()) + size_t(o)];
          const double want =
              o < channels ? reference[(size_t(o) * h + size_t(y)) * w + size_t(x)] : 0;
          largest = std::max(largest, std::fabs(got - want));
        }
    EXPECT_LT(largest, 1e-4);

    // The chain gives the bits of its layers run one by one, each into a plane of its own (the
    // skip added in a pass of its own), with the 3 x 3 layers in blocks (some of them in place)
    // and without.
    for (const bool blocks : {true, false}) {
      SCOPED_TRACE(blocks ? "blocks" : "direct");
      UseWinogradConv(blocks);
      const float* chained =
          RunConvChain(chain, input.data(), kHeight, kWidth, 7, 10, outputs, skip.data());
      std::vector<float> from(input), to;
      int fromHeight = kHeight, fromWidth = kWidth, originY = 7, originX = 10;
      for (const LFloatConv& conv : chain.layers) {
        originY += conv.kernel / 2;
        originX += conv.kernel / 2;
        to.assign(size_t(conv.OutputSize(fromHeight)) * size_t(conv.OutputSize(fromWidth)) *
                      size_t(conv.outStride),
                  0.0f);
        RunFloatConvAt(conv, from.data(), fromHeight, fromWidth, to.data(), originY, originX);
        fromHeight = conv.OutputSize(fromHeight);
        fromWidth = conv.OutputSize(fromWidth);
        from.swap(to);
      }
      if (chain.HasSkip()) {
        std::vector<float> skipped(ConvChainSkipValues(chain, kHeight, kWidth));
        RunFloatConv(chain.skip, input.data(), kHeight, kWidth, skipped.data());
        const int skipWidth = chain.skip.OutputSize(kWidth);
        const int margin = chain.context - chain.skip.kernel / 2;
        const size_t stride = size_t(chain.OutStride());
        for (int y = 0; y < h; ++y)
          for (size_t i = 0; i < size_t(w) * stride; ++i)
            from[size_t(y) * size_t(w) * stride + i] +=
                skipped[(size_t(y + margin) * size_t(skipWidth) + size_t(margin)) * stride + i];
      }
      ASSERT_EQ(from.size(), size_t(h) * size_t(w) * size_t(chain.OutStride()));
      EXPECT_EQ(0, std::memcmp(chained, from.data(), from.size() * sizeof(float)));
    }
    UseWinogradConv(true);
  }
}

// Each malformed chain is refused with an error before anything runs; so is every cut of a good
// file and a length claiming more than its parent holds.
TEST(FloatConvChain, RefusesMalformedChainsAndDamagedFiles) {
  Values values(3);
  const auto conv = [&](int in, int out, int k) {
    return ConvChunk(kTagLayer, in, out, k, values, 0.1);
  };
  const auto skip = [&](int out, int k) {
    return ConvChunk(kTagInputSkipLayer, 1, out, k, values, 0.1);
  };
  const std::string shuffle = Chunk(kTagLayer, 0, "");
  std::string deep, longest;
  for (int i = 0; i < 17; ++i) deep += conv(1, 1, 5);  // context 34
  for (int i = 0; i < 65; ++i) longest += conv(1, 1, 1);
  std::string wide;
  for (int i = 0; i < 513; ++i) wide += Neuron(0, {1});
  const struct {
    const char* name;
    std::string root;
  } cases[] = {
      {"no convolution", shuffle},
      {"even kernel", conv(1, 4, 2) + conv(4, 9, 3)},
      {"kernel beyond the limit", conv(1, 9, 17)},
      {"weights no square times the channels",
       conv(1, 16, 3) + Chunk(kTagLayer, 0, Neuron(0, std::vector<double>(20)))},
      {"channel mismatch", conv(1, 16, 3) + conv(8, 9, 3)},
      {"neurons of different sizes",
       Chunk(kTagLayer, 0, Neuron(0, std::vector<double>(9)) + Neuron(0, std::vector<double>(25)))},
      {"neuron without weights", Chunk(kTagLayer, 0, Chunk(kTagNeuron, 0, ""))},
      {"weights not whole values",
       Chunk(kTagLayer, 0, Chunk(kTagNeuron, 0, Chunk(kTagWeights, 7, "123456789012")))},
      {"convolution after a shape layer", conv(1, 9, 3) + shuffle + conv(9, 9, 3)},
      {"skip of other outputs", conv(1, 16, 3) + conv(16, 9, 3) + skip(4, 3)},
      {"skip wider than the context", conv(1, 9, 3) + skip(9, 5)},
      {"two skips", conv(1, 16, 3) + conv(16, 9, 3) + skip(9, 3) + skip(9, 3)},
      {"empty skip", conv(1, 9, 3) + Chunk(kTagInputSkipLayer, 0, "")},
      {"context beyond the limit", deep},
      {"more layers than the limit", longest},
      {"more channels than the limit", Chunk(kTagLayer, 0, wide)},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadBytes(NetworkFile(c.root)), 2) << c.name;
  EXPECT_EQ(LoadBytes(NetworkFile(conv(1, 16, 3) + conv(16, 9, 3) + skip(9, 3))), 0);
  EXPECT_EQ(LoadBytes(NetworkFile(conv(1, 16, 3), 45, 2)), 2);  // another version

  const std::string good = MakeChainFile({{16, 5}, {16, 3}, {9, 3}}, 3, false, 8).bytes;
  ASSERT_EQ(LoadBytes(good), 0);
  for (size_t length = 0; length + 4 < good.size(); length += length < 200 ? 1 : 97)
    ASSERT_EQ(LoadBytes(good.substr(0, length)), 2) << length;
  // Lengths claiming the largest sizes, wherever a header may be.
  for (size_t at = 12; at + 8 <= 400; ++at) {
    std::string bytes = good;
    memset(&bytes[at], 0xFF, 8);
    const int result = LoadBytes(bytes);
    ASSERT_TRUE(result == 0 || result == 2) << at;
  }
  // Cancelled while the shape is read.
  LConvChain chain;
  CountingProgress cancelling(0);
  EXPECT_EQ(LoadBytes(good, chain, cancelling), 1);
}
