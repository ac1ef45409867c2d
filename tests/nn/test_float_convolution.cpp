// The single-precision channel-last convolutions: the same bits as one literal chain of fused
// multiply-adds per value (plain products and sums on the portable loops) with every kind of loop
// and every block and ragged end of a row, the same values as the double layers they were taken
// from, the layers they refuse to take, and whole layers (padded, normalised, any activation) run
// with single-precision sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "nn/ConvolutionLayers.h"
#include "nn/FloatConvLayers.h"
#include "nn/FloatConvolution.h"
#include "nn/NetworkModels.h"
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

// Each output value from its bias: kernel row, kernel column, input channel (a depthwise value's
// own channel only), in that order.
std::vector<float> ReferenceChain(const LFloatConv& conv, const std::vector<float>& input,
                                  int height, int width, bool fused) {
  const int k = conv.kernel, outH = conv.OutputSize(height), outW = conv.OutputSize(width);
  const int C = conv.inChannels, values = conv.PixelValues(), s = conv.stride, d = conv.dilation;
  std::vector<float> out(size_t(outH) * outW * conv.outStride);
  for (int i = 0; i < outH; ++i) {
    for (int j = 0; j < outW; ++j) {
      for (int o = 0; o < conv.outStride; ++o) {
        float sum = conv.bias[size_t(o)];
        for (int ky = 0; ky < k; ++ky) {
          for (int kx = 0; kx < k; ++kx) {
            for (int c = conv.depthwise ? o : 0; c < (conv.depthwise ? o + 1 : C); ++c) {
              const float x = input[(size_t(i * s + ky * d) * width + j * s + kx * d) * values + c];
              const size_t tap = size_t(ky) * k + kx;
              const float w = conv.depthwise ? conv.weights[tap * conv.outStride + o]
                                             : conv.weights[(tap * C + c) * conv.outStride + o];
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
      {5, 48, 3, 4, 3, false},   // one pixel a row, 48 channels: blocks of 3 (or 2 and 1) vectors
      {32, 48, 3, 4, 21, true},  // and rows of several blocks of them
      {32, 32, 3, 5, 40, true},  // the middle ones: pixel steps the loops know when compiling
      {16, 32, 3, 4, 29, true},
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

// Strided and depthwise sums: every kind of loop gives the literal chain's bits, rows of several
// blocks, ragged ends and rows narrower than a block included.
TEST(FloatConvolution, StridedAndDepthwiseLoopsGiveTheChainsBits) {
  struct LoopCase {
    LConvShape shape;
    bool depthwise;
    int height, width;  // the valid convolution's input
  };
  const LoopCase cases[] = {
      {{32, 3, 0, 0, 3, 2, 1}, false, 9, 41},      // the encoder's first layer
      {{20, 7, 0, 0, 5, 3, 2}, false, 11, 30},     // stride 3, 32 stored
      {{96, 96, 0, 0, 3, 2, 1}, true, 7, 37},      // a stride-2 depthwise layer
      {{40, 40, 0, 0, 3, 1, 1}, true, 5, 21},      // 48 stored, the last 8 lanes unused
      {{16, 16, 0, 0, 3, 1, 2, 16, 2}, true, 9, 9},  // dilated: taps 2 apart
      {{24, 24, 0, 0, 3, 2, 1}, true, 4, 5},       // rows narrower than a block
  };
  int seed = 40;
  for (const LoopCase& c : cases) {
    LConvShape shape = c.shape;
    shape.height = uint64_t(c.height);
    shape.width = uint64_t(c.width);
    SCOPED_TRACE(testing::Message() << shape.inChannels << " -> " << shape.outChannels << " stride "
                                    << shape.stride << (c.depthwise ? " depthwise" : ""));
    Values values(uint64_t(seed++));
    const std::vector<double> planar = values.Fill(shape.inChannels * shape.height * shape.width);
    std::unique_ptr<LConvolutionLayer> layer;
    if (!c.depthwise)
      layer = std::make_unique<LConvLayer>(planar.data(), planar.size(), shape);
    else if (shape.dilation > 1)
      layer = std::make_unique<LDilatedDepthwiseConvBNReLU6Layer>(planar.data(), planar.size(),
                                                                  shape, 1.0, true);
    else
      layer = std::make_unique<LDepthwiseConvBNReLU6Layer>(planar.data(), planar.size(), shape,
                                                           1.0, true);
    ASSERT_TRUE(layer->IsBuilt());
    Randomise(layer.get(), values);
    LFloatConv conv;
    ASSERT_TRUE(TakeFloatConvSums(*layer, conv));
    EXPECT_EQ(c.depthwise, conv.depthwise);
    EXPECT_EQ(int(shape.stride), conv.stride);
    EXPECT_FALSE(TakeFloatConv(*layer, conv)) << "only the sums are taken";
    // Unpadded here: the valid convolution of the whole input, every value random.
    std::vector<float> input(size_t(c.height) * c.width * conv.PixelValues());
    for (float& v : input) v = float(values.Next());
    const int outH = conv.OutputSize(c.height), outW = conv.OutputSize(c.width);
    ASSERT_GT(outH, 0);
    ASSERT_GT(outW, 0);
    for (LFloatConvLoops loops :
         {LFloatConvLoops::kWidest, LFloatConvLoops::k256, LFloatConvLoops::kPortable}) {
      ForceFloatConvLoops(loops);
      SCOPED_TRACE(testing::Message() << "loops " << int(CurrentFloatConvLoops()));
      std::vector<float> out(size_t(outH) * outW * conv.outStride,
                             std::numeric_limits<float>::quiet_NaN());
      RunFloatConv(conv, input.data(), c.height, c.width, out.data());
      const std::vector<float> expected = ReferenceChain(
          conv, input, c.height, c.width, CurrentFloatConvLoops() != LFloatConvLoops::kPortable);
      EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)));
    }
  }
  ForceFloatConvLoops(LFloatConvLoops::kWidest);
}

// A 3 x 3 convolution of random weights: in and out channels real, stored in multiples of 16
// (the extra input values 0 and their weights 0, as a chain stores them).
LFloatConv RandomThreeByThree(int in, int out, bool relu, Values& values) {
  LFloatConv conv;
  conv.inChannels = (in + 15) / 16 * 16;
  conv.outChannels = out;
  conv.outStride = (out + 15) / 16 * 16;
  conv.kernel = 3;
  conv.relu = relu;
  conv.weights.assign(size_t(9) * conv.inChannels * conv.outStride, 0.0f);
  conv.bias.assign(size_t(conv.outStride), 0.0f);
  const double scale = 1.0 / std::sqrt(9.0 * in);
  for (int tap = 0; tap < 9; ++tap) {
    for (int c = 0; c < in; ++c) {
      for (int o = 0; o < out; ++o)
        conv.weights[(size_t(tap) * conv.inChannels + c) * conv.outStride + o] =
            float(values.Next() * scale);
    }
  }
  for (int o = 0; o < out; ++o) conv.bias[size_t(o)] = float(values.Next() * 0.1);
  return conv;
}

// Blocks of 2 x 2 outputs give the direct loops' values within rounding (both against sums in
// double precision), every odd or even size and start; the same bits wherever the input is cut
// from its picture and with the 512-bit and 256-bit loops; nothing stored past the output, the
// extra channels 0.
TEST(FloatConvolution, BlocksOfTwoByTwoGiveTheDirectValuesWhereverTheInputIsCut) {
  struct BlockCase {
    int in, out, height, width;
  };
  const BlockCase cases[] = {
      {32, 32, 9, 31},   // the shipped network's middle layers
      {40, 40, 10, 8},   // 48 stored
      {48, 48, 7, 6},
      {32, 48, 3, 3},    // one output pixel
      {48, 32, 4, 57},   // a row of 28 blocks: more than one group
      {16, 40, 12, 13},
      {32, 9, 11, 14},   // the last layer: 9 outputs of 16 stored
  };
  int seed = 70;
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << ", " << c.height << " x "
                                    << c.width);
    Values values(uint64_t(seed++));
    const LFloatConv direct = RandomThreeByThree(c.in, c.out, c.in != 48, values);
    LFloatConv blocked = direct;
    ASSERT_TRUE(TakeWinogradWeights(blocked));
    const int pixelValues = direct.inChannels, stride = direct.outStride;
    std::vector<float> input(size_t(c.height) * c.width * pixelValues, 0.0f);
    for (size_t p = 0; p < size_t(c.height) * c.width; ++p) {
      for (int ch = 0; ch < c.in; ++ch) input[p * pixelValues + ch] = float(values.Next());
    }
    const int outH = c.height - 2, outW = c.width - 2;
    const size_t outValues = size_t(outH) * outW * stride;
    // The sums in double precision.
    std::vector<double> exact(outValues, 0.0);
    for (int y = 0; y < outH; ++y) {
      for (int x = 0; x < outW; ++x) {
        for (int o = 0; o < c.out; ++o) {
          double sum = direct.bias[size_t(o)];
          for (int tap = 0; tap < 9; ++tap) {
            for (int ch = 0; ch < c.in; ++ch)
              sum += double(direct.weights[(size_t(tap) * pixelValues + ch) * stride + o]) *
                     input[(size_t(y + tap / 3) * c.width + x + tap % 3) * pixelValues + ch];
          }
          exact[(size_t(y) * outW + x) * stride + o] = direct.relu ? std::max(0.0, sum) : sum;
        }
      }
    }
    for (LFloatConvLoops loops :
         {LFloatConvLoops::kWidest, LFloatConvLoops::k256, LFloatConvLoops::kPortable}) {
      ForceFloatConvLoops(loops);
      SCOPED_TRACE(testing::Message() << "loops " << int(CurrentFloatConvLoops()));
      std::vector<float> reference(outValues);
      RunFloatConv(direct, input.data(), c.height, c.width, reference.data());
      double directError = 0;
      for (size_t i = 0; i < outValues; ++i)
        directError = std::max(directError, std::abs(reference[i] - exact[i]));
      std::vector<float> wide[2][2];  // by the parity of the first row and column
      for (int oddY = 0; oddY < 2; ++oddY) {
        for (int oddX = 0; oddX < 2; ++oddX) {
          // A guard past the output stays as it was.
          std::vector<float>& out = wide[oddY][oddX];
          out.assign(outValues + 64, std::numeric_limits<float>::quiet_NaN());
          RunFloatConvAt(blocked, input.data(), c.height, c.width, out.data(), 5 + oddY,
                         12 + oddX);
          double largest = 0;
          for (size_t i = 0; i < outValues; ++i) {
            if (int(i % size_t(stride)) >= c.out) {
              ASSERT_EQ(0.0f, out[i]) << "stored past the channels";
              continue;
            }
            largest = std::max(largest, std::abs(out[i] - exact[i]));
          }
          EXPECT_LT(largest, 2e-6) << oddY << oddX;
          EXPECT_LT(largest, 4 * directError + 1e-7) << oddY << oddX;
          for (size_t i = outValues; i < out.size(); ++i) ASSERT_TRUE(std::isnan(out[i]));
          // Cut-outs at odd and even offsets, each told where it starts.
          for (const int cut : {1, 2}) {
            if (outH <= cut || outW <= cut) continue;
            const int h = c.height - cut, w = c.width - cut;
            std::vector<float> part(size_t(h) * w * pixelValues);
            for (int y = 0; y < h; ++y)
              std::copy_n(input.begin() + ptrdiff_t((size_t(y + cut) * c.width + cut) * pixelValues),
                          size_t(w) * pixelValues, part.begin() + ptrdiff_t(size_t(y) * w * pixelValues));
            std::vector<float> partOut(size_t(h - 2) * (w - 2) * stride);
            RunFloatConvAt(blocked, part.data(), h, w, partOut.data(), 5 + oddY + cut,
                           12 + oddX + cut);
            for (int y = 0; y < h - 2; ++y)
              ASSERT_EQ(0, std::memcmp(partOut.data() + size_t(y) * (w - 2) * stride,
                                       out.data() + (size_t(y + cut) * outW + cut) * stride,
                                       size_t(w - 2) * stride * sizeof(float)))
                  << "cut " << cut << " row " << y;
          }
        }
      }
      if (loops == LFloatConvLoops::kWidest) {
        ForceFloatConvLoops(LFloatConvLoops::k256);
        std::vector<float> narrower(outValues);
        RunFloatConvAt(blocked, input.data(), c.height, c.width, narrower.data(), 5, 12);
        EXPECT_EQ(0, std::memcmp(narrower.data(), wide[0][0].data(), outValues * sizeof(float)));
      }
      // Switched off, the direct loops run.
      UseWinogradConv(false);
      std::vector<float> off(outValues);
      RunFloatConvAt(blocked, input.data(), c.height, c.width, off.data(), 5, 12);
      UseWinogradConv(true);
      EXPECT_EQ(0, std::memcmp(off.data(), reference.data(), outValues * sizeof(float)));
      // An addend of rows wider than the output is added as a pass of its own adds it, in
      // blocks and directly.
      const long addendRow = long(outW + 3) * stride;
      std::vector<float> addend(size_t(outH) * size_t(addendRow));
      for (float& v : addend) v = float(values.Next());
      for (const bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "blocks" : "direct");
        UseWinogradConv(blocks);
        for (int odd = 0; odd < 2; ++odd) {
          const std::vector<float>& plain = blocks ? wide[odd][odd] : reference;
          std::vector<float> expected(outValues), added(outValues + 64, -7.0f);
          for (int y = 0; y < outH; ++y) {
            for (size_t i = 0; i < size_t(outW) * stride; ++i) {
              const size_t at = size_t(y) * outW * stride + i;
              expected[at] = plain[at] + addend[size_t(y) * size_t(addendRow) + i];
            }
          }
          RunFloatConvAt(blocked, input.data(), c.height, c.width, added.data(), 5 + odd,
                         12 + odd, addend.data(), addendRow);
          EXPECT_EQ(0, std::memcmp(added.data(), expected.data(), outValues * sizeof(float)));
          for (size_t i = outValues; i < added.size(); ++i) ASSERT_EQ(-7.0f, added[i]);
        }
      }
      UseWinogradConv(true);
    }
  }
  ForceFloatConvLoops(LFloatConvLoops::kWidest);
}

// Only the layers where blocks of 2 x 2 take fewer multiply-adds keep transformed weights: every
// 3 x 3 layer of a chain, its last one of 9 outputs too.
TEST(FloatConvolution, TakesWinogradWeightsOnlyWhereTheyPay) {
  struct RefusedCase {
    const char* name;
    int in, out, kernel, stride;
  };
  const RefusedCase refused[] = {
      {"5 x 5", 32, 32, 5, 1},      {"stride 2", 32, 32, 3, 2}, {"one input value", 1, 32, 3, 1},
      {"80 inputs", 80, 32, 3, 1},  {"80 outputs", 32, 80, 3, 1},
  };
  Values values(90);
  for (const RefusedCase& c : refused) {
    LFloatConv conv = RandomThreeByThree(c.in, c.out, true, values);
    if (c.in == 1) conv.inChannels = 1;
    conv.kernel = c.kernel;
    conv.stride = c.stride;
    conv.weights.assign(size_t(c.kernel) * c.kernel * conv.inChannels * conv.outStride, 0.5f);
    EXPECT_FALSE(TakeWinogradWeights(conv)) << c.name;
    EXPECT_TRUE(conv.winograd.empty()) << c.name;
  }
  LFloatConv depthwise = RandomThreeByThree(32, 32, true, values);
  depthwise.depthwise = true;
  EXPECT_FALSE(TakeWinogradWeights(depthwise));
  LFloatConv taken = RandomThreeByThree(32, 32, true, values);
  EXPECT_TRUE(TakeWinogradWeights(taken));
  EXPECT_EQ(size_t(16 * 32 * 32), taken.winograd.size());
  EXPECT_EQ(32, taken.winogradSummed);
  // Forty channels stored as 48: the last 8 values, of weights 0, are not summed.
  LFloatConv forty = RandomThreeByThree(40, 40, true, values);
  EXPECT_TRUE(TakeWinogradWeights(forty));
  EXPECT_EQ(size_t(16 * 48 * 48), forty.winograd.size());
  EXPECT_EQ(40, forty.winogradSummed);
  // The last layer's 9 outputs, stored as 16.
  LFloatConv nine = RandomThreeByThree(32, 9, false, values);
  EXPECT_TRUE(TakeWinogradWeights(nine));
  EXPECT_EQ(size_t(16 * 32 * 16), nine.winograd.size());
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

// The layer's output from single-precision sums taken by RunFloatConv over its zero-padded input,
// normalised and activated by the layer's own double-precision code, one value at a time.
std::vector<double> FinishedByTheLayer(LConvolutionLayer& layer, const LFloatConv& conv) {
  const auto* sample = static_cast<const LConvolutionNeuron*>(layer.neurons[0]);
  const int pad = int(sample->padding), height = int(sample->inHeight);
  const int width = int(sample->inWidth), values = conv.PixelValues();
  const int paddedHeight = height + 2 * pad, paddedWidth = width + 2 * pad;
  std::vector<float> input(size_t(paddedHeight) * paddedWidth * values, 0.0f);
  for (int c = 0; c < conv.inChannels; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        input[(size_t(y + pad) * paddedWidth + x + pad) * values + c] =
            float(sample->channelInput[(size_t(c) * height + y) * width + x]);
    }
  }
  const size_t pixels = size_t(conv.OutputSize(paddedHeight)) * conv.OutputSize(paddedWidth);
  std::vector<float> sums(pixels * conv.outStride);
  RunFloatConv(conv, input.data(), paddedHeight, paddedWidth, sums.data());
  for (uint64_t o = 0; o < layer.neuronCount; ++o) {
    auto* neuron = static_cast<LConvolutionNeuron*>(layer.neurons[o]);
    for (size_t i = 0; i < pixels; ++i) {
      const double sum = sums[i * conv.outStride + o];
      neuron->output[i] = neuron->IsNormalised() ? sum : neuron->activation(nullptr, sum);
    }
    neuron->FinishOutput();
  }
  return std::vector<double>(layer.output, layer.output + layer.outputCount);
}

// A layer run with single-precision sums gives the values of its own run in double precision,
// normalisation (with the tile's own statistics too) and activation included, with each kind of
// loop the same bits as the layer's own normalisation and activation of its single-precision sums,
// and the same bits on one thread as on all of them: plain, normalised, strided and depthwise
// layers. Grouped layers that are not depthwise are not taken.
TEST(FloatConvolution, LayersRunWithSinglePrecisionSumsGiveTheirOwnValues) {
  constexpr uint64_t kIn = 6, kSide = 13;
  Values values(7);
  const std::vector<double> input = values.Fill(kIn * kSide * kSide);
  const LConvShape padded{24, kIn, kSide, kSide, 3, 1, 1};
  const LConvShape strided{24, kIn, kSide, kSide, 3, 2, 1};
  const LConvShape depthwise{kIn, kIn, kSide, kSide, 3, 1, 1};
  const LConvShape depthwiseStrided{kIn, kIn, kSide, kSide, 3, 2, 1};
  const LConvShape dilated{kIn, kIn, kSide, kSide, 3, 1, 2, kIn, 2};
  std::unique_ptr<LConvolutionLayer> layers[] = {
      std::make_unique<LConvBNReLULayer>(input.data(), input.size(), padded, 1.0, true),
      std::make_unique<LConvBNReLU6Layer>(input.data(), input.size(), padded, 0.5, false),
      std::make_unique<LConvTanhLayer>(input.data(), input.size(),
                                       LConvShape{3, kIn, kSide, kSide, 3, 1, 1}),
      std::make_unique<LConvLayer>(input.data(), input.size(),
                                   LConvShape{40, kIn, kSide, kSide, 1}),
      std::make_unique<LConvReLULayer>(input.data(), input.size(),
                                       LConvShape{8, kIn, kSide, kSide, 5, 1, 1}),
      // The encoder's first layer and a plain stride-3 layer.
      std::make_unique<LConvBNReLU6Layer>(input.data(), input.size(), strided, 1.0, true),
      std::make_unique<LConvReLULayer>(input.data(), input.size(),
                                       LConvShape{8, kIn, kSide, kSide, 5, 3, 2}),
      // Depthwise: the tile's statistics, the stored ones, stride 2, taps 2 apart.
      std::make_unique<LDepthwiseConvBNReLU6Layer>(input.data(), input.size(), depthwise, 1.0,
                                                   true),
      std::make_unique<LDepthwiseConvBNReLU6Layer>(input.data(), input.size(), depthwise, 1.0,
                                                   false),
      std::make_unique<LDepthwiseConvBNReLU6Layer>(input.data(), input.size(), depthwiseStrided,
                                                   1.0, true),
      std::make_unique<LDilatedDepthwiseConvBNReLU6Layer>(input.data(), input.size(), dilated,
                                                          1.0, true),
  };
  for (auto& layer : layers) {
    ASSERT_TRUE(layer->IsBuilt());
    SCOPED_TRACE(testing::Message() << "stride " << layer->shape.stride << " groups "
                                    << layer->shape.groups << " outputs " << layer->outputCount);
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
    EXPECT_LT(largest, 1e-5);
    EXPECT_NE(own, single);  // the single-precision route did run
    for (LFloatConvLoops loops :
         {LFloatConvLoops::kWidest, LFloatConvLoops::k256, LFloatConvLoops::kPortable}) {
      ForceFloatConvLoops(loops);
      const std::vector<double> expected = FinishedByTheLayer(*layer, conv);
      std::fill(layer->output, layer->output + layer->outputCount, 0.0);
      ASSERT_TRUE(RunConvLayerInFloat(*layer, conv, scratch));
      EXPECT_TRUE(SameBits(layer->output, expected.data(), expected.size())) << int(loops);
    }
    ForceFloatConvLoops(LFloatConvLoops::kWidest);
    SetNeuralThreadLimit(1);
    std::fill(layer->output, layer->output + layer->outputCount, 0.0);
    EXPECT_TRUE(RunConvLayerInFloat(*layer, conv, scratch));
    SetNeuralThreadLimit(0);
    EXPECT_TRUE(SameBits(layer->output, single.data(), single.size()));
  }
  LConvReLULayer grouped(input.data(), input.size(), LConvShape{8, kIn, kSide, kSide, 3, 1, 1, 2});
  LFloatConv conv;
  EXPECT_FALSE(TakeFloatConvSums(grouped, conv));
  // A conv taken from another layer is not run.
  ASSERT_TRUE(TakeFloatConvSums(*layers[0], conv));
  LFloatConvScratch scratch;
  EXPECT_FALSE(RunConvLayerInFloat(*layers[3], conv, scratch));
}

// Inverted-residual blocks run as one chain, values passed on as single-precision pixels: the
// same bits as their layers run one by one in single precision (each through its planes), on
// any number of threads, and layers that do not read each other are refused with nothing run.
TEST(FloatConvolution, ChainedLayersGiveTheBitsOfTheirSingleRuns) {
  constexpr uint64_t kSide = 15;
  struct BlockCase {
    uint64_t in, out, stride, dilation, expansion;
  };
  const BlockCase cases[] = {{16, 24, 2, 1, 6}, {24, 24, 1, 1, 6}, {32, 16, 1, 1, 1},
                             {20, 20, 1, 2, 3}};
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " stride " << c.stride);
    Values values(c.in + c.stride);
    const std::vector<double> input = values.Fill(c.in * kSide * kSide);
    // Built from a layer before it, as in the encoder (padded depthwise layers); that layer's
    // output stands in for its run.
    LNeuralNetwork network;
    network.SetInputSize(input.size());
    LNeuralLayer* before =
        AppendNeuralLayer<LConvLayer>(network, LConvShape{c.in, c.in, kSide, kSide, 1});
    std::copy(input.begin(), input.end(), before->output);
    auto* block = static_cast<LInvertedResidualLayer*>(AddInvertedResidualLayer(
        network, c.out, c.in, c.stride, c.dilation, kSide, kSide, c.expansion, 1.0, true, true));
    ASSERT_TRUE(block->IsBuilt());
    Randomise(block, values);
    LConvolutionLayer* layers[3];
    const int count = block->SubLayers(layers);
    ASSERT_EQ(c.expansion == 1 ? 2 : 3, count);
    LFloatConv convs[3];
    const LFloatConv* taken[3];
    LFloatConvScratch scratch;
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(TakeFloatConvSums(*layers[i], convs[i]));
      taken[i] = &convs[i];
      ASSERT_TRUE(RunConvLayerInFloat(*layers[i], convs[i], scratch));
    }
    LConvolutionLayer& last = *layers[count - 1];
    const std::vector<double> single(last.output, last.output + last.outputCount);
    for (int threads : {0, 1}) {
      SetNeuralThreadLimit(threads);
      std::fill(last.output, last.output + last.outputCount, 0.0);
      EXPECT_TRUE(RunConvChainInFloat(layers, taken, count, scratch));
      EXPECT_TRUE(SameBits(last.output, single.data(), single.size())) << threads;
    }
    SetNeuralThreadLimit(0);
    // Out of order, the layers do not read each other.
    LConvolutionLayer* swapped[2] = {layers[1], layers[0]};
    const LFloatConv* swappedConvs[2] = {taken[1], taken[0]};
    std::fill(last.output, last.output + last.outputCount, 0.0);
    EXPECT_FALSE(RunConvChainInFloat(swapped, swappedConvs, 2, scratch));
    EXPECT_TRUE(std::all_of(last.output, last.output + last.outputCount,
                            [](double v) { return v == 0.0; }));
  }
}

