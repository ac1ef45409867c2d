// The built-in structures (encoder, inverted-residual blocks, the unblur network) and the memory
// estimates of a super-resolution run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nn/NetworkMemory.h"
#include "nn/NetworkModels.h"
#include "nn/NeuralTasks.h"
#include "tests/nn/NeuralTestSupport.h"
#include "tests/support/TestSupport.h"

using nntest::AsFloat;
using nntest::CountingProgress;
using nntest::Randomise;
using nntest::SameBits;
using nntest::Values;

namespace {

std::vector<LInvertedResidualLayer*> Blocks(LNeuralNetwork& network) {
  std::vector<LInvertedResidualLayer*> blocks;
  for (LNeuralLayer* layer = network.first; layer; layer = layer->next) {
    if (auto* block = dynamic_cast<LInvertedResidualLayer*>(layer)) blocks.push_back(block);
  }
  return blocks;
}

void FillInput(LNeuralNetwork& network, uint64_t seed, double scale = 1) {
  Values values(seed);
  for (uint64_t i = 0; i < network.inputCount; ++i) network.input[i] = values.Next() * scale;
}

// Float-exact biases and normalisation parameters, so a file round trip keeps them.
void FloatParameters(LNeuralLayer* layer) {
  if (auto* block = dynamic_cast<LInvertedResidualLayer*>(layer)) {
    for (LNeuralLayer* sub : {static_cast<LNeuralLayer*>(block->expansionLayer),
                              static_cast<LNeuralLayer*>(block->depthwiseLayer),
                              static_cast<LNeuralLayer*>(block->projectionLayer)})
      if (sub) FloatParameters(sub);
    return;
  }
  for (uint64_t i = 0; i < layer->neuronCount; ++i) {
    if (LNeuron* neuron = layer->neurons[i]->AsNeuron()) neuron->bias = AsFloat(neuron->bias);
  }
}

}  // namespace

TEST(NetworkModels, MobileNetV2Encoder) {
  LMobileNetV2Network network(true, 64, 10, 128, 1, 0.9, false, true);
  ASSERT_TRUE(network.IsBuilt());
  EXPECT_EQ(network.inputCount, 64u * 64 * 3);
  ASSERT_EQ(network.CountLayers(), 20u);  // convolution, 17 blocks, head, classifier
  auto* stem = static_cast<LConvolutionLayer*>(network.first);
  EXPECT_EQ(stem->outHeight, 32u);
  const std::vector<LInvertedResidualLayer*> blocks = Blocks(network);
  ASSERT_EQ(blocks.size(), 17u);
  const uint64_t channels[17] = {16, 24, 24, 32, 32,  32,  64,  64, 64,
                                 64, 96, 96, 96, 160, 160, 160, 320};
  const uint64_t sides[17] = {32, 16, 16, 8, 8, 8, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2};
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i]->outHeight, sides[i]);
    EXPECT_EQ(blocks[i]->outputCount, channels[i] * sides[i] * sides[i]);
    EXPECT_EQ(blocks[i]->expansionLayer == nullptr, i == 0);
    EXPECT_EQ(blocks[i]->residual,
              i > 0 && channels[i] == channels[i - 1] && sides[i] == sides[i - 1]);
  }
  auto* head = static_cast<LConvolutionLayer*>(network.LayerAt(18));
  EXPECT_EQ(head->outputCount, 1280u * 2 * 2);
  EXPECT_EQ(network.last->outputCount, 10u);

  network.InitWeights();
  FillInput(network, 1);
  network.Run();
  for (uint64_t i = 0; i < 10; ++i) EXPECT_TRUE(std::isfinite(network.GetOutputValue(i)));

  // Absurd sizes build nothing.
  LMobileNetV2Network none(false, 0, 10, 128, 1, 1, true, true);
  EXPECT_EQ(none.CountLayers(), 0u);
  LMobileNetV2Network huge(false, 1 << 30, 10, 128, 1, 1, true, true);
  EXPECT_EQ(huge.CountLayers(), 0u);
}

