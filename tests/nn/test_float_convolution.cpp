// The single-precision channel-last convolutions: the same bits as one literal chain of fused
// multiply-adds per value (plain products and sums on the portable loops) with every kind of loop
// and every block and ragged end of a row, the same values as the double layers they were taken
// from, the layers they refuse to take, and whole layers (padded, normalised, any activation) run
// with single-precision sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "nn/ConvolutionLayers.h"
#include "nn/FloatConvolution.h"
#include "nn/NeuralTasks.h"
#include "nn/ShapeLayers.h"
#include "tests/nn/NeuralTestSupport.h"

namespace {

using nntest::Randomise;
using nntest::SameBits;
using nntest::Values;

struct FloatCase {
  int in, out, kernel, height, width;
  bool relu;
};

// Each output value from its bias: kernel row, kernel column, input channel, in that order.
std::vector<float> ReferenceChain(const LFloatConv& conv, const std::vector<float>& input,
                                  int height, int width, bool fused) {
  const int k = conv.kernel, outH = height - k + 1, outW = width - k + 1, C = conv.inChannels;
  std::vector<float> out(size_t(outH) * outW * conv.outStride);
  for (int i = 0; i < outH; ++i) {
    for (int j = 0; j < outW; ++j) {
      for (int o = 0; o < conv.outStride; ++o) {
        float sum = conv.bias[size_t(o)];
        for (int ky = 0; ky < k; ++ky) {
          for (int kx = 0; kx < k; ++kx) {
            for (int c = 0; c < C; ++c) {
              const float x = input[(size_t(i + ky) * width + j + kx) * C + c];
              const float w = conv.weights[((size_t(ky) * k + kx) * C + c) * conv.outStride + o];
              if (fused) {
                sum = std::fmaf(x, w, sum);
              } else {
                const float product = x * w;
                sum = sum + product;
              }
            }
          }
        }
        if (conv.relu) sum = sum > 0 ? sum : 0.0f;
        out[(size_t(i) * outW + j) * conv.outStride + o] = sum;
      }
    }
  }
  return out;
}

TEST(FloatConvolution, EveryLoopGivesTheChainsBitsAndTheDoubleLayersValues) {
  const FloatCase cases[] = {
      {1, 64, 5, 14, 14, true},  // the first super-resolution layer
      {64, 64, 3, 9, 31, true},  // rows of several blocks and a ragged end
      {64, 32, 3, 5, 8, true},   // rows narrower than a block
      {32, 9, 3, 6, 30, false},  // the last one: 9 channels stored as 16
      {3, 20, 1, 4, 50, true},   // 1 x 1, 32 stored
      {5, 48, 3, 4, 3, false},   // one pixel a row, 48 channels: blocks of 4, 2 and 1 vectors
  };
  int seed = 1;
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " k " << c.kernel);
    nntest::Values values(uint64_t(seed++));
    const LConvShape shape{uint64_t(c.out),
                           uint64_t(c.in),
                           uint64_t(c.height),
                           uint64_t(c.width),
                           uint64_t(c.kernel),
                           1,
                           0,
                           1};
    std::vector<double> planar = values.Fill(uint64_t(c.in) * c.height * c.width);
    for (double& v : planar) v = double(float(v));
    std::unique_ptr<LConvolutionLayer> layer;
    if (c.relu)
      layer = std::make_unique<LConvReLULayer>(planar.data(), planar.size(), shape);
    else
      layer = std::make_unique<LConvLayer>(planar.data(), planar.size(), shape);
    ASSERT_TRUE(layer->IsBuilt());
    const double scale = 1.0 / std::sqrt(double(c.in * c.kernel * c.kernel));
    for (uint64_t o = 0; o < layer->neuronCount; ++o) {
      LNeuron* neuron = layer->neurons[o]->AsNeuron();
      for (uint64_t w = 0; w < neuron->weightCount; ++w)
        neuron->weights[w] = double(float(values.Next() * scale));
      neuron->bias = double(float(values.Next() * 0.1));
    }
    layer->Run();

    LFloatConv conv;
    ASSERT_TRUE(TakeFloatConv(*layer, conv));
    EXPECT_EQ(c.relu, conv.relu);
    EXPECT_EQ(0, conv.outStride % kFloatConvChannelStep);
    EXPECT_GE(conv.outStride, c.out);
    std::vector<float> input(planar.size());
    for (int ch = 0; ch < c.in; ++ch) {
      for (int p = 0; p < c.height * c.width; ++p)
        input[size_t(p) * c.in + ch] = float(planar[size_t(ch) * c.height * c.width + p]);
    }
    const int outH = c.height - c.kernel + 1, outW = c.width - c.kernel + 1;
    for (LFloatConvLoops loops :
         {LFloatConvLoops::kWidest, LFloatConvLoops::k256, LFloatConvLoops::kPortable}) {
      ForceFloatConvLoops(loops);
      const bool fused = CurrentFloatConvLoops() != LFloatConvLoops::kPortable;
      SCOPED_TRACE(testing::Message() << "loops " << int(CurrentFloatConvLoops()));
      std::vector<float> out(size_t(outH) * outW * conv.outStride,
                             std::numeric_limits<float>::quiet_NaN());
      RunFloatConv(conv, input.data(), c.height, c.width, out.data());
      const std::vector<float> expected = ReferenceChain(conv, input, c.height, c.width, fused);
      EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)));
      double largest = 0;
      for (int o = 0; o < conv.outStride; ++o) {
        for (int p = 0; p < outH * outW; ++p) {
          const float v = out[size_t(p) * conv.outStride + o];
          if (o >= c.out) {
            ASSERT_EQ(0.0f, v) << "stored past the channels";
            continue;
          }
          largest =
              std::max(largest, std::abs(double(v) - layer->output[size_t(o) * outH * outW + p]));
        }
      }
      EXPECT_LT(largest, 1e-4);
    }
  }
  ForceFloatConvLoops(LFloatConvLoops::kWidest);
}

