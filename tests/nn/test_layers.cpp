// Layer kinds against reference loops written from the arithmetic they implement: every value
// must agree to the bit, whatever the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "nn/ConvolutionKernels.h"
#include "nn/ConvolutionLayers.h"
#include "nn/LNeuralNetwork.h"
#include "nn/NeuralTasks.h"
#include "nn/ShapeLayers.h"
#include "tests/nn/NeuralTestSupport.h"

using nntest::ConvCase;
using nntest::ReferenceConvolution;
using nntest::SameBits;
using nntest::Values;

namespace {

enum class Kind { kConv, kReLU, kReLU6, kTanh };

std::unique_ptr<LConvolutionLayer> MakePlain(Kind kind, const std::vector<double>& in,
                                             const LConvShape& shape) {
  switch (kind) {
    case Kind::kConv:
      return std::make_unique<LConvLayer>(in.data(), in.size(), shape);
    case Kind::kReLU:
      return std::make_unique<LConvReLULayer>(in.data(), in.size(), shape);
    case Kind::kReLU6:
      return std::make_unique<LConvReLU6Layer>(in.data(), in.size(), shape);
    case Kind::kTanh:
      return std::make_unique<LConvTanhLayer>(in.data(), in.size(), shape);
  }
  return nullptr;
}

double Activate(Kind kind, double x) {
  switch (kind) {
    case Kind::kConv:
      return ActivationIdentity(nullptr, x);
    case Kind::kReLU:
      return ActivationReLU(nullptr, x);
    case Kind::kReLU6:
      return ActivationReLU6(nullptr, x);
    case Kind::kTanh:
      return ActivationTanh(nullptr, x);
  }
  return 0;
}

// Runs the layer on one thread and on all, with the wide loops and the baseline ones, and checks
// every run against the reference.
void ExpectRunMatches(LNeuralLayer& layer, const std::vector<double>& expected) {
  ASSERT_TRUE(layer.IsBuilt());
  ASSERT_EQ(layer.outputCount, expected.size());
  for (int threads : {1, 0}) {
    for (bool portable : {false, true}) {
      SetNeuralThreadLimit(threads);
      ForcePortableConvolution(portable);
      std::fill(layer.GetOutput(), layer.GetOutput() + layer.outputCount, -7.0);
      layer.Run();
      EXPECT_TRUE(SameBits(layer.GetOutput(), expected.data(), expected.size()))
          << "threads " << threads << " portable " << portable;
    }
  }
  SetNeuralThreadLimit(0);
  ForcePortableConvolution(false);
}

const ConvCase kConvCases[] = {
    // out, in, H, W, k, s, p, g, d
    {1, 1, 5, 7, 3, 1, 1, 1, 1},     // tiny, all border
    {6, 4, 9, 11, 3, 2, 1, 1, 1},    // stride 2
    {4, 6, 8, 8, 3, 1, 1, 2, 1},     // two groups
    {8, 8, 20, 37, 3, 1, 1, 4, 1},   // four groups, interior chunks and a ragged end
    {9, 32, 32, 32, 3, 1, 1, 1, 1},  // the last convolution of super-resolution
    {64, 1, 32, 32, 5, 1, 2, 1, 1},  // its first one
    {5, 3, 13, 17, 1, 1, 0, 1, 1},   // 1 x 1
    {7, 5, 6, 9, 1, 1, 2, 1, 1},     // 1 x 1 padded (the expansion of an unpadded block)
    {3, 2, 6, 40, 3, 1, 0, 1, 1},    // no padding
    {2, 3, 3, 3, 5, 1, 2, 1, 1},     // kernel as large as the padded input
    {3, 2, 19, 23, 3, 3, 2, 1, 1},   // stride 3
    {4, 4, 12, 12, 4, 2, 1, 1, 1},   // even kernel
};

}  // namespace