TEST(NetworkModels, OutputStrideTurnsStridesIntoDilations) {
  // Rows 4 to 7 keep the resolution: the blocks after the first of row 4 dilate by 2, the later
  // blocks of row 6 and row 7 by 4. Both forms keep the size.
  const uint64_t dilations[17] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4};
  for (bool padded : {false, true}) {
    SCOPED_TRACE(padded);
    LMobileNetV2Network network(false, 64, 0, 8, 1, 1.0, true, padded);
    ASSERT_TRUE(network.IsBuilt());
    const std::vector<LInvertedResidualLayer*> blocks = Blocks(network);
    ASSERT_EQ(blocks.size(), 17u);
    for (int i = 0; i < 17; ++i) {
      SCOPED_TRACE(i);
      auto* depthwise = static_cast<LConvolutionLayer*>(blocks[i]->depthwiseLayer);
      EXPECT_EQ(depthwise->shape.dilation, dilations[i]);
      EXPECT_EQ(dynamic_cast<LDilatedDepthwiseConvBNReLU6Layer*>(depthwise) != nullptr,
                dilations[i] >= 2);
      EXPECT_EQ(blocks[i]->stride, i == 1 || i == 3 ? 2u : 1u);
      if (i >= 6) {
        EXPECT_EQ(blocks[i]->outHeight, 8u);
      }
    }
    network.InitWeights();
    FillInput(network, 2);
    network.Run();
    EXPECT_TRUE(std::isfinite(network.GetOutputValue(1279)));
  }
}

TEST(NetworkModels, InvertedResidualBlockAddsItsInput) {
  struct Case {
    uint64_t out, in, stride, expansion;
    bool residual;
  } cases[] = {
      {24, 24, 1, 6, true}, {24, 24, 2, 6, false}, {32, 24, 1, 6, false}, {16, 16, 1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.out << " " << c.in << " " << c.stride);
    Values values(c.out + c.stride);
    const std::vector<double> in = values.Fill(c.in * 10 * 10);
    LInvertedResidualLayer block(in.data(), in.size(), c.out, c.in, c.stride, 1, 10, 10,
                                 c.expansion, 1.0, true);
    ASSERT_TRUE(block.IsBuilt());
    EXPECT_EQ(block.residual, c.residual);
    block.InitWeights();
    block.Run();
    const std::vector<double> result(block.GetOutput(), block.GetOutput() + block.outputCount);
    // The sub-layers alone give the projection; the block adds its input to it, or not.
    if (block.expansionLayer) block.expansionLayer->Run();
    block.depthwiseLayer->Run();
    block.projectionLayer->Run();
    const double* projection = block.projectionLayer->GetOutput();
    for (uint64_t i = 0; i < block.outputCount; ++i) {
      ASSERT_EQ(result[i], c.residual ? projection[i] + in[i] : projection[i]) << i;
    }
  }
  // A block fed an input of another size is not built.
  std::vector<double> small(5);
  EXPECT_FALSE(
      LInvertedResidualLayer(small.data(), small.size(), 8, 8, 1, 1, 4, 4, 6, 1.0, true).IsBuilt());
}

