// The layers with weights: 2-D convolutions (ungrouped, grouped, depthwise, dilated depthwise),
// with or without batch normalisation, each followed by an activation, and the dense layer. Each
// neuron computes one output channel; a layer runs its neurons on all cores.
//
// A layer is built only when its shape holds together: the input it reads has exactly the
// element count its parameters give, the kernel fits into the padded input, and the channel and
// group counts agree. Otherwise it has no output and no neurons (IsBuilt is false).
#pragma once

#include <cstdint>

#include "base/system/LActivations.h"
#include "nn/LNeuralLayer.h"

struct LConvKernelJob;

struct LConvShape {
  uint64_t outChannels = 0;
  uint64_t inChannels = 0;
  uint64_t height = 0;
  uint64_t width = 0;
  uint64_t kernel = 0;
  uint64_t stride = 1;
  uint64_t padding = 0;
  uint64_t groups = 1;
  uint64_t dilation = 1;  // depthwise kinds only
};

// (size + 2 * padding - dilation * (kernel - 1) - 1) / stride + 1, or 0 when the kernel does not
// fit into the padded size or a parameter is 0.
uint64_t ConvOutputSize(uint64_t size, uint64_t padding, uint64_t kernel, uint64_t stride,
                        uint64_t dilation);

class LConvolutionNeuron : public LInputNeuron {
 public:
  LConvolutionNeuron(uint64_t weightCount, const double* input, uint64_t inputCount)
      : LInputNeuron(weightCount, input, inputCount) {}

  // The whole output plane: the sums, then FinishOutput.
  void Run() override;
  // What follows the sums over the whole plane: normalisation and activation for the
  // batch-normalised kinds. The plain kinds apply their activation row by row with the sums.
  virtual void FinishOutput() {}
  virtual bool IsNormalised() const { return false; }
  // Puts this neuron into a kernel job at the slot.
  void FillJob(LConvKernelJob& job, int slot) const;

  uint64_t inChannels = 0, inHeight = 0, inWidth = 0;
  uint64_t kernel = 0, stride = 0, padding = 0, groups = 1, groupIndex = 0;
  uint64_t channelIndex = 0;  // depthwise kinds: the channel read
  uint64_t dilation = 1;      // tap spacing
  uint64_t outHeight = 0, outWidth = 0;
  const double* channelInput = nullptr;  // the first channel summed over
  uint64_t channels = 0;                 // channels summed over
  LActivationFunction activation = ActivationIdentity;
};

// What a batch-normalised neuron does to each sum before its activation.
struct LNormalisation {
  double mean, r, scale, shift;
  bool raw;  // the sums stay as they are, not activated either
  double Apply(double v) const { return ((v - mean) * r) * scale + shift; }
};

// A convolution neuron with batch normalisation; saves its statistics and parameters as chunks
// 1101 to 1104 after its bias and weights.
class LBatchNormConvNeuron : public LConvolutionNeuron {
 public:
  using LConvolutionNeuron::LConvolutionNeuron;

  void FinishOutput() override;
  bool IsNormalised() const override { return true; }
  // The normalisation of a plane whose sums of values and of squared values (each added up in
  // order from 0; both 0 without batch statistics) are given, running statistics updated.
  LNormalisation TakeStatistics(double sum, double squares);
  void Save(LChunkWriter& writer) override;
  bool ShareParameters(const LNeuron& owner) override;

  double runningMean = 0;
  double runningVariance = 1;
  double scale = 1;  // gamma
  double shift = 0;  // beta
  double momentum = 0;
  bool batchStatistics = false;
  // The depthwise kinds' normalisation: biased statistics that replace the stored ones.
  bool depthwiseNormalisation = false;

 protected:
  void LoadParameter(LChunkReader& reader, const LChunkHeader& chunk) override;
};

class LDenseNeuron : public LInputNeuron {
 public:
  using LInputNeuron::LInputNeuron;
  // The dot product of weights and input, then the bias.
  void Run() override;
};

enum LConvForm {
  kConvPlain,      // groups rule: k, s non-zero; with g >= 2 both channel counts multiples of g
  kConvBatchNorm,  // k, s non-zero, one group, normalised over each plane
  kConvDepthwise,  // k, s, d non-zero, d < 2 for k = 1, outputs = inputs; d only sizes
  kConvDilatedDepthwise,  // the same with a 3 x 3 kernel whose taps lie d apart
};