TEST(NeuralLayers, PlainConvolutionsMatchTheReference) {
  int seed = 1;
  for (const ConvCase& c : kConvCases) {
    for (Kind kind : {Kind::kConv, Kind::kReLU, Kind::kReLU6, Kind::kTanh}) {
      SCOPED_TRACE(testing::Message() << "case " << seed << " kind " << int(kind));
      Values values(uint64_t(seed++));
      const std::vector<double> in = values.Fill(c.inChannels * c.height * c.width);
      auto layer = MakePlain(kind, in, c);
      std::vector<std::vector<double>> weights;
      std::vector<double> biases;
      nntest::FillLayer(*layer, values, &weights, &biases);
      std::vector<double> expected = ReferenceConvolution(c, in, weights, biases, false);
      for (double& v : expected) v = Activate(kind, v);
      ExpectRunMatches(*layer, expected);
      // A neuron run on its own computes the same plane.
      const uint64_t plane = layer->outputCount / c.outChannels;
      std::fill(layer->output, layer->output + layer->outputCount, 0.0);
      layer->neurons[c.outChannels - 1]->Run();
      EXPECT_TRUE(SameBits(layer->output + (c.outChannels - 1) * plane,
                           expected.data() + (c.outChannels - 1) * plane, plane));
    }
  }
}

TEST(NeuralLayers, OutputSizesAndGroupsRule) {
  std::vector<double> in(6 * 288 * 288);
  struct SizeCase {
    ConvCase shape;
    uint64_t outH, outW;  // 0: not built
  } cases[] = {
      {{4, 6, 288, 288, 3, 1, 1, 1, 1}, 288, 288},
      {{4, 6, 288, 288, 3, 2, 1, 1, 1}, 144, 144},
      {{4, 6, 288, 288, 1, 1, 0, 1, 1}, 288, 288},
      {{4, 6, 288, 288, 3, 1, 1, 4, 1}, 0, 0},  // 6 channels do not split into 4 groups
      {{4, 6, 288, 288, 3, 1, 1, 2, 1}, 288, 288},
      {{3, 6, 288, 288, 3, 1, 1, 2, 1}, 0, 0},  // 3 outputs do not split into 2 groups
      {{4, 6, 288, 288, 0, 1, 1, 1, 1}, 0, 0},
      {{4, 6, 288, 288, 3, 0, 1, 1, 1}, 0, 0},
      {{4, 6, 288, 288, 291, 1, 1, 1, 1}, 0, 0},  // kernel larger than the padded input
      {{0, 6, 288, 288, 3, 1, 1, 1, 1}, 0, 0},
      {{4, 5, 288, 288, 3, 1, 1, 1, 1}, 0, 0},  // the buffer holds 6 channels, not 5
  };
  for (const SizeCase& c : cases) {
    LConvLayer layer(in.data(), in.size(), c.shape);
    EXPECT_EQ(layer.IsBuilt(), c.outH != 0) << c.shape.kernel << " " << c.shape.groups;
    if (c.outH == 0) {
      EXPECT_EQ(layer.GetOutput(), nullptr);
      EXPECT_EQ(layer.outputCount, 0u);
      layer.Run();  // nothing to do, nothing touched
      continue;
    }
    EXPECT_EQ(layer.outHeight, c.outH);
    EXPECT_EQ(layer.outWidth, c.outW);
    EXPECT_EQ(layer.outputCount, c.shape.outChannels * c.outH * c.outW);
  }
  // With two groups, neurons 0-1 read channels 0-2 and neurons 2-3 channels 3-5.
  LConvLayer grouped(in.data(), in.size(), ConvCase{4, 6, 288, 288, 3, 1, 1, 2, 1});
  const uint64_t plane = 288 * 288;
  for (uint64_t i = 0; i < 4; ++i) {
    auto* neuron = static_cast<LConvolutionNeuron*>(grouped.neurons[i]);
    EXPECT_EQ(neuron->groupIndex, i / 2);
    EXPECT_EQ(neuron->channelInput, in.data() + (i / 2) * 3 * plane);
    EXPECT_EQ(neuron->channels, 3u);
    EXPECT_EQ(neuron->weightCount, 9u * 6u);  // the unused tail is kept, as files carry it
  }
}