TEST(NetworkModels, UnblurNetworkAtFullSize) {
  LUnblurNetwork network(288, 64);
  ASSERT_TRUE(network.HasDecoder());
  ASSERT_TRUE(network.IsBuilt());
  EXPECT_EQ(network.CountLayers(), 42u);
  const uint64_t skipCounts[5] = {16 * 144 * 144, 24 * 72 * 72, 32 * 36 * 36, 64 * 18 * 18,
                                  160 * 9 * 9};
  const uint64_t lateralCounts[5] = {64 * 144 * 144, 128 * 72 * 72, 128 * 36 * 36, 128 * 18 * 18,
                                     128 * 9 * 9};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(network.skips[i], network.LayerAt(uint64_t(LUnblurNetwork::kSkipPositions[i])));
    EXPECT_EQ(network.skips[i]->outputCount, skipCounts[i]) << i;
    EXPECT_EQ(network.laterals[i]->outputCount, lateralCounts[i]) << i;
    EXPECT_EQ(network.laterals[i], network.LayerAt(uint64_t(16 + 4 - i)));
  }
  EXPECT_EQ(network.LayerAt(36)->outputCount, 256u * 72 * 72);  // the concatenation
  EXPECT_EQ(network.last->outputCount, 3u * 288 * 288);

  // With every weight 0 the decoder adds nothing: the output is the input, held to [-1, 1].
  FillInput(network, 3, 1.25);
  std::vector<double> expected(network.input, network.input + network.inputCount);
  for (double& v : expected) v = v > -1 ? std::min(v, 1.0) : -1;
  CountingProgress progress;
  ASSERT_EQ(network.RunWithProgress(progress), 0);
  EXPECT_TRUE(SameBits(network.last->GetOutput(), expected.data(), expected.size()));
}

// With single-precision sums the unblur network gives its double-precision output to within
// float rounding, and the same bits on one thread as on all.
TEST(NetworkModels, UnblurNetworkInSinglePrecisionKeepsItsOutput) {
  LUnblurNetwork network(64, 64);
  ASSERT_TRUE(network.IsBuilt());
  Randomise(network, 5);
  FillInput(network, 6, 0.5);
  CountingProgress first;
  ASSERT_EQ(network.RunWithProgress(first), 0);
  const std::vector<double> own(network.last->GetOutput(),
                                network.last->GetOutput() + network.last->outputCount);
  network.UseSinglePrecision();
  std::vector<double> single[2];
  for (int threads : {0, 1}) {
    SetNeuralThreadLimit(threads);
    FillInput(network, 6, 0.5);
    CountingProgress progress;
    ASSERT_EQ(network.RunWithProgress(progress), 0);
    single[threads].assign(network.last->GetOutput(),
                           network.last->GetOutput() + network.last->outputCount);
  }
  SetNeuralThreadLimit(0);
  EXPECT_TRUE(SameBits(single[0].data(), single[1].data(), single[0].size()));
  double largest = 0;
  for (size_t i = 0; i < own.size(); ++i)
    largest = std::max(largest, std::abs(own[i] - single[0][i]));
  EXPECT_LT(largest, 1e-3);
  EXPECT_NE(own, single[0]);  // the single-precision route did run
}

// A network that reads another's weights gives the owner's bits in either precision, holds no
// weights of its own (the owner's are the ones read), and is refused for another structure.
TEST(NetworkModels, UnblurNetworkSharingWeightsGivesTheOwnersOutput) {
  for (const bool single : {false, true}) {
    SCOPED_TRACE(single);
    LUnblurNetwork owner(64, 64);
    ASSERT_TRUE(owner.IsBuilt());
    Randomise(owner, 8);
    if (single) owner.UseSinglePrecision();
    // Built without weights and given the owner's, or built whole and given them.
    std::unique_ptr<LUnblurNetwork> built = LUnblurNetwork::SharingWeightsOf(owner);
    ASSERT_NE(built, nullptr);
    LUnblurNetwork whole(64, 64);
    ASSERT_TRUE(whole.ShareWeightsOf(owner));
    for (LUnblurNetwork* sharing : {built.get(), &whole}) {
      LNeuron* ownerFirst = owner.first->neurons[0]->AsNeuron();
      EXPECT_EQ(ownerFirst->weights, sharing->first->neurons[0]->AsNeuron()->weights);
      EXPECT_EQ(owner.last->neurons[0]->AsNeuron()->weights,
                sharing->last->neurons[0]->AsNeuron()->weights);
    }
    // Two inputs one after the other: nothing of the first run stays in the second.
    for (const uint64_t seed : {11u, 12u}) {
      FillInput(owner, seed, 0.5);
      CountingProgress progress;
      ASSERT_EQ(owner.RunWithProgress(progress), 0);
      for (LUnblurNetwork* sharing : {built.get(), &whole}) {
        FillInput(*sharing, seed, 0.5);
        ASSERT_EQ(sharing->RunWithProgress(progress), 0);
        ASSERT_EQ(owner.last->outputCount, sharing->last->outputCount);
        EXPECT_TRUE(SameBits(owner.last->GetOutput(), sharing->last->GetOutput(),
                             owner.last->outputCount));
      }
    }
  }
  LUnblurNetwork owner(64, 64);
  LUnblurNetwork larger(96, 64), encoderOnly(48, 64), unbuilt(0, 64);
  EXPECT_FALSE(larger.ShareWeightsOf(owner));
  EXPECT_FALSE(encoderOnly.ShareWeightsOf(owner));
  EXPECT_FALSE(owner.ShareWeightsOf(encoderOnly));
  EXPECT_EQ(LUnblurNetwork::SharingWeightsOf(unbuilt), nullptr);
}