// The common part of the convolution layer kinds.
class LConvolutionLayer : public LNeuralSingleInputLayer {
 public:
  // The neurons in blocks that share their input channels, over bands of rows, on all cores;
  // then the normalisation of each plane.
  void Run() override;

  LConvShape shape;
  uint64_t outHeight = 0;
  uint64_t outWidth = 0;

 protected:
  explicit LConvolutionLayer(LNeuralLayer* previous) : LNeuralSingleInputLayer(previous) {}
  LConvolutionLayer(const double* input, uint64_t inputCount)
      : LNeuralSingleInputLayer(input, inputCount) {}

  // The momentum and the batch-statistics flag matter to the normalised forms only; the
  // depthwise forms always end in ReLU6.
  void Build(const LConvShape& shape, LConvForm form, LActivationFunction activation,
             double momentum, bool batchStatistics);

 private:
  // Neurons sharing their channels (a group, or one depthwise channel) run as blocks of up to
  // LConvKernelJob::kMaxNeurons.
  uint64_t neuronsPerSet_ = 0;
  bool normalised_ = false;

  bool Begin(const LConvShape& shape, uint64_t weightCount, uint64_t tapDilation,
             uint64_t sizeDilation);
  void BuildPlain(const LConvShape& shape, LActivationFunction activation);
  void BuildBatchNorm(const LConvShape& shape, LActivationFunction activation, double momentum,
                      bool batchStatistics);
  void BuildDepthwise(const LConvShape& shape, double momentum, bool batchStatistics, bool dilated);
};

// A convolution layer of one form and activation, built from the previous layer or from a raw
// buffer of inputCount values.
template <LConvForm Form, LActivationFunction Activation>
class LConvLayerOf : public LConvolutionLayer {
 public:
  LConvLayerOf(LNeuralLayer* previous, const LConvShape& shape, double momentum = 0,
               bool batchStatistics = false)
      : LConvolutionLayer(previous) {
    Build(shape, Form, Activation, momentum, batchStatistics);
  }
  LConvLayerOf(const double* input, uint64_t inputCount, const LConvShape& shape,
               double momentum = 0, bool batchStatistics = false)
      : LConvolutionLayer(input, inputCount) {
    Build(shape, Form, Activation, momentum, batchStatistics);
  }
};

class LConvLayer : public LConvLayerOf<kConvPlain, ActivationIdentity> {
 public:
  using LConvLayerOf::LConvLayerOf;
};
class LConvReLULayer : public LConvLayerOf<kConvPlain, ActivationReLU> {
 public:
  using LConvLayerOf::LConvLayerOf;
};
class LConvReLU6Layer : public LConvLayerOf<kConvPlain, ActivationReLU6> {
 public:
  using LConvLayerOf::LConvLayerOf;
};
class LConvTanhLayer : public LConvLayerOf<kConvPlain, ActivationTanh> {
 public:
  using LConvLayerOf::LConvLayerOf;
};
// The batch-normalised kinds take (momentum, batch-statistics flag) after the shape.
class LConvBNLayer : public LConvLayerOf<kConvBatchNorm, ActivationIdentity> {
 public:
  using LConvLayerOf::LConvLayerOf;
};
class LConvBNReLU6Layer : public LConvLayerOf<kConvBatchNorm, ActivationReLU6> {
 public:
  using LConvLayerOf::LConvLayerOf;
};
class LConvBNReLULayer : public LConvLayerOf<kConvBatchNorm, ActivationReLU> {
 public:
  using LConvLayerOf::LConvLayerOf;
};
class LDepthwiseConvBNReLU6Layer : public LConvLayerOf<kConvDepthwise, ActivationReLU6> {
 public:
  using LConvLayerOf::LConvLayerOf;
};
class LDilatedDepthwiseConvBNReLU6Layer
    : public LConvLayerOf<kConvDilatedDepthwise, ActivationReLU6> {
 public:
  using LConvLayerOf::LConvLayerOf;
};

// A fully connected layer: output i is the dot product of neuron i's weights with the whole
// input, plus its bias.
class LDenseLayer : public LNeuralSingleInputLayer {
 public:
  LDenseLayer(LNeuralLayer* previous, uint64_t outputs);
  LDenseLayer(const double* input, uint64_t inputCount, uint64_t outputs);
  void Run() override;

 private:
  void Build(uint64_t outputs);
};