TEST(NeuralLayers, DepthwiseAndDilatedConvolutions) {
  const ConvCase cases[] = {
      {5, 5, 11, 13, 3, 1, 1, 1, 1}, {5, 5, 11, 13, 3, 2, 1, 1, 1}, {4, 4, 9, 20, 3, 1, 2, 1, 2},
      {3, 3, 17, 15, 3, 1, 1, 1, 3}, {3, 3, 10, 30, 3, 2, 4, 1, 4}, {2, 2, 1, 1, 3, 1, 1, 1, 1},
  };
  int seed = 100;
  for (const ConvCase& c : cases) {
    for (bool batch : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "dilation " << c.dilation << " stride " << c.stride << " batch " << batch);
      Values values(uint64_t(seed++));
      const std::vector<double> in = values.Fill(c.inChannels * c.height * c.width);
      std::unique_ptr<LConvolutionLayer> layer;
      if (c.dilation >= 2)
        layer = std::make_unique<LDilatedDepthwiseConvBNReLU6Layer>(in.data(), in.size(), c, 0.5,
                                                                    batch);
      else
        layer = std::make_unique<LDepthwiseConvBNReLU6Layer>(in.data(), in.size(), c, 0.5, batch);
      std::vector<std::vector<double>> weights;
      std::vector<double> biases;
      nntest::FillLayer(*layer, values, &weights, &biases);
      std::vector<double> means, variances, scales, shifts;
      for (uint64_t i = 0; i < layer->neuronCount; ++i) {
        auto* neuron = static_cast<LBatchNormConvNeuron*>(layer->neurons[i]);
        neuron->runningMean = means.emplace_back(values.Next() * 0.1);
        // One channel gets a variance of 0, which normalises with scale 1.
        neuron->runningVariance = variances.emplace_back(i == 1 ? 0.0 : 0.5 + values.Next() / 4);
        neuron->scale = scales.emplace_back(2 + values.Next());
        neuron->shift = shifts.emplace_back(values.Next());
      }
      std::vector<double> expected = ReferenceConvolution(c, in, weights, biases, true);
      const uint64_t plane = expected.size() / c.outChannels;
      for (uint64_t o = 0; o < c.outChannels; ++o) {
        double* y = expected.data() + o * plane;
        double mean = means[o], variance = variances[o];
        if (batch) {
          double sum = 0, squares = 0;
          for (uint64_t i = 0; i < plane; ++i) {
            sum += y[i];
            squares += y[i] * y[i];
          }
          mean = sum / double(plane);
          variance = squares / double(plane) - mean * mean;
        }
        const double r = variance > 0 ? 1 / std::sqrt(variance) : 1;
        for (uint64_t i = 0; i < plane; ++i)
          y[i] = ActivationReLU6(nullptr, ((y[i] - mean) * r) * scales[o] + shifts[o]);
        means[o] = mean;
        variances[o] = variance;
      }
      ExpectRunMatches(*layer, expected);
      // Batch statistics replace the stored ones (the momentum plays no part).
      for (uint64_t o = 0; o < c.outChannels; ++o) {
        auto* neuron = static_cast<LBatchNormConvNeuron*>(layer->neurons[o]);
        EXPECT_EQ(neuron->runningMean, means[o]);
        EXPECT_EQ(neuron->runningVariance, variances[o]);
      }
    }
  }
  // A 3 x 3 layer with d = 2 and p = 2 keeps the size.
  std::vector<double> in(2 * 8 * 8);
  LDilatedDepthwiseConvBNReLU6Layer kept(in.data(), in.size(), ConvCase{2, 2, 8, 8, 3, 1, 2, 1, 2},
                                         1.0, false);
  EXPECT_EQ(kept.outHeight, 8u);
  EXPECT_EQ(kept.outWidth, 8u);
  // The depthwise rule: as many outputs as inputs, a 1 x 1 kernel only undilated, a dilated
  // layer only 3 x 3.
  EXPECT_FALSE(LDepthwiseConvBNReLU6Layer(in.data(), in.size(), ConvCase{3, 2, 8, 8, 3, 1, 1, 1, 1},
                                          1.0, false)
                   .IsBuilt());
  EXPECT_FALSE(LDepthwiseConvBNReLU6Layer(in.data(), in.size(), ConvCase{2, 2, 8, 8, 1, 1, 0, 1, 2},
                                          1.0, false)
                   .IsBuilt());
  EXPECT_FALSE(LDilatedDepthwiseConvBNReLU6Layer(in.data(), in.size(),
                                                 ConvCase{2, 2, 8, 8, 5, 1, 4, 1, 2}, 1.0, false)
                   .IsBuilt());
}