// Built in an arena (as the effect builds each worker's network), a plane takes the memory of
// planes that every run has read for the last time before it writes there: at the effect's size
// its values take about half of what the planes laid side by side do (74 MiB), and a run gives
// the bits of a network built on the heap, each plane apart, input after input.
TEST(NetworkModels, UnblurNetworkInAnArenaTakesThePlanesItHasReadAgain) {
  LUnblurNetwork owner(288, 64);
  ASSERT_TRUE(owner.IsBuilt());
  EXPECT_EQ(owner.valueBytes, 0u);
  Randomise(owner, 31);
  owner.UseSinglePrecision();
  std::unique_ptr<LUnblurNetwork> created = LUnblurNetwork::SharingWeightsOf(owner);
  ASSERT_NE(created, nullptr);
  EXPECT_GT(created->valueBytes, uint64_t{8} << 20);
  EXPECT_LT(created->valueBytes, uint64_t{40} << 20);
  for (const uint64_t seed : {32u, 33u}) {
    FillInput(owner, seed, 0.75);
    FillInput(*created, seed, 0.75);
    CountingProgress progress;
    ASSERT_EQ(owner.RunWithProgress(progress), 0);
    ASSERT_EQ(created->RunWithProgress(progress), 0);
    EXPECT_TRUE(SameBits(owner.last->GetOutput(), created->last->GetOutput(),
                         owner.last->outputCount))
        << seed;
  }
}

TEST(NetworkModels, UnblurNetworkRunsCancelsAndRoundTrips) {
  qvtest::TempDir dir;
  LUnblurNetwork network(64, 64);
  ASSERT_TRUE(network.IsBuilt());
  network.InitWeights();
  for (LNeuralLayer* layer = network.first; layer; layer = layer->next) FloatParameters(layer);
  FillInput(network, 4);
  CountingProgress progress;
  ASSERT_EQ(network.RunWithProgress(progress), 0);
  const std::vector<double> first(network.last->GetOutput(),
                                  network.last->GetOutput() + network.last->outputCount);
  for (double v : first) ASSERT_TRUE(v >= -1 && v <= 1);
  EXPECT_NE(first, std::vector<double>(network.input, network.input + network.inputCount));

  // Saved, loaded into a fresh network and run on the same input: the same bits.
  const std::string path = dir.file("unblur.nn");
  ASSERT_EQ(network.Save(progress, path.c_str()), 0);
  LUnblurNetwork loaded(64, 64);
  ASSERT_EQ(loaded.Load(progress, path.c_str()), 0);
  FillInput(loaded, 4);
  loaded.Run();
  EXPECT_TRUE(SameBits(loaded.last->GetOutput(), first.data(), first.size()));

  // A cancellation after the first layer runs no further layer.
  double* second = loaded.LayerAt(1)->GetOutput();
  second[0] = 12345;
  CountingProgress cancelling(0);
  EXPECT_EQ(loaded.RunWithProgress(cancelling), 1);
  EXPECT_EQ(cancelling.checks, 1);
  EXPECT_EQ(second[0], 12345);

  // The final values are the input plus the last layer's, held to [-1, 1].
  LNeuralLayer* last = loaded.last;
  struct Case {
    double input, final, expected;
  } cases[] = {{0, 0, 0}, {0.9, 0.5, 1.0}, {-0.9, -0.5, -1.0}, {0.25, -0.5, -0.25}};
  for (const Case& c : cases) {
    for (uint64_t i = 0; i < last->neuronCount; ++i) {
      LNeuron* neuron = last->neurons[i]->AsNeuron();
      std::fill(neuron->weights, neuron->weights + neuron->weightCount, 0.0);
      neuron->bias = std::atanh(c.final);
    }
    std::fill(loaded.input, loaded.input + loaded.inputCount, c.input);
    ASSERT_EQ(loaded.RunWithProgress(progress), 0);
    for (uint64_t i = 0; i < last->outputCount; i += 997)
      ASSERT_NEAR(last->GetOutput()[i], c.expected, 1e-15) << c.input;
  }
}