// A layer reading an enlargement (plus, in the decoder, another layer's planes) straight from the
// coarser planes gives the bits of the enlargement written out and read back, on any number of
// threads, and never reads the enlarged planes; an enlargement larger than the layer's input is
// refused with nothing run.
TEST(FloatConvolution, EnlargedInputsGiveTheBitsOfTheEnlargementWrittenOut) {
  struct EnlargeCase {
    uint64_t channels, height, width, outHeight, outWidth;
    bool added;
  };
  const EnlargeCase cases[] = {
      {16, 5, 5, 9, 9, true}, {20, 4, 6, 15, 11, false}, {3, 7, 7, 14, 14, true}};
  for (const EnlargeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels " << c.height << " x " << c.width);
    Values values(c.channels + c.outWidth);
    LNeuralNetwork network;
    network.SetInputSize(c.channels * c.height * c.width);
    LNeuralLayer* coarse = AppendNeuralLayer<LConvLayer>(
        network, LConvShape{c.channels, c.channels, c.height, c.width, 1});
    const std::vector<double> planes = values.Fill(coarse->outputCount);
    std::copy(planes.begin(), planes.end(), coarse->output);
    LNeuralLayer* enlargement = AppendNeuralLayer<LUpsampleLayer>(
        network, c.channels, c.height, c.width, c.outHeight, c.outWidth);
    auto* conv = AppendNeuralLayer<LConvBNReLULayer>(
        network, LConvShape{8, c.channels, c.outHeight, c.outWidth, 3, 1, 1}, 1.0, true);
    ASSERT_TRUE(network.IsBuilt());
    Randomise(conv, values);
    const std::vector<double> addend = values.Fill(enlargement->outputCount);
    LFloatConv taken;
    ASSERT_TRUE(TakeFloatConvSums(*conv, taken));
    LFloatConvScratch scratch;
    enlargement->Run();
    if (c.added) {
      for (uint64_t i = 0; i < enlargement->outputCount; ++i)
        enlargement->output[i] += addend[size_t(i)];
    }
    ASSERT_TRUE(RunConvLayerInFloat(*conv, taken, scratch));
    const std::vector<double> expected(conv->output, conv->output + conv->outputCount);
    // The enlarged planes are not read.
    std::fill(enlargement->output, enlargement->output + enlargement->outputCount,
              std::numeric_limits<double>::quiet_NaN());
    LConvolutionLayer* layers[1] = {conv};
    const LFloatConv* convs[1] = {&taken};
    LFloatEnlargedInput input;
    input.parts[0] = {coarse->output, c.channels, c.height, c.width};
    input.partCount = 1;
    input.addend = c.added ? addend.data() : nullptr;
    for (int threads : {0, 1}) {
      SetNeuralThreadLimit(threads);
      std::fill(conv->output, conv->output + conv->outputCount, 0.0);
      EXPECT_TRUE(RunConvChainInFloat(layers, convs, 1, scratch, &input));
      EXPECT_TRUE(SameBits(conv->output, expected.data(), expected.size())) << threads;
    }
    SetNeuralThreadLimit(0);
    LFloatEnlargedInput tooLarge = input;
    tooLarge.parts[0].height = c.outHeight + 1;
    std::fill(conv->output, conv->output + conv->outputCount, 0.0);
    EXPECT_FALSE(RunConvChainInFloat(layers, convs, 1, scratch, &tooLarge));
    EXPECT_TRUE(std::all_of(conv->output, conv->output + conv->outputCount,
                            [](double v) { return v == 0.0; }));
  }
  // Parts of several sizes, concatenated (one not enlarged at all, one of 20 channels across a
  // block of 16): the bits of the enlargements and the concatenation written out.
  constexpr uint64_t kSide = 9;
  const LTensorShape coarseShapes[3] = {{8, 3, 3}, {20, 5, 4}, {6, kSide, kSide}};
  Values values(7);
  std::vector<double> planes[3];
  std::unique_ptr<LUpsampleLayer> enlargements[3];
  LNeuralLayer* parts[3];
  LTensorShape shapes[3];
  LFloatEnlargedInput input;
  for (int i = 0; i < 3; ++i) {
    const LTensorShape& c = coarseShapes[i];
    planes[i] = values.Fill(c.channels * c.height * c.width);
    enlargements[i] = std::make_unique<LUpsampleLayer>(planes[i].data(), planes[i].size(),
                                                       c.channels, c.height, c.width, kSide, kSide);
    parts[i] = enlargements[i].get();
    shapes[i] = {c.channels, kSide, kSide};
    input.parts[i] = {planes[i].data(), c.channels, c.height, c.width};
  }
  input.partCount = 3;
  LConcatLayer concatenation(parts, shapes, 3);
  LConvBNReLULayer conv(&concatenation, LConvShape{16, 34, kSide, kSide, 3, 1, 1}, 1.0, true);
  ASSERT_TRUE(conv.IsBuilt());
  Randomise(&conv, values);
  LFloatConv taken;
  ASSERT_TRUE(TakeFloatConvSums(conv, taken));
  LFloatConvScratch scratch;
  for (auto& enlargement : enlargements) enlargement->Run();
  concatenation.Run();
  ASSERT_TRUE(RunConvLayerInFloat(conv, taken, scratch));
  const std::vector<double> expected(conv.output, conv.output + conv.outputCount);
  std::fill(concatenation.output, concatenation.output + concatenation.outputCount,
            std::numeric_limits<double>::quiet_NaN());
  std::fill(conv.output, conv.output + conv.outputCount, 0.0);
  LConvolutionLayer* layers[1] = {&conv};
  const LFloatConv* convs[1] = {&taken};
  EXPECT_TRUE(RunConvChainInFloat(layers, convs, 1, scratch, &input));
  EXPECT_TRUE(SameBits(conv.output, expected.data(), expected.size()));
  // Parts that do not hold the layer's channels are refused.
  input.partCount = 2;
  EXPECT_FALSE(RunConvChainInFloat(layers, convs, 1, scratch, &input));
}

}  // namespace