TEST(NeuralLayers, BatchNormalisedConvolution) {
  // Outputs {1, 3}: batch statistics with momentum 1 give mean 2 and the unbiased variance 2,
  // and the values become -gamma + beta and gamma + beta before the activation.
  const std::vector<double> pair = {1, 3};
  LConvBNLayer a(pair.data(), 2, ConvCase{1, 1, 1, 2, 1, 1, 0, 1, 1}, 1.0, true);
  auto* neuron = static_cast<LBatchNormConvNeuron*>(a.neurons[0]);
  neuron->weights[0] = 1;
  neuron->scale = 3;
  neuron->shift = 0.5;
  a.Run();
  EXPECT_EQ(neuron->runningMean, 2);
  EXPECT_EQ(neuron->runningVariance, 2);
  EXPECT_EQ(a.output[0], -3 + 0.5);
  EXPECT_EQ(a.output[1], 3 + 0.5);
  // The depthwise normalisation keeps the biased variance, 1.
  LDepthwiseConvBNReLU6Layer b(pair.data(), 2, ConvCase{1, 1, 1, 2, 1, 1, 0, 1, 1}, 1.0, true);
  auto* depthwise = static_cast<LBatchNormConvNeuron*>(b.neurons[0]);
  depthwise->weights[0] = 1;
  depthwise->scale = 3;
  depthwise->shift = 3.5;
  b.Run();
  EXPECT_EQ(depthwise->runningVariance, 1);
  EXPECT_EQ(b.output[0], 0.5);
  EXPECT_EQ(b.output[1], 6);  // ReLU6 of 6.5
  // A single value per plane stays the raw sum, and the running variance is kept.
  const std::vector<double> one = {4};
  LConvBNReLULayer single(one.data(), 1, ConvCase{1, 1, 1, 1, 1, 1, 0, 1, 1}, 1.0, true);
  static_cast<LBatchNormConvNeuron*>(single.neurons[0])->weights[0] = -1;
  single.Run();
  EXPECT_EQ(single.output[0], -4);
  EXPECT_EQ(static_cast<LBatchNormConvNeuron*>(single.neurons[0])->runningVariance, 1);

  // Larger layers in both modes against the reference, and the stored statistics in inference
  // mode agree with folding them into the weights.
  const ConvCase c = {6, 5, 14, 21, 3, 1, 1, 1, 1};
  for (bool batch : {false, true}) {
    Values values(batch ? 7 : 8);
    const std::vector<double> in = values.Fill(c.inChannels * c.height * c.width);
    LConvBNReLULayer layer(in.data(), in.size(), c, 0.25, batch);
    std::vector<std::vector<double>> weights;
    std::vector<double> biases;
    nntest::FillLayer(layer, values, &weights, &biases);
    std::vector<double> oldMeans, oldVariances;
    for (uint64_t i = 0; i < layer.neuronCount; ++i) {
      auto* n = static_cast<LBatchNormConvNeuron*>(layer.neurons[i]);
      n->runningMean = oldMeans.emplace_back(values.Next());
      n->runningVariance = oldVariances.emplace_back(i == 0 ? -1.0 : 1 + values.Next() / 2);
      n->scale = 1.5 + values.Next();
      n->shift = values.Next();
    }
    const std::vector<double> sums = ReferenceConvolution(c, in, weights, biases, false);
    std::vector<double> expected = sums;
    const uint64_t plane = c.height * c.width;
    for (uint64_t o = 0; o < c.outChannels; ++o) {
      auto* n = static_cast<LBatchNormConvNeuron*>(layer.neurons[o]);
      double* y = expected.data() + o * plane;
      if (batch) {
        double sum = 0, squares = 0;
        for (uint64_t i = 0; i < plane; ++i) {
          sum += y[i];
          squares += y[i] * y[i];
        }
        const double n_ = double(plane), m = sum / n_;
        const double d = (-2 * m * sum) + (squares + m * n_ * m);
        const double r = d / n_ > 0 ? 1 / std::sqrt(d / n_) : 1;
        for (uint64_t i = 0; i < plane; ++i)
          y[i] = ActivationReLU(nullptr, ((y[i] - m) * r) * n->scale + n->shift);
      } else {
        const double v = n->runningVariance;
        const double r = v > 0 ? 1 / std::sqrt(v) : 1;
        for (uint64_t i = 0; i < plane; ++i)
          y[i] = ActivationReLU(nullptr, ((y[i] - n->runningMean) * r) * n->scale + n->shift);
      }
    }
    SetNeuralThreadLimit(1);
    layer.Run();
    SetNeuralThreadLimit(0);
    EXPECT_TRUE(SameBits(layer.output, expected.data(), expected.size())) << batch;
    if (batch) {
      for (uint64_t o = 0; o < c.outChannels; ++o) {
        auto* n = static_cast<LBatchNormConvNeuron*>(layer.neurons[o]);
        double sum = 0;
        for (uint64_t i = 0; i < plane; ++i) sum += sums[o * plane + i];
        EXPECT_EQ(n->runningMean, (sum / double(plane)) * 0.25 + oldMeans[o] * 0.75);
      }
      continue;
    }
    // Folding: w' = w * gamma / sigma, b' = (b - mean) * gamma / sigma + beta.
    for (uint64_t o = 0; o < c.outChannels; ++o) {
      auto* n = static_cast<LBatchNormConvNeuron*>(layer.neurons[o]);
      const double factor =
          n->scale / (n->runningVariance > 0 ? std::sqrt(n->runningVariance) : 1.0);
      for (double& w : weights[o]) w *= factor;
      biases[o] = (biases[o] - n->runningMean) * factor + n->shift;
    }
    std::vector<double> folded = ReferenceConvolution(c, in, weights, biases, false);
    for (uint64_t i = 0; i < folded.size(); ++i)
      EXPECT_NEAR(layer.output[i], std::max(folded[i], 0.0), 1e-12) << i;
  }
}

