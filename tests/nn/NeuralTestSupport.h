// Reference loops and fixtures for the network tests. The references follow the arithmetic
// literally, one output value at a time, so that a layer's result can be compared bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/system/LActivations.h"
#include "base/threads/LProgressHandler.h"
#include "nn/ConvolutionLayers.h"
#include "nn/LNeuralNetwork.h"
#include "nn/NetworkModels.h"
#include "nn/ShapeLayers.h"

namespace nntest {

// A small deterministic generator, so fixtures do not depend on the process-wide rand().
class Values {
 public:
  explicit Values(uint64_t seed) : state_(seed * 2654435761u + 1) {}
  // Uniform in [-1, 1), with a few exact zeros and negatives mixed in.
  double Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return double(int64_t(state_ >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 52);
  }
  std::vector<double> Fill(uint64_t count) {
    std::vector<double> out(count);
    for (double& v : out) v = Next();
    return out;
  }

 private:
  uint64_t state_;
};

// The value a float parameter takes after a round trip through a file.
inline double AsFloat(double v) { return double(float(v)); }

using ConvCase = LConvShape;

// out(o, i, j) = (sum over the neuron's channels, kernel rows and columns inside the input of
// w * in) + bias, channel by channel, row by row, column by column.
inline std::vector<double> ReferenceConvolution(const ConvCase& c, const std::vector<double>& in,
                                                const std::vector<std::vector<double>>& weights,
                                                const std::vector<double>& biases, bool depthwise) {
  const int64_t H = int64_t(c.height), W = int64_t(c.width), k = int64_t(c.kernel);
  const int64_t s = int64_t(c.stride), p = int64_t(c.padding), d = int64_t(c.dilation);
  const int64_t outH = (H + 2 * p - d * (k - 1) - 1) / s + 1;
  const int64_t outW = (W + 2 * p - d * (k - 1) - 1) / s + 1;
  std::vector<double> out(c.outChannels * uint64_t(outH * outW));
  const uint64_t g = c.groups < 2 ? 1 : c.groups;
  for (uint64_t o = 0; o < c.outChannels; ++o) {
    uint64_t firstChannel = 0, channels = c.inChannels;
    if (depthwise) {
      firstChannel = o;
      channels = 1;
    } else if (g >= 2) {
      channels = c.inChannels / g;
      firstChannel = o / (c.outChannels / g) * channels;
    }
    for (int64_t i = 0; i < outH; ++i) {
      for (int64_t j = 0; j < outW; ++j) {
        const int64_t top = i * s - p, left = j * s - p;
        double sum = 0;
        for (uint64_t ch = 0; ch < channels; ++ch) {
          for (int64_t ky = 0; ky < k; ++ky) {
            const int64_t y = top + ky * d;
            if (y < 0 || y >= H) continue;
            for (int64_t kx = 0; kx < k; ++kx) {
              const int64_t x = left + kx * d;
              if (x < 0 || x >= W) continue;
              sum += weights[o][(ch * k + ky) * k + kx] * in[((firstChannel + ch) * H + y) * W + x];
            }
          }
        }
        out[o * outH * outW + i * outW + j] = sum + biases[o];
      }
    }
  }
  return out;
}

// Gives every neuron of a convolution or dense layer the weights and bias from the generator.
inline void FillLayer(LNeuralLayer& layer, Values& values,
                      std::vector<std::vector<double>>* weights, std::vector<double>* biases) {
  for (uint64_t i = 0; i < layer.neuronCount; ++i) {
    LNeuron* neuron = layer.neurons[i]->AsNeuron();
    for (uint64_t w = 0; w < neuron->weightCount; ++w) neuron->weights[w] = values.Next();
    neuron->bias = AsFloat(values.Next());
    if (weights) weights->emplace_back(neuron->weights, neuron->weights + neuron->weightCount);
    if (biases) biases->push_back(neuron->bias);
  }
}

// Every kind of layer in one small chain. The 12 x 12 convolution is wide enough for its
// interior columns to take more than one chunk of the register loop.
inline std::unique_ptr<LNeuralNetwork> MixedNetwork() {
  auto network = std::make_unique<LNeuralNetwork>();
  network->SetInputSize(2 * 6 * 6);
  AppendNeuralLayer<LConvReLULayer>(*network, LConvShape{4, 2, 6, 6, 3, 1, 1});
  AppendNeuralLayer<LConvBNReLU6Layer>(*network, LConvShape{8, 4, 6, 6, 3, 1, 1}, 0.5, false);
  AppendNeuralLayer<LDepthwiseConvBNReLU6Layer>(*network, LConvShape{8, 8, 6, 6, 3, 1, 1}, 1.0,
                                                true);
  AddInvertedResidualLayer(*network, 8, 8, 1, 1, 6, 6, 2, 1.0, true, false);
  AppendNeuralLayer<LConvTanhLayer>(*network, LConvShape{4, 8, 6, 6, 1});
  AppendNeuralLayer<LPixelShuffleLayer>(*network, 4u, 6u, 6u, 2u);
  AppendNeuralLayer<LConvReLULayer>(*network, LConvShape{2, 1, 12, 12, 3, 1, 1});
  AppendNeuralLayer<LUpsampleLayer>(*network, 2u, 12u, 12u, 13u, 13u);
  AppendNeuralLayer<LDenseLayer>(*network, 5u);
  return network;
}

// Parameters that survive a file exactly: weights are kept as doubles, the rest as floats.
inline void Randomise(LNeuralLayer* layer, Values& values) {
  if (auto* block = dynamic_cast<LInvertedResidualLayer*>(layer)) {
    for (LNeuralLayer* sub : {static_cast<LNeuralLayer*>(block->expansionLayer),
                              static_cast<LNeuralLayer*>(block->depthwiseLayer),
                              static_cast<LNeuralLayer*>(block->projectionLayer)})
      if (sub) Randomise(sub, values);
    return;
  }
  for (uint64_t i = 0; i < layer->neuronCount; ++i) {
    LNeuron* neuron = layer->neurons[i]->AsNeuron();
    if (!neuron) continue;
    for (uint64_t w = 0; w < neuron->weightCount; ++w) neuron->weights[w] = values.Next();
    neuron->bias = AsFloat(values.Next());
    if (auto* bn = dynamic_cast<LBatchNormConvNeuron*>(neuron)) {
      bn->runningMean = AsFloat(values.Next() / 4);
      bn->runningVariance = AsFloat(1 + values.Next() / 2);
      bn->scale = AsFloat(1 + values.Next() / 2);
      bn->shift = AsFloat(values.Next());
    }
  }
}

inline void Randomise(LNeuralNetwork& network, uint64_t seed) {
  Values values(seed);
  for (LNeuralLayer* layer = network.first; layer; layer = layer->next) Randomise(layer, values);
}

inline bool SameBits(const double* a, const double* b, uint64_t count) {
  return count == 0 || memcmp(a, b, count * sizeof(double)) == 0;
}

// ---- Files written byte by byte, independently of the writer ----------------------------------

inline std::string Le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
  return out;
}

