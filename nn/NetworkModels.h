// The built-in network structures: the appending helpers, the inverted-residual block, the
// MobileNetV2 encoder and the unblur network (that encoder under a feature-pyramid decoder). The
// structures fix the layer list; the weights come from a network file whose layer chunks follow
// that list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nn/ConvolutionLayers.h"
#include "nn/FloatConvLayers.h"
#include "nn/LNeuralNetwork.h"
#include "nn/ShapeLayers.h"

class LProgressHandler;

// Each appends one layer by the appending rule of LNeuralNetwork.h and returns it.
LNeuralLayer* AddConvLayer(LNeuralNetwork& network, uint64_t outChannels, uint64_t inChannels,
                           uint64_t height, uint64_t width, uint64_t kernel, uint64_t stride,
                           uint64_t padding, uint64_t groups);
LNeuralLayer* AddConvReLULayer(LNeuralNetwork& network, uint64_t outChannels, uint64_t inChannels,
                               uint64_t height, uint64_t width, uint64_t kernel, uint64_t stride,
                               uint64_t padding, uint64_t groups);
LNeuralLayer* AddConvReLU6Layer(LNeuralNetwork& network, uint64_t outChannels, uint64_t inChannels,
                                uint64_t height, uint64_t width, uint64_t kernel, uint64_t stride,
                                uint64_t padding, uint64_t groups);
LNeuralLayer* AddConvBNReLU6Layer(LNeuralNetwork& network, uint64_t outChannels,
                                  uint64_t inChannels, uint64_t height, uint64_t width,
                                  uint64_t kernel, uint64_t stride, uint64_t padding,
                                  double momentum, bool batchStatistics);
LNeuralLayer* AddDenseLayer(LNeuralNetwork& network, uint64_t outputs);
LNeuralLayer* AddPixelShuffleLayer(LNeuralNetwork& network, uint64_t channels, uint64_t height,
                                   uint64_t width, uint64_t factor);
LNeuralLayer* AddInvertedResidualLayer(LNeuralNetwork& network, uint64_t outChannels,
                                       uint64_t inChannels, uint64_t stride, uint64_t dilation,
                                       uint64_t height, uint64_t width, uint64_t expansion,
                                       double momentum, bool batchStatistics, bool padded);

// An inverted-residual block: an optional 1 x 1 expansion to t * C_in channels, a 3 x 3
// depthwise convolution, a 1 x 1 projection to C_out, all batch-normalised, and the block's
// input added to its output when stride is 1 and C_in = C_out. It has no neurons of its own;
// its output is the projection's. The unpadded form pads the expansion by d so that the
// depthwise layer needs no padding; the padded form pads the depthwise layer by d instead.
class LInvertedResidualLayer : public LNeuralSingleInputLayer {
 public:
  LInvertedResidualLayer(LNeuralLayer* previous, uint64_t outChannels, uint64_t inChannels,
                         uint64_t stride, uint64_t dilation, uint64_t height, uint64_t width,
                         uint64_t expansion, double momentum, bool batchStatistics, bool padded);
  // The raw-buffer form always builds the unpadded block.
  LInvertedResidualLayer(const double* input, uint64_t inputCount, uint64_t outChannels,
                         uint64_t inChannels, uint64_t stride, uint64_t dilation, uint64_t height,
                         uint64_t width, uint64_t expansion, double momentum, bool batchStatistics);
  ~LInvertedResidualLayer() override;

  void Run() override;
  // The sub-layers of a built block in order, each reading the one before: 2 or 3 (0 unbuilt).
  int SubLayers(LConvolutionLayer* layers[3]) const;
  // What Run does after the sub-layers: the block's input added to its output when residual.
  void AddResidual();
  double* GetOutput() override;
  // A 3000 chunk per sub-layer, in order.
  void Save(LChunkWriter& writer) override;
  // The first 3000 chunk to the expansion (or the depthwise layer without one), the next to the
  // depthwise layer, every further one to the projection.
  int Load(LChunkReader& reader, const LChunkHeader& chunk) override;
  bool IsBuilt() const override;
  void InitWeights() override;