TEST(NeuralLayers, DenseLayer) {
  const std::vector<double> in = {0.5, -2, 4};
  LDenseLayer layer(in.data(), in.size(), 2);
  ASSERT_EQ(layer.neuronCount, 2u);
  ASSERT_EQ(layer.outputCount, 2u);
  const double weights[2][3] = {{1, 2, 3}, {-1, 0.25, 0.125}};
  for (int i = 0; i < 2; ++i) {
    LNeuron* neuron = layer.neurons[i]->AsNeuron();
    ASSERT_EQ(neuron->weightCount, 3u);
    for (int w = 0; w < 3; ++w) neuron->weights[w] = weights[i][w];
    neuron->bias = i == 0 ? 10 : -1;
  }
  layer.Run();
  EXPECT_EQ(layer.output[0], (0.5 - 4 + 12) + 10.0);
  EXPECT_EQ(layer.output[1], (-0.5 - 0.5 + 0.5) - 1.0);

  // A layer big enough to run on all cores sums each output in input order.
  Values values(9);
  const std::vector<double> wide = values.Fill(5000);
  LDenseLayer big(wide.data(), wide.size(), 40);
  std::vector<double> expected;
  for (uint64_t i = 0; i < big.neuronCount; ++i) {
    LNeuron* neuron = big.neurons[i]->AsNeuron();
    double sum = 0;
    for (uint64_t w = 0; w < neuron->weightCount; ++w) {
      neuron->weights[w] = values.Next();
      sum += neuron->weights[w] * wide[w];
    }
    neuron->bias = values.Next();
    expected.push_back(sum + neuron->bias);
  }
  big.Run();
  EXPECT_TRUE(SameBits(big.output, expected.data(), expected.size()));
}