TEST(NetworkModels, UnblurNetworkWithoutItsDecoder) {
  CountingProgress progress;
  LUnblurNetwork odd(48, 64);  // not a multiple of 32: the encoder only
  EXPECT_FALSE(odd.HasDecoder());
  EXPECT_EQ(odd.RunWithProgress(progress), 2);
  LUnblurNetwork narrow(64, 32);  // the 64-wide heads do not fit a lateral width of 32
  EXPECT_FALSE(narrow.IsBuilt());
  EXPECT_EQ(narrow.RunWithProgress(progress), 2);
  LUnblurNetwork empty(0, 64);
  EXPECT_EQ(empty.CountLayers(), 0u);
  EXPECT_EQ(empty.RunWithProgress(progress), 2);
  LUnblurNetwork shortened(64, 64);
  shortened.DeleteLastLayers(1);
  EXPECT_EQ(shortened.RunWithProgress(progress), 2);
}

TEST(NetworkMemory, Estimates) {
  EXPECT_EQ(EstimateSuperResolutionMemory(100, 100), 3065048u);
  EXPECT_EQ(EstimateSuperResolutionMemory(1000, 800), 91545048u);
  EXPECT_EQ(EstimateSuperResolutionMemory(0, 0), 1945048u);
  EXPECT_EQ(EstimateConvLayerMemory(9, 32, 32, 32, 3, 1, 1, 1), 94608u);
  EXPECT_EQ(EstimateConvLayerMemory(9, 32, 32, 32, 3, 1, 1, 0), 94608u);
  EXPECT_EQ(EstimateConvLayerMemory(64, 1, 32, 32, 5, 1, 2, 1), 538112u);
  EXPECT_EQ(EstimateConvLayerMemory(64, 64, 32, 32, 3, 1, 1, 1), 820224u);
  EXPECT_EQ(EstimateConvLayerMemory(32, 64, 32, 32, 3, 1, 1, 1), 410112u);
  EXPECT_EQ(EstimatePixelShuffleMemory(9, 32, 32), 73800u);
  // Sizes whose products leave 32 bits are estimated in full, never wrapped to a small figure.
  EXPECT_EQ(EstimateSuperResolutionMemory(50000, 50000), 1945048ull + 112ull * 2500000000ull);
  EXPECT_EQ(EstimateSuperResolutionMemory(INT32_MAX, INT32_MAX), UINT64_MAX);  // beyond 64 bits
  EXPECT_EQ(EstimateSuperResolutionMemory(-1, 10), UINT64_MAX);
  EXPECT_EQ(EstimateConvLayerMemory(1, 1, 2, 2, 5, 1, 0, 1), UINT64_MAX);  // kernel too large
  EXPECT_EQ(EstimateConvLayerMemory(1, 1, 2, 2, 1, 0, 0, 1), UINT64_MAX);  // stride 0
  EXPECT_EQ(EstimateConvLayerMemory(UINT64_MAX, 1, 1 << 20, 1 << 20, 1, 1, 0, 1), UINT64_MAX);
}