  double momentum = 0;
  bool batchStatistics = false;
  bool padded = false;
  bool residual = false;
  uint64_t stride = 0;
  uint64_t outHeight = 0, outWidth = 0;
  LConvolutionLayer* expansionLayer = nullptr;  // absent for t = 1
  LConvolutionLayer* depthwiseLayer = nullptr;
  LConvolutionLayer* projectionLayer = nullptr;

 private:
  void Build(uint64_t outChannels, uint64_t inChannels, uint64_t dilation, uint64_t height,
             uint64_t width, uint64_t expansion);
};

// The MobileNetV2 encoder on an S x S x 3 input: a stride-2 3 x 3 convolution to 32 channels,
// 17 inverted-residual blocks, a 1 x 1 convolution to 1280 channels. Once the running stride
// reaches outputStride, later rows keep the resolution and dilate instead.
void BuildMobileNetV2Encoder(LNeuralNetwork& network, int32_t size, int32_t outputStride,
                             int32_t firstPadding, double momentum, bool batchStatistics,
                             bool padded);

class LMobileNetV2Network : public LNeuralNetwork {
 public:
  // Input S x S x 3; with the classifier, a dense layer of classCount outputs at the end.
  LMobileNetV2Network(bool withClassifier, int32_t size, uint64_t classCount, int32_t outputStride,
                      int32_t firstPadding, double momentum, bool batchStatistics, bool padded);
};

// The unblur network: the first 16 encoder layers, five 1 x 1 laterals, a top-down pyramid
// summed into three buffers, four heads enlarged to S/4, their concatenation and a decoder back
// to S x S x 3. The output is the input plus the decoder's values, held to [-1, 1].
class LUnblurNetwork : public LMobileNetV2Network {
 public:
  // Only S and L that are positive multiples of 32 build the decoder; the heads are 64 wide, so
  // the network is whole only for L = 64.
  LUnblurNetwork(uint64_t size, uint64_t lateralWidth);
  ~LUnblurNetwork() override;

  using LNeuralNetwork::RunWithProgress;
  // Runs on the input set beforehand: 0 done, 1 cancelled (asked after every layer), 2 failed
  // (the decoder was not built or the layer list is not the one built here).
  int RunWithProgress(LProgressHandler& progress);
  void Run() override;
  bool HasDecoder() const { return sum16 != nullptr; }
  // Later runs take the sums of every convolution, the encoder's blocks' too, in single precision
  // from the weights as they are now; normalisation, activation and the rest stay in double.
  void UseSinglePrecision();
  // Takes owner's parameters for every layer (a network of the same size and lateral width):
  // the weights read from owner, which must outlive this network and stay unchanged, and
  // owner's single-precision forms, so that a run here gives owner's outputs and this network
  // holds only its layers' values. false when the structures differ (the network is then left
  // unfit to run: rebuild it).
  bool ShareWeightsOf(const LUnblurNetwork& owner);
  // A network of owner's size that reads owner's weights (ShareWeightsOf), built without weights
  // of its own; null when memory is refused or the structures differ.
  static std::unique_ptr<LUnblurNetwork> SharingWeightsOf(const LUnblurNetwork& owner);
  // The network built as by the constructor, its values and weights in huge pages of their own
  // (LNeuralArenaScope); null when memory is refused.
  static std::unique_ptr<LUnblurNetwork> Create(uint64_t size, uint64_t lateralWidth);

  static constexpr int kEncoderLayers = 16;
  static constexpr uint64_t kLayerCount = 42;
  static constexpr int kSkipPositions[5] = {1, 3, 6, 10, 15};

  uint64_t size = 0;
  uint64_t lateralWidth = 0;
  // Bytes of the mappings its values were cut from (Create; 0 when built on the heap): what a
  // run writes of them, at most.
  uint64_t valueBytes = 0;
  LNeuralLayer* skips[5] = {};
  LNeuralLayer* laterals[5] = {};
  LNeuralLayer* heads[4] = {};
  double* sum16 = nullptr;  // B16, B8, B4: lateral plus enlarged coarser level
  double* sum8 = nullptr;
  double* sum4 = nullptr;
  const double* levels[4] = {};  // P5, P4, P3, P2

 private:
  LFloatConvLayers singles_;

  void RunLayer(LNeuralLayer& layer);
  // The convolution layers, a block's own in order, as UseSinglePrecision takes them.
  std::vector<LConvolutionLayer*> ConvolutionLayers() const;
};