TEST(FloatConvolution, TakesOnlyPlainConvolutionsOfStrideOne) {
  const std::vector<double> input(4 * 8 * 8, 0.5);
  LConvReLULayer plain(input.data(), input.size(), LConvShape{8, 4, 8, 8, 3, 1, 1, 1});
  LConvReLULayer strided(input.data(), input.size(), LConvShape{8, 4, 8, 8, 3, 2, 1, 1});
  LConvReLULayer grouped(input.data(), input.size(), LConvShape{8, 4, 8, 8, 3, 1, 1, 2});
  LConvTanhLayer tanh(input.data(), input.size(), LConvShape{8, 4, 8, 8, 3, 1, 1, 1});
  LConvBNReLULayer normalised(input.data(), input.size(), LConvShape{8, 4, 8, 8, 3, 1, 1, 1});
  LPixelShuffleLayer shuffle(input.data(), input.size(), 4, 8, 8, 2);
  LConvReLULayer unbuilt(input.data(), input.size() - 1, LConvShape{8, 4, 8, 8, 3, 1, 1, 1});
  LFloatConv conv;
  EXPECT_TRUE(TakeFloatConv(plain, conv));
  EXPECT_EQ(3, conv.kernel);
  EXPECT_EQ(4, conv.inChannels);
  EXPECT_EQ(8, conv.outChannels);
  for (const LNeuralLayer* layer :
       {static_cast<const LNeuralLayer*>(&strided), static_cast<const LNeuralLayer*>(&grouped),
        static_cast<const LNeuralLayer*>(&tanh), static_cast<const LNeuralLayer*>(&normalised),
        static_cast<const LNeuralLayer*>(&shuffle), static_cast<const LNeuralLayer*>(&unbuilt)})
    EXPECT_FALSE(TakeFloatConv(*layer, conv));
}

// A layer run with single-precision sums gives the values of its own run in double precision,
// normalisation (with the tile's own statistics too) and activation included, and the same bits
// on one thread as on all of them. Strided and grouped layers are not taken.
TEST(FloatConvolution, LayersRunWithSinglePrecisionSumsGiveTheirOwnValues) {
  constexpr uint64_t kIn = 6, kSide = 13;
  Values values(7);
  const std::vector<double> input = values.Fill(kIn * kSide * kSide);
  const LConvShape padded{24, kIn, kSide, kSide, 3, 1, 1};
  std::unique_ptr<LConvolutionLayer> layers[] = {
      std::make_unique<LConvBNReLULayer>(input.data(), input.size(), padded, 1.0, true),
      std::make_unique<LConvBNReLU6Layer>(input.data(), input.size(), padded, 0.5, false),
      std::make_unique<LConvTanhLayer>(input.data(), input.size(),
                                       LConvShape{3, kIn, kSide, kSide, 3, 1, 1}),
      std::make_unique<LConvLayer>(input.data(), input.size(),
                                   LConvShape{40, kIn, kSide, kSide, 1}),
      std::make_unique<LConvReLULayer>(input.data(), input.size(),
                                       LConvShape{8, kIn, kSide, kSide, 5, 1, 1}),
  };
  for (auto& layer : layers) {
    ASSERT_TRUE(layer->IsBuilt());
    Randomise(layer.get(), values);
    layer->Run();
    const std::vector<double> own(layer->output, layer->output + layer->outputCount);
    LFloatConv conv;
    ASSERT_TRUE(TakeFloatConvSums(*layer, conv));
    LFloatConvScratch scratch;
    std::fill(layer->output, layer->output + layer->outputCount, 0.0);
    ASSERT_TRUE(RunConvLayerInFloat(*layer, conv, scratch));
    const std::vector<double> single(layer->output, layer->output + layer->outputCount);
    double largest = 0;
    for (size_t i = 0; i < own.size(); ++i)
      largest = std::max(largest, std::abs(own[i] - single[i]) / (1 + std::abs(own[i])));
    EXPECT_LT(largest, 1e-5) << layer->outputCount;
    SetNeuralThreadLimit(1);
    std::fill(layer->output, layer->output + layer->outputCount, 0.0);
    EXPECT_TRUE(RunConvLayerInFloat(*layer, conv, scratch));
    SetNeuralThreadLimit(0);
    EXPECT_TRUE(SameBits(layer->output, single.data(), single.size())) << layer->outputCount;
  }
  LConvReLULayer strided(input.data(), input.size(), LConvShape{8, kIn, kSide, kSide, 3, 2, 1});
  LConvReLULayer grouped(input.data(), input.size(), LConvShape{8, kIn, kSide, kSide, 3, 1, 1, 2});
  LFloatConv conv;
  EXPECT_FALSE(TakeFloatConvSums(strided, conv));
  EXPECT_FALSE(TakeFloatConvSums(grouped, conv));
  // A conv taken from another layer is not run.
  ASSERT_TRUE(TakeFloatConvSums(*layers[0], conv));
  LFloatConvScratch scratch;
  EXPECT_FALSE(RunConvLayerInFloat(*layers[3], conv, scratch));
}

}  // namespace