inline std::string Chunk(uint16_t tag, uint16_t type, const std::string& payload) {
  return Le(tag, 2) + Le(type, 2) + Le(payload.size(), 8) + payload;
}

inline std::string FloatChunk(uint16_t tag, float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return Chunk(tag, 4, Le(bits, 4));
}

inline std::string Doubles(const std::vector<double>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 8);
}

inline std::string Neuron(float bias, const std::vector<double>& weights) {
  return Chunk(2001, 0, FloatChunk(1007, bias) + Chunk(1006, 7, Doubles(weights)));
}

inline std::string NetworkFile(const std::string& rootPayload, uint32_t kind = 45,
                               uint16_t version = 1, uint16_t subversion = 1, bool trailer = true) {
  return "lsdf" + Le(version, 2) + Le(kind, 4) + Le(subversion, 2) + Chunk(0, 0, rootPayload) +
         (trailer ? std::string("lsdf") : std::string());
}

// A convolution's layer chunk (tag 2000, or 2002 for an input skip): out neurons of in x k x k
// weights each, [channel][row][column], and a bias, from the generator scaled by scale.
struct ConvChunkValues {
  std::vector<std::vector<double>> weights;
  std::vector<double> biases;
};
inline std::string ConvChunk(uint16_t tag, int in, int out, int k, Values& values, double scale,
                             ConvChunkValues* kept = nullptr) {
  std::string neurons;
  for (int o = 0; o < out; ++o) {
    std::vector<double> weights(size_t(in) * size_t(k) * size_t(k));
    for (double& w : weights) w = values.Next() * scale;
    const float bias = float(values.Next() * scale);
    neurons += Neuron(bias, weights);
    if (kept) {
      kept->weights.push_back(weights);
      kept->biases.push_back(bias);
    }
  }
  return Chunk(tag, 0, neurons);
}

// Records progress and cancels after a given number of cancellation checks.
class CountingProgress : public LDefaultProgressHandler {
 public:
  explicit CountingProgress(int cancelAfter = -1) : cancelAfter(cancelAfter) {}
  bool IsCancelled() override { return cancelAfter >= 0 && ++checks > cancelAfter; }
  void SetProgress(double fraction) override { reports.push_back(fraction); }
  void SetStatusText(const char* text, int) override { status = text; }

  int cancelAfter;
  int checks = 0;
  std::vector<double> reports;
  std::string status;
};

}  // namespace nntest