TEST(NeuralLayers, PixelShuffle) {
  const uint64_t C = 9, H = 32, W = 32, r = 3;
  Values values(11);
  const std::vector<double> in = values.Fill(C * H * W);
  LPixelShuffleLayer layer(in.data(), in.size(), C, H, W, r);
  ASSERT_TRUE(layer.IsBuilt());
  layer.Run();
  const double* out = layer.GetOutput();
  // Output (0, 0) from channel 0, (0, 1) from channel 1, (1, 0) from channel 3, (2, 2) from 8.
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[1 * H * W]);
  EXPECT_EQ(out[96], in[3 * H * W]);
  EXPECT_EQ(out[2 * 96 + 2], in[8 * H * W]);
  for (uint64_t y = 0; y < r * H; ++y) {
    for (uint64_t x = 0; x < r * W; ++x) {
      const uint64_t channel = (y % r) * r + x % r;
      ASSERT_EQ(out[y * r * W + x], in[(channel * H + y / r) * W + x / r]) << y << "," << x;
    }
  }
  // Two output channels from 18, and the refused shapes.
  const std::vector<double> two = values.Fill(18 * 2 * 2);
  LPixelShuffleLayer pair(two.data(), two.size(), 18, 2, 2, 3);
  pair.Run();
  EXPECT_EQ(pair.output[36 + 0], two[9 * 4]);  // channel 9 starts output channel 1
  EXPECT_FALSE(LPixelShuffleLayer(two.data(), two.size(), 18, 2, 2, 0).IsBuilt());
  EXPECT_FALSE(
      LPixelShuffleLayer(two.data(), two.size(), 18, 2, 2, 2).IsBuilt());  // 4 does not divide 18
  EXPECT_FALSE(LPixelShuffleLayer(two.data(), two.size(), 18, 2, 3, 3).IsBuilt());  // count
}

