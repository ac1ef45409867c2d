// Networks as containers of layers, and their files: the byte layout, what the reader tolerates,
// and damaged files, which must fail cleanly whatever their lengths claim.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LFile.h"
#include "base/files/LFileSystem.h"
#include "base/threads/LMemory.h"
#include "nn/LChunkFile.h"
#include "nn/NetworkModels.h"
#include "tests/nn/NeuralTestSupport.h"
#include "tests/support/TestSupport.h"

using nntest::AsFloat;
using nntest::Chunk;
using nntest::CountingProgress;
using nntest::Doubles;
using nntest::FloatChunk;
using nntest::Le;
using nntest::MixedNetwork;
using nntest::NetworkFile;
using nntest::Neuron;
using nntest::Randomise;
using nntest::SameBits;
using nntest::Values;

namespace {

// One LConvLayer with one neuron of 2 weights per layer (input 2 values, 1 x 1).
std::unique_ptr<LNeuralNetwork> TinyNetwork(int layers) {
  auto network = std::make_unique<LNeuralNetwork>();
  network->SetInputSize(2);
  AppendNeuralLayer<LConvLayer>(*network, LConvShape{1, 2, 1, 1, 1});
  for (int i = 1; i < layers; ++i)
    AppendNeuralLayer<LConvLayer>(*network, LConvShape{1, 1, 1, 1, 1});
  return network;
}

LNeuron* NeuronOf(LNeuralLayer* layer, uint64_t i = 0) { return layer->neurons[i]->AsNeuron(); }

std::vector<double> RunOn(LNeuralNetwork& network, uint64_t seed) {
  Values values(seed);
  LNeuralVector vector(network.inputCount);
  for (uint64_t i = 0; i < vector.count; ++i) vector.Set(i, values.Next());
  network.Forward(vector);
  const double* out = network.last->GetOutput();
  return std::vector<double>(out, out + network.last->outputCount);
}

int LoadBytes(LNeuralNetwork& network, const qvtest::TempDir& dir, const std::string& bytes) {
  const std::string path = dir.file("net.nn");
  EXPECT_TRUE(qvtest::WriteFile(path, bytes));
  CountingProgress progress;
  return network.Load(progress, path.c_str());
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.' || strncmp(entry->d_name, ".qvnet-", 7) == 0)
        names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace

TEST(NeuralNetwork, ArraysVectorsAndAnEmptyNetwork) {
  // Exactly 1,000,000 bytes is never refused; 125,001 values are refused when half of the
  // available memory is below 1,000,008 bytes; a byte count that overflows is refused.
  EXPECT_TRUE(IsCheckedAllocationAllowed(125000 * 8, 0));
  EXPECT_FALSE(IsCheckedAllocationAllowed(125001 * 8, 2 * 1000007));
  EXPECT_TRUE(IsCheckedAllocationAllowed(125001 * 8, 2 * 1000008));
  std::unique_ptr<double[], LNeuralArrayDeleter> exact(AllocateNeuralArray(125000));
  EXPECT_NE(exact, nullptr);
  EXPECT_EQ(AllocateNeuralArray(UINT64_MAX / 4), nullptr);
  EXPECT_EQ(NeuralProduct(uint64_t(1) << 40, uint64_t(1) << 30), UINT64_MAX);

  LNeuralVector vector(3);
  ASSERT_TRUE(vector.valid);
  vector.Set(3, 5);  // index = count: nothing
  vector.Set(1, 2);
  EXPECT_EQ(vector.data[0], 0);
  EXPECT_EQ(vector.data[1], 2);
  LNeuralVector refused(UINT64_MAX / 2);
  EXPECT_FALSE(refused.valid);
  EXPECT_EQ(refused.count, 0u);
  refused.Set(0, 1);

  LNeuralNetwork network;
  EXPECT_NE(network.input, nullptr);
  EXPECT_EQ(network.inputCount, 0u);
  EXPECT_EQ(network.GetOutputValue(0), 0);
  LNeuralVector empty(0);
  EXPECT_EQ(network.Forward(empty), 0);
  CountingProgress progress;
  EXPECT_EQ(network.RunWithProgress(progress, empty), 0);
  EXPECT_TRUE(progress.reports.empty());

  // SetInputSize removes every layer; a vector of another size leaves the input alone.
  network.SetInputSize(2);
  AppendNeuralLayer<LConvLayer>(network, LConvShape{1, 2, 1, 1, 1});
  AppendNeuralLayer<LConvLayer>(network, LConvShape{1, 1, 1, 1, 1});
  EXPECT_EQ(network.CountLayers(), 2u);
  network.SetInputSize(3);
  EXPECT_EQ(network.first, nullptr);
  EXPECT_EQ(network.last, nullptr);
  LNeuralVector three(3);
  three.Set(0, 1.5);
  network.SetInput(three);
  LNeuralVector two(2);
  two.Set(1, 2);
  network.SetInput(two);
  EXPECT_EQ(network.input[0], 1.5);
  EXPECT_EQ(network.input[1], 0);
  // An input buffer that cannot be had leaves a network with no input.
  network.SetInputSize(UINT64_MAX / 4);
  EXPECT_EQ(network.inputCount, 0u);
  network.SetInput(three);
}

TEST(NeuralNetwork, WeightsBiasesForwardAndProgress) {
  // SetWeights over neurons of 3 and 2 weights takes 5 values and zeroes both biases.
  struct TwoNeurons : LNeuralLayer {
    TwoNeurons() {
      AllocateOutput(2, 2);
      AddNode(new LDenseNeuron(3, nullptr, 0));
      AddNode(new LDenseNeuron(2, nullptr, 0));
    }
  } layer;
  NeuronOf(&layer, 0)->bias = NeuronOf(&layer, 1)->bias = 9;
  const double values[] = {-1, 1, 2, 3, 4, 5, 6};
  uint64_t index = 1;
  layer.SetWeights(values, 7, index);
  EXPECT_EQ(index, 6u);
  EXPECT_EQ(NeuronOf(&layer, 0)->weights[2], 3);
  EXPECT_EQ(NeuronOf(&layer, 1)->weights[0], 4);
  EXPECT_EQ(NeuronOf(&layer, 0)->bias, 0);
  EXPECT_EQ(NeuronOf(&layer, 1)->bias, 0);
  index = 3;
  layer.SetWeights(values, 6, index);  // the first neuron fits, the second does not
  EXPECT_EQ(index, 6u);
  EXPECT_EQ(NeuronOf(&layer, 0)->weights[0], 3);
  EXPECT_EQ(NeuronOf(&layer, 1)->weights[0], 4);
  layer.SetBiases(values, 2);
  EXPECT_EQ(NeuronOf(&layer, 1)->bias, 1);

  // Forward returns the first output; GetOutputValue reads the rest and 0 past the end.
  auto network = TinyNetwork(3);
  for (LNeuralLayer* l = network->first; l; l = l->next) {
    NeuronOf(l)->weights[0] = 2;
    NeuronOf(l)->bias = 1;
  }
  NeuronOf(network->first)->weights[1] = 10;
  LNeuralVector vector(2);
  vector.Set(0, 1);
  vector.Set(1, 0.5);
  EXPECT_EQ(network->Forward(vector), ((2 + 5 + 1) * 2 + 1) * 2 + 1);
  EXPECT_EQ(network->GetOutputValue(1), 0);

  // Progress after each layer; a cancellation after the first stops the run there.
  CountingProgress progress;
  EXPECT_EQ(network->RunWithProgress(progress, vector), 0);
  EXPECT_EQ(progress.reports, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
  network->LayerAt(1)->output[0] = -5;
  network->LayerAt(2)->output[0] = -5;
  CountingProgress cancelling(0);
  EXPECT_EQ(network->RunWithProgress(cancelling, vector), 1);
  EXPECT_EQ(network->LayerAt(1)->output[0], -5);
  EXPECT_TRUE(cancelling.reports.empty());
}

TEST(NetworkFile, WorkedExampleBytes) {
  qvtest::TempDir dir;
  auto network = TinyNetwork(1);
  NeuronOf(network->first)->bias = 0.25;
  NeuronOf(network->first)->weights[0] = 1.5;
  NeuronOf(network->first)->weights[1] = -2;
  CountingProgress progress;
  const std::string path = dir.file("one.nn");
  ASSERT_EQ(network->Save(progress, path.c_str()), 0);
  EXPECT_EQ(progress.status, "Saving network to SDF file");
  const std::string expected = NetworkFile(Chunk(2000, 0, Neuron(0.25f, {1.5, -2})));
  const std::string bytes = qvtest::ReadFile(path);
  qvtest::SaveFuzzSeed("network_file", "one-layer.nn", bytes);
  ASSERT_EQ(bytes.size(), 96u);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.substr(12, 12), Le(0, 2) + Le(0, 2) + Le(68, 8));
  EXPECT_EQ(bytes.substr(24, 4), std::string("\xD0\x07\x00\x00", 4));
  EXPECT_EQ(bytes.substr(36, 4), std::string("\xD1\x07\x00\x00", 4));
  EXPECT_EQ(bytes.substr(48, 12), std::string("\xEF\x03\x04\x00", 4) + Le(4, 8));
  EXPECT_EQ(bytes.substr(64, 12), std::string("\xEE\x03\x07\x00", 4) + Le(16, 8));
  EXPECT_EQ(bytes.substr(92), "lsdf");

  auto other = TinyNetwork(1);
  EXPECT_EQ(other->Load(progress, path.c_str()), 0);
  EXPECT_EQ(progress.status, "Loading network from SDF file");
  EXPECT_EQ(NeuronOf(other->first)->bias, 0.25);
  EXPECT_EQ(NeuronOf(other->first)->weights[1], -2);
}

TEST(NetworkFile, SaveLoadRunIsBitExact) {
  qvtest::TempDir dir;
  auto network = MixedNetwork();
  ASSERT_TRUE(network->IsBuilt());
  Randomise(*network, 5);
  const std::vector<double> before = RunOn(*network, 77);
  CountingProgress progress;
  const std::string path = dir.file("mixed.nn");
  ASSERT_EQ(network->Save(progress, path.c_str()), 0);
  qvtest::SaveFuzzSeed("network_file", "mixed.nn", qvtest::ReadFile(path));

  auto loaded = MixedNetwork();
  Randomise(*loaded, 6);
  ASSERT_EQ(loaded->Load(progress, path.c_str()), 0);
  const std::vector<double> after = RunOn(*loaded, 77);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(SameBits(after.data(), before.data(), before.size()));
  EXPECT_NE(before, std::vector<double>(before.size(), 0.0));

  // Saving what was loaded writes the same bytes, also at a path of over 1,000 bytes.
  std::string deep = qvtest::LongPath(dir.path(), 1000);
  ASSERT_TRUE(CreateFolderRecursive(deep.c_str()));
  const std::string again = deep + "/again.nn";
  ASSERT_EQ(loaded->Save(progress, again.c_str()), 0);
  EXPECT_EQ(qvtest::ReadFile(again), qvtest::ReadFile(path));
  ASSERT_EQ(loaded->Load(progress, again.c_str()), 0);
  EXPECT_EQ(FolderEntries(dir.path()).size(), 2u);  // no temporary left behind
  EXPECT_EQ(FolderEntries(deep).size(), 1u);
}

TEST(NetworkFile, WhatTheReaderTolerates) {
  qvtest::TempDir dir;
  const std::string layer = Chunk(2000, 0, Neuron(0.5f, {3, 4}));
  struct Case {
    const char* name;
    std::string bytes;
    int layers;
    int result;
    double weight0, weight1, bias;  // of the first layer, after the load
  } cases[] = {
      {"complete", NetworkFile(layer), 1, 0, 3, 4, 0.5},
      {"no trailer", NetworkFile(layer, 45, 1, 1, false), 1, 0, 3, 4, 0.5},
      {"unknown chunk first", NetworkFile(Chunk(5, 0, "abc") + layer), 1, 0, 3, 4, 0.5},
      {"subversion 7", NetworkFile(layer, 45, 1, 7), 1, 0, 3, 4, 0.5},
      {"kind 44", NetworkFile(layer, 44), 1, 2, 1, 1, 0},
      {"version 2", NetworkFile(layer, 45, 2), 1, 2, 1, 1, 0},
      {"one layer too many", NetworkFile(layer + layer), 1, 2, 3, 4, 0.5},
      {"fewer layers", NetworkFile(layer), 2, 0, 3, 4, 0.5},
      {"short weights", NetworkFile(Chunk(2000, 0, Neuron(0.5f, {3}))), 1, 0, 3, 1, 0.5},
      {"long weights", NetworkFile(Chunk(2000, 0, Neuron(0.5f, {3, 4, 5}))), 1, 0, 3, 4, 0.5},
      {"odd weight bytes",
       NetworkFile(Chunk(
           2000, 0, Chunk(2001, 0, Chunk(1006, 7, Doubles({3}) + "xyz") + FloatChunk(1007, 0.5f)))),
       1, 0, 3, 1, 0.5},
      {"extra chunks everywhere",
       NetworkFile(Chunk(2000, 0,
                         Chunk(9, 4, "zz") +
                             Chunk(2001, 0,
                                   Chunk(77, 0, "") + FloatChunk(1101, 2) + FloatChunk(1007, 0.5f) +
                                       Chunk(1006, 7, Doubles({3, 4}))))),
       1, 0, 3, 4, 0.5},
      {"two neuron chunks for one neuron",
       NetworkFile(Chunk(2000, 0, Neuron(0.5f, {3, 4}) + Neuron(0.5f, {3, 4}))), 1, 2, 3, 4, 0.5},
      {"bias of 8 bytes", NetworkFile(Chunk(2000, 0, Chunk(2001, 0, Chunk(1007, 4, "12345678")))),
       1, 2, 1, 1, 0},
      {"root tagged 1", "lsdf" + Le(1, 2) + Le(45, 4) + Le(1, 2) + Chunk(1, 0, layer), 1, 2, 1, 1,
       0},
      {"root of type 7", "lsdf" + Le(1, 2) + Le(45, 4) + Le(1, 2) + Chunk(0, 7, layer), 1, 2, 1, 1,
       0},
      {"empty file", "", 1, 2, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto network = TinyNetwork(c.layers);
    for (LNeuralLayer* l = network->first; l; l = l->next) {
      NeuronOf(l)->weights[0] = NeuronOf(l)->weights[1 % NeuronOf(l)->weightCount] = 1;
    }
    EXPECT_EQ(LoadBytes(*network, dir, c.bytes), c.result);
    LNeuron* neuron = NeuronOf(network->first);
    EXPECT_EQ(neuron->weights[0], c.weight0);
    EXPECT_EQ(neuron->weights[1], c.weight1);
    EXPECT_EQ(neuron->bias, c.bias);
    if (c.layers == 2) {
      EXPECT_EQ(NeuronOf(network->last)->weights[0], 1);  // kept
    }
  }

  // LoadLayers stops after the last layer, so one chunk too many does not matter there.
  const std::string path = dir.file("two.nn");
  ASSERT_TRUE(qvtest::WriteFile(path, NetworkFile(layer + layer)));
  LFile file(OpenFileForReading(path.c_str(), 0));
  auto buffered = std::make_unique<LBufferedFileReader>(file.fd);
  LChunkReader reader(*buffered);
  ASSERT_TRUE(reader.Open(kNetworkFileKind));
  auto network = TinyNetwork(1);
  CountingProgress progress;
  EXPECT_EQ(network->LoadLayers(progress, reader, reader.Root()), 0);
  EXPECT_EQ(NeuronOf(network->first)->weights[1], 4);
  LNeuralNetwork empty;
  EXPECT_EQ(empty.LoadLayers(progress, reader, reader.Root()), 2);
  // A cancellation is seen before the first chunk.
  CountingProgress cancelling(0);
  EXPECT_EQ(TinyNetwork(1)->Load(cancelling, path.c_str()), 1);
}

TEST(NetworkFile, DamagedFilesFailCleanly) {
  qvtest::TempDir dir;
  auto network = MixedNetwork();
  Randomise(*network, 3);
  CountingProgress progress;
  const std::string path = dir.file("good.nn");
  ASSERT_EQ(network->Save(progress, path.c_str()), 0);
  const std::string good = qvtest::ReadFile(path);
  ASSERT_GT(good.size(), 1000u);
  auto target = MixedNetwork();

  // Every cut before the trailer is a failure; a missing trailer is not.
  for (uint64_t length = 0; length < good.size(); length += length < 400 ? 1 : 37) {
    const int expected = length >= good.size() - 4 ? 0 : 2;
    ASSERT_EQ(LoadBytes(*target, dir, good.substr(0, length)), expected) << length;
  }
  EXPECT_EQ(LoadBytes(*target, dir, good.substr(0, good.size() - 4)), 0);

  // Lengths claiming the largest sizes, wherever a header may be.
  for (uint64_t at = 12; at + 8 <= 600; ++at) {
    std::string bytes = good;
    memset(&bytes[at], 0xFF, 8);
    const int result = LoadBytes(*target, dir, bytes);
    ASSERT_TRUE(result == 0 || result == 2) << at;
  }
  // A child longer than its parent, and a root longer than the file.
  std::string bytes = good;
  bytes.replace(16, 8, Le(good.size(), 8));
  EXPECT_EQ(LoadBytes(*target, dir, bytes), 2);
  bytes = NetworkFile(Chunk(2000, 0, Neuron(1, {1, 2})));
  bytes.replace(28, 8, Le(1000, 8));  // the layer chunk's length
  auto tiny = TinyNetwork(1);
  EXPECT_EQ(LoadBytes(*tiny, dir, bytes), 2);

  // Random damage: any answer but a crash, a hang or an out-of-bounds access.
  Values values(99);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = good;
    const int changes = 1 + round % 4;
    for (int i = 0; i < changes; ++i) {
      const uint64_t at =
          uint64_t((values.Next() + 1) / 2 * double(damaged.size())) % damaged.size();
      damaged[at] = char(int((values.Next() + 1) * 128));
    }
    const int result = LoadBytes(*target, dir, damaged);
    ASSERT_TRUE(result == 0 || result == 2) << round;
  }
  // The reader's position after damage is of no further use: a load of the good file works.
  EXPECT_EQ(LoadBytes(*target, dir, good), 0);
}

TEST(NetworkFile, FailedAndCancelledSaves) {
  qvtest::TempDir dir;
  auto network = MixedNetwork();
  Randomise(*network, 4);
  const std::string path = dir.file("kept.nn");
  CountingProgress progress;
  ASSERT_EQ(network->Save(progress, path.c_str()), 0);
  const std::string before = qvtest::ReadFile(path);

  // A cancelled save leaves the earlier file as it was and nothing beside it.
  Randomise(*network, 8);
  CountingProgress cancelling(2);
  EXPECT_EQ(network->Save(cancelling, path.c_str()), 1);
  EXPECT_EQ(qvtest::ReadFile(path), before);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"kept.nn"});

  // A folder that does not exist, an empty path, and a file that cannot be read.
  EXPECT_EQ(network->Save(progress, dir.file("missing/x.nn").c_str()), 2);
  EXPECT_EQ(network->Save(progress, ""), 2);
  EXPECT_EQ(network->Load(progress, dir.file("absent.nn").c_str()), 2);
  EXPECT_EQ(network->Load(progress, dir.path().c_str()), 2);  // a folder
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"kept.nn"});
}