TEST(NeuralLayers, NearestResize) {
  // 2 x 2 to 4 x 4: rows and columns 0, 0, 1, 1.
  const std::vector<double> small = {1, 2, 3, 4};
  std::vector<double> big(16);
  ResizeNearest(small.data(), 1, 2, 2, big.data(), 4, 4);
  EXPECT_EQ(big, (std::vector<double>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

  // 9 x 9 to 72 x 72: row 71 from row 8, row 36 from row 4; corners map to corners.
  std::vector<double> nine(2 * 81);
  for (uint64_t i = 0; i < nine.size(); ++i) nine[i] = double(i);
  std::vector<double> wide(2 * 72 * 72);
  ResizeNearest(nine.data(), 2, 9, 9, wide.data(), 72, 72);
  EXPECT_EQ(wide[71 * 72 + 0], nine[8 * 9]);
  EXPECT_EQ(wide[36 * 72 + 36], nine[4 * 9 + 4]);
  EXPECT_EQ(wide[72 * 72 + 71 * 72 + 71], nine[81 + 80]);
  for (uint64_t j = 0; j < 72; ++j) {
    const uint64_t row = uint64_t(float(j) * (8.0f / 71.0f) + 0.5f);
    ASSERT_EQ(wide[j * 72 + 5], nine[row * 9 + uint64_t(float(5) * (8.0f / 71.0f) + 0.5f)]);
  }

  // The same size copies; a smaller one leaves the output as it was.
  std::vector<double> same(4, -1);
  ResizeNearest(small.data(), 1, 2, 2, same.data(), 2, 2);
  EXPECT_EQ(same, small);
  LNeuralNetwork network;
  network.SetInputSize(4);
  auto* shrink = AppendNeuralLayer<LUpsampleLayer>(network, 1u, 2u, 2u, 1u, 1u);
  EXPECT_FALSE(shrink->IsBuilt());
  shrink->Run();
  EXPECT_EQ(shrink->output[0], 0.0);
  auto* grow = AppendNeuralLayer<LUpsampleLayer>(network, 1u, 2u, 2u, 3u, 3u);
  EXPECT_FALSE(grow->IsBuilt());  // its input was never built
}

TEST(NeuralLayers, ConcatenationAndShapeMismatches) {
  // Four 64-channel 72 x 72 maps give 256 channels; channel 64 is channel 0 of the second.
  const uint64_t plane = 72 * 72;
  std::vector<std::vector<double>> maps;
  std::vector<std::unique_ptr<LPixelShuffleLayer>> layers;  // identity-shaped carriers
  for (int i = 0; i < 4; ++i) {
    Values values(uint64_t(20 + i));
    maps.push_back(values.Fill(64 * plane));
    layers.push_back(std::make_unique<LPixelShuffleLayer>(maps.back().data(), maps.back().size(),
                                                          64, 72, 72, 1));
    layers.back()->Run();
  }
  LNeuralLayer* inputs[4] = {layers[0].get(), layers[1].get(), layers[2].get(), layers[3].get()};
  LTensorShape shapes[4];
  for (auto& shape : shapes) shape = {64, 72, 72};
  LConcatLayer concat(inputs, shapes, 4);
  ASSERT_TRUE(concat.IsBuilt());
  ASSERT_EQ(concat.outputCount, 256 * plane);
  concat.Run();
  EXPECT_TRUE(SameBits(concat.output + 64 * plane, maps[1].data(), plane));
  EXPECT_TRUE(SameBits(concat.output + 255 * plane, maps[3].data() + 63 * plane, plane));

  // Shapes that do not hold together are refused.
  LTensorShape wrong[4] = {{64, 72, 72}, {64, 72, 72}, {32, 144, 72}, {64, 72, 72}};
  EXPECT_FALSE(LConcatLayer(inputs, wrong, 4).IsBuilt());
  wrong[2] = {63, 72, 72};
  EXPECT_FALSE(LConcatLayer(inputs, wrong, 4).IsBuilt());
  LNeuralLayer* missing[2] = {inputs[0], nullptr};
  EXPECT_FALSE(LConcatLayer(missing, shapes, 2).IsBuilt());

  // A convolution appended after a layer of another size is left unbuilt, and so is every
  // layer after it; such a network computes nothing and refuses to load.
  LNeuralNetwork network;
  network.SetInputSize(3 * 8 * 8);
  LConvShape first = LConvShape{4, 3, 8, 8, 3, 1, 1, 1, 1};
  LConvShape mismatched = LConvShape{4, 5, 8, 8, 3, 1, 1, 1, 1};
  EXPECT_TRUE(AppendNeuralLayer<LConvReLULayer>(network, first)->IsBuilt());
  EXPECT_FALSE(AppendNeuralLayer<LConvReLULayer>(network, mismatched)->IsBuilt());
  EXPECT_FALSE(AppendNeuralLayer<LPixelShuffleLayer>(network, 4u, 8u, 8u, 2u)->IsBuilt());
  EXPECT_FALSE(network.IsBuilt());
  LNeuralVector vector(3 * 8 * 8);
  EXPECT_EQ(network.Forward(vector), 0);
  nntest::CountingProgress progress;
  EXPECT_EQ(network.Load(progress, "/nonexistent"), 2);
  // The first layer read from a network input of the wrong size is refused too.
  LNeuralNetwork small;
  small.SetInputSize(10);
  EXPECT_FALSE(AppendNeuralLayer<LConvLayer>(small, first)->IsBuilt());
  EXPECT_FALSE(AppendNeuralLayer<LDenseLayer>(small, uint64_t(0))->IsBuilt());
}
