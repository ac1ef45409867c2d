/*
 * Builds a MobileNetV2 encoder from inverted-residual blocks and, on top of it, a network that
 * corrects a square three-channel image through a top-down decoder. The constructors fix the layer
 * list, the planes each layer reads and the point from which a plane's memory may be used again.
 * RunWithProgress then walks the same list with a cursor and does by hand the steps that no layer
 * holds, namely the sums and the final addition of the input, so building and running must agree
 * on the order. Once UseSinglePrecision has filled singles_, the convolutions go through it.
 */
#include "nn/NetworkModels.h"

#include <memory>
#include <new>
#include <optional>

#include "base/threads/LProgressHandler.h"
#include "nn/LChunkFile.h"
#include "nn/NeuralTasks.h"

namespace {

// One stage of the encoder: its first block takes the stride and the change of channels, the
// remaining ones keep the size and the channels.
struct MobileNetRow {
  int32_t expansion, channels, blocks, stride;
};

// The blocks add up to 1 + 2 + 3 + 4 + 3 + 3 + 1 = 17; with one convolution before and one after
// them the encoder has 19 layers, the number LUnblurNetwork checks for.
constexpr MobileNetRow kMobileNetRows[] = {
    {1, 16, 1, 1}, {6, 24, 2, 2},  {6, 32, 3, 2},  {6, 64, 4, 2},
    {6, 96, 3, 1}, {6, 160, 3, 2}, {6, 320, 1, 1},
};

// Sizes and channel counts of the encoder stay well inside 32 bits for any input it can hold.
constexpr int32_t kLargestEncoderInput = 1 << 20;

}  // namespace

// ---- Appending ---------------------------------------------------------------------------------

LNeuralLayer* AddConvLayer(LNeuralNetwork& network, uint64_t outChannels, uint64_t inChannels,
                           uint64_t height, uint64_t width, uint64_t kernel, uint64_t stride,
                           uint64_t padding, uint64_t groups) {
  return AppendNeuralLayer<LConvLayer>(
      network, LConvShape{outChannels, inChannels, height, width, kernel, stride, padding, groups});
}

LNeuralLayer* AddConvReLULayer(LNeuralNetwork& network, uint64_t outChannels, uint64_t inChannels,
                               uint64_t height, uint64_t width, uint64_t kernel, uint64_t stride,
                               uint64_t padding, uint64_t groups) {
  return AppendNeuralLayer<LConvReLULayer>(
      network, LConvShape{outChannels, inChannels, height, width, kernel, stride, padding, groups});
}

LNeuralLayer* AddConvReLU6Layer(LNeuralNetwork& network, uint64_t outChannels, uint64_t inChannels,
                                uint64_t height, uint64_t width, uint64_t kernel, uint64_t stride,
                                uint64_t padding, uint64_t groups) {
  return AppendNeuralLayer<LConvReLU6Layer>(
      network, LConvShape{outChannels, inChannels, height, width, kernel, stride, padding, groups});
}

LNeuralLayer* AddConvBNReLU6Layer(LNeuralNetwork& network, uint64_t outChannels,
                                  uint64_t inChannels, uint64_t height, uint64_t width,
                                  uint64_t kernel, uint64_t stride, uint64_t padding,
                                  double momentum, bool batchStatistics) {
  return AppendNeuralLayer<LConvBNReLU6Layer>(
      network, LConvShape{outChannels, inChannels, height, width, kernel, stride, padding},
      momentum, batchStatistics);
}

LNeuralLayer* AddDenseLayer(LNeuralNetwork& network, uint64_t outputs) {
  return AppendNeuralLayer<LDenseLayer>(network, outputs);
}

LNeuralLayer* AddPixelShuffleLayer(LNeuralNetwork& network, uint64_t channels, uint64_t height,
                                   uint64_t width, uint64_t factor) {
  return AppendNeuralLayer<LPixelShuffleLayer>(network, channels, height, width, factor);
}

LNeuralLayer* AddInvertedResidualLayer(LNeuralNetwork& network, uint64_t outChannels,
                                       uint64_t inChannels, uint64_t stride, uint64_t dilation,
                                       uint64_t height, uint64_t width, uint64_t expansion,
                                       double momentum, bool batchStatistics, bool padded) {
  LNeuralLayer* layer;
  if (network.last != nullptr) {
    layer = new LInvertedResidualLayer(network.last, outChannels, inChannels, stride, dilation,
                                       height, width, expansion, momentum, batchStatistics, padded);
  } else {
    layer = new LInvertedResidualLayer(network.input, network.inputCount, outChannels, inChannels,
                                       stride, dilation, height, width, expansion, momentum,
                                       batchStatistics);
  }
  network.AppendLayer(layer);
  return layer;
}

// ---- Inverted-residual block -------------------------------------------------------------------

LInvertedResidualLayer::LInvertedResidualLayer(LNeuralLayer* previous, uint64_t outChannels,
                                               uint64_t inChannels, uint64_t stride,
                                               uint64_t dilation, uint64_t height, uint64_t width,
                                               uint64_t expansion, double momentum,
                                               bool batchStatistics, bool padded)
    : LNeuralSingleInputLayer(previous),
      momentum(momentum),
      batchStatistics(batchStatistics),
      padded(padded),
      stride(stride) {
  Build(outChannels, inChannels, dilation, height, width, expansion);
}

LInvertedResidualLayer::LInvertedResidualLayer(const double* input, uint64_t inputCount,
                                               uint64_t outChannels, uint64_t inChannels,
                                               uint64_t stride, uint64_t dilation, uint64_t height,
                                               uint64_t width, uint64_t expansion, double momentum,
                                               bool batchStatistics)
    : LNeuralSingleInputLayer(input, inputCount),
      momentum(momentum),
      batchStatistics(batchStatistics),
      stride(stride) {
  Build(outChannels, inChannels, dilation, height, width, expansion);
}

LInvertedResidualLayer::~LInvertedResidualLayer() {
  delete expansionLayer;
  delete depthwiseLayer;
  delete projectionLayer;
}

void LInvertedResidualLayer::Build(uint64_t outChannels, uint64_t inChannels, uint64_t dilation,
                                   uint64_t height, uint64_t width, uint64_t expansion) {
  // The depthwise layer works on expansion * inChannels channels, for example 6 * 24 = 144. A
  // refused shape returns before any sublayer is made, so IsBuilt is false.
  const uint64_t hidden = NeuralProduct(expansion, inChannels);
  if (expansion == 0 || hidden == UINT64_MAX || dilation == 0 ||
      !HasInput(NeuralProduct(inChannels, height, width)))
    return;
  // The input can be added only where the output has its shape: stride 1 keeps the sides, and the
  // channels must agree. A block from 16 to 24 channels therefore has no shortcut.
  residual = stride == 1 && inChannels == outChannels;
  // A run in single precision passes the values of the expansion and the depthwise layer on as
  // pixels and never writes their planes.
  std::optional<LNeuralSetAsideScope> unwritten(std::in_place);
  // With kernel 3 and padding equal to the dilation d, the kernel spans 2d + 1 and the padding
  // adds 2d, so a side of 32 stays 32 at stride 1; at stride 2 and d = 1 it becomes (32 + 2 - 3) /
  // 2 + 1 = 16.
  LConvShape depthwise{hidden, hidden, height, width, 3, stride, dilation, 1, dilation};
  const double* depthwiseInput = input;
  uint64_t depthwiseCount = inputCount;
  if (expansion != 1) {
    // The unpadded form pads the 1 x 1 expansion instead of the depthwise layer. The padded form
    // pads the depthwise layer by d, which keeps the size for every dilation.
    const uint64_t expansionPadding = padded ? 0 : dilation;
    expansionLayer = new LConvBNReLU6Layer(
        input, inputCount, LConvShape{hidden, inChannels, height, width, 1, 1, expansionPadding},
        momentum, batchStatistics);
    depthwiseInput = expansionLayer->GetOutput();
    depthwiseCount = expansionLayer->outputCount;
    if (!padded) {
      // In the unpadded form the expansion has grown the planes by 2d, for example from 16 to 18
      // at d = 1, and the 3 x 3 layer takes that border off again, giving 16 at stride 1.
      depthwise.height = expansionLayer->outHeight;
      depthwise.width = expansionLayer->outWidth;
      depthwise.padding = 0;
    }
  }
  if (dilation < 2)
    depthwiseLayer = new LDepthwiseConvBNReLU6Layer(depthwiseInput, depthwiseCount, depthwise,
                                                    momentum, batchStatistics);
  else
    depthwiseLayer = new LDilatedDepthwiseConvBNReLU6Layer(depthwiseInput, depthwiseCount,
                                                           depthwise, momentum, batchStatistics);
  outHeight = depthwiseLayer->outHeight;
  outWidth = depthwiseLayer->outWidth;
  // The scope ends here because the projection's plane is written in either precision: AddResidual
  // and the layers after the block use it.
  unwritten.reset();
  projectionLayer = new LConvBNLayer(depthwiseLayer,
                                     LConvShape{outChannels, hidden, outHeight, outWidth, 1, 1, 0},
                                     momentum, batchStatistics);
  outputCount = projectionLayer->outputCount;
}

// The block adds no nodes of its own, so the base class's test of neuronCount would call it
// unbuilt. Its state follows from its sublayers, where a missing expansion is normal for an
// expansion of 1.
bool LInvertedResidualLayer::IsBuilt() const {
  return depthwiseLayer != nullptr && depthwiseLayer->IsBuilt() && projectionLayer != nullptr &&
         projectionLayer->IsBuilt() && (expansionLayer == nullptr || expansionLayer->IsBuilt());
}

double* LInvertedResidualLayer::GetOutput() {
  return projectionLayer != nullptr ? projectionLayer->GetOutput() : nullptr;
}

void LInvertedResidualLayer::Run() {
  LConvolutionLayer* layers[3];
  const int count = SubLayers(layers);
  if (count == 0) return;
  for (int i = 0; i < count; ++i) layers[i]->Run();
  AddResidual();
}

// Fills the array in running order and returns how many were stored: 3, or 2 without an expansion,
// and 0 for an unbuilt block. Run, ConvolutionLayers and RunLayer rely on this order.
int LInvertedResidualLayer::SubLayers(LConvolutionLayer* layers[3]) const {
  if (!IsBuilt()) return 0;
  int count = 0;
  if (expansionLayer != nullptr) layers[count++] = expansionLayer;
  layers[count++] = depthwiseLayer;
  layers[count++] = projectionLayer;
  return count;
}

// Adds the block's input to the projection's output in place, so it must follow the projection
// exactly once per run; a second call would add the input twice. The input planes must still hold
// their values at that point.
void LInvertedResidualLayer::AddResidual() {
  if (!residual) return;
  double* out = projectionLayer->GetOutput();
  const uint64_t count = outputCount < inputCount ? outputCount : inputCount;
  const double* in = input;
  RunNeuralPieces(count, 1, kMinNeuralPieceValues, [&](uint64_t first, uint64_t end) {
    for (uint64_t i = first; i < end; ++i) out[i] += in[i];
  });
}

void LInvertedResidualLayer::Save(LChunkWriter& writer) {
  for (LNeuralLayer* layer :
       {static_cast<LNeuralLayer*>(expansionLayer), static_cast<LNeuralLayer*>(depthwiseLayer),
        static_cast<LNeuralLayer*>(projectionLayer)}) {
    // Nothing in the file marks a missing expansion, so Load has to tell from its own structure
    // which sublayer the first chunk belongs to.
    if (layer == nullptr) continue;
    writer.BeginChunk(kTagSubLayer, kChunkContainer, -1);
    layer->Save(writer);
    writer.CloseChunk(kTagSubLayer);
  }
}

int LInvertedResidualLayer::Load(LChunkReader& reader, const LChunkHeader& chunk) {
  if (depthwiseLayer == nullptr) return 2;
  bool expansionDone = expansionLayer == nullptr;
  bool depthwiseDone = false;
  for (LChunkIterator child(reader, chunk); child.IsValid(); child.Next()) {
    if (child.Current().tag != kTagSubLayer) continue;
    LNeuralLayer* target;
    // Chunks are matched by order: the first goes to the expansion when there is one, the next to
    // the depthwise layer, later ones to the projection. Fewer chunks than sublayers still give 0.
    if (!expansionDone) {
      target = expansionLayer;
      expansionDone = true;
    } else if (!depthwiseDone) {
      target = depthwiseLayer;
      depthwiseDone = true;
    } else {
      target = projectionLayer;
    }
    const int result = target->Load(reader, child.Current());
    if (result != 0) return result;
  }
  return reader.IsActive() ? 0 : 2;
}

void LInvertedResidualLayer::InitWeights() {
  if (expansionLayer != nullptr) expansionLayer->InitWeights();
  if (depthwiseLayer != nullptr) depthwiseLayer->InitWeights();
  if (projectionLayer != nullptr) projectionLayer->InitWeights();
}

// ---- MobileNetV2 -------------------------------------------------------------------------------

void BuildMobileNetV2Encoder(LNeuralNetwork& network, int32_t size, int32_t outputStride,
                             int32_t firstPadding, double momentum, bool batchStatistics,
                             bool padded) {
  if (size <= 0 || size > kLargestEncoderInput || firstPadding < 0 ||
      firstPadding > kLargestEncoderInput)
    return;
  AddConvBNReLU6Layer(network, 32, 3, uint64_t(size), uint64_t(size), 3, 2, uint64_t(firstPadding),
                      momentum, batchStatistics);
  // The side after the first convolution, which must equal what the layer itself computes or the
  // next block finds an input of the wrong count: size 256 with padding 1 gives (256 - 3 + 2) / 2
  // + 1 = 128.
  int32_t height = (size - 3 + 2 * firstPadding) / 2 + 1;
  int32_t width = height;
  int32_t currentStride = 2, dilation = 1, in = 32;
  for (const MobileNetRow& row : kMobileNetRows) {
    int32_t rowStride = row.stride, rate = 1;
    // Once the product of the strides has reached outputStride, later rows stop shrinking and
    // spread their kernels instead. With outputStride 16 the 160-channel row gets rowStride 1 and
    // rate 2: its first block keeps dilation 1, its other blocks use 2, and so does the
    // 320-channel row. An outputStride of 128 is not reached, as the strides multiply to 32, so
    // nothing is dilated.
    if (currentStride == outputStride) {
      rowStride = 1;
      rate = row.stride;
    }
    currentStride *= rowStride;
    AddInvertedResidualLayer(network, uint64_t(row.channels), uint64_t(in), uint64_t(rowStride),
                             uint64_t(dilation), uint64_t(height), uint64_t(width),
                             uint64_t(row.expansion), momentum, batchStatistics, padded);
    // Equals the size the depthwise layer gives for stride 1 or 2: a side of 128 at stride 2
    // becomes 127 / 2 + 1 = 64, and an odd side of 7 becomes 4.
    height = (height - 1) / rowStride + 1;
    width = (width - 1) / rowStride + 1;
    for (int32_t block = 1; block < row.blocks; ++block) {
      AddInvertedResidualLayer(network, uint64_t(row.channels), uint64_t(row.channels), 1,
                               uint64_t(rate * dilation), uint64_t(height), uint64_t(width),
                               uint64_t(row.expansion), momentum, batchStatistics, padded);
    }
    in = row.channels;
    dilation *= rate;
  }
  AddConvReLU6Layer(network, 1280, 320, uint64_t(height), uint64_t(width), 1, 1, 0, 1);
}

LMobileNetV2Network::LMobileNetV2Network(bool withClassifier, int32_t size, uint64_t classCount,
                                         int32_t outputStride, int32_t firstPadding,
                                         double momentum, bool batchStatistics, bool padded) {
  if (size <= 0 || size > kLargestEncoderInput) return;
  // The first layer takes the address of the input buffer, so the buffer is made before any layer
  // is appended. When it is refused, inputCount is 0 and the network stays empty.
  SetInputSize(NeuralProduct(uint64_t(size), uint64_t(size), 3));
  if (inputCount == 0) return;
  BuildMobileNetV2Encoder(*this, size, outputStride, firstPadding, momentum, batchStatistics,
                          padded);
  if (withClassifier) AddDenseLayer(*this, classCount);
}

// ---- Unblur network ----------------------------------------------------------------------------

LUnblurNetwork::LUnblurNetwork(uint64_t size, uint64_t lateralWidth)
    : LMobileNetV2Network(false, size <= uint64_t(kLargestEncoderInput) ? int32_t(size) : 0, 1000,
                          128, 1, 1.0, true, true),
      size(size),
      lateralWidth(lateralWidth) {
  // The sides go down to S / 32 and the widths to L / 2, and the enlargements double the sides
  // back, which needs exact divisions. A size above the encoder's limit was passed on as 0, so no
  // layers exist and the count check below returns.
  if (size == 0 || lateralWidth == 0 || size % 32 != 0 || lateralWidth % 32 != 0 ||
      lateralWidth > kLargestEncoderInput)
    return;
  // The encoder is whole only with all 19 layers (a refused buffer leaves fewer).
  if (CountLayers() != 19) return;
  // Takes off the 1280-channel convolution, the 320-channel block and the third 160-channel block,
  // leaving 16 layers that end with the second 160-channel block at S / 32.
  DeleteLastLayers(3);
  for (int i = 0; i < 5; ++i) skips[i] = LayerAt(uint64_t(kSkipPositions[i]));
  const uint64_t L = lateralWidth, S = size;
  struct LateralPlan {
    uint64_t inChannels, outChannels, side;
  };
  const LateralPlan plans[5] = {
      {16, L, S / 2},      {24, 2 * L, S / 4},   {32, 2 * L, S / 8},
      {64, 2 * L, S / 16}, {160, 2 * L, S / 32},
  };
  // Coarsest first, directly behind the encoder, so that one runNext covers the encoder and the
  // five laterals. Each reads a skip instead of the layer before it in the list, hence the
  // explicit constructor instead of AppendNeuralLayer.
  for (int i = 4; i >= 0; --i) {
    const LateralPlan& plan = plans[i];
    laterals[i] = new LConvLayer(
        skips[i], LConvShape{plan.outChannels, plan.inChannels, plan.side, plan.side, 1, 1, 0});
    AppendLayer(laterals[i]);
  }
  // Inside a network built in an arena, each plane's memory is taken again by planes built after
  // the layers that read it, where a run writes them only after those layers have run (in either
  // precision): the encoder's planes once the laterals have read the skips; each lateral and sum
  // once the top-down step has read it; each level and head once the next layer has read it.
  // The first run then faults in less than half of the planes' memory, which every worker's
  // network does again.
  const auto recycle = [](LNeuralLayer* layer) {
    if (layer != nullptr) RecycleNeuralValues(layer->GetOutput(), layer->outputCount);
  };
  // The five laterals already have their own planes here. Giving back the encoder's planes earlier
  // could place a lateral's output over a skip that another lateral has yet to read. For a block
  // this returns the projection's plane.
  for (LNeuralLayer* layer = first; layer != laterals[4] && layer != nullptr; layer = layer->next)
    recycle(layer);
  const uint64_t count16 = NeuralProduct(S / 16, S / 16, 2 * L);
  const uint64_t count8 = NeuralProduct(S / 8, S / 8, 2 * L);
  const uint64_t count4 = NeuralProduct(S / 4, S / 4, 2 * L);
  // The network owns these buffers, and no layer writes them: RunWithProgress fills each one
  // before the convolution that reads it. For S = 256 and L = 64, sum16 holds 16 * 16 * 128 =
  // 32768 values.
  sum16 = AllocateZeroedNeuralArray(count16);
  sum8 = AllocateZeroedNeuralArray(count8);
  sum4 = AllocateZeroedNeuralArray(count4);
  if (sum16 == nullptr || sum8 == nullptr || sum4 == nullptr) {
    FreeNeuralArray(sum16);
    FreeNeuralArray(sum8);
    FreeNeuralArray(sum4);
    sum16 = sum8 = sum4 = nullptr;
    return;
  }
  auto* td16 = new LConvBNReLULayer(sum16, count16,
                                    LConvShape{2 * L, 2 * L, S / 16, S / 16, 3, 1, 1}, 1.0, true);
  AppendLayer(td16);
  recycle(laterals[3]);
  // sum16 may be handed on only now that td16 has its output: td16 reads the sum while writing
  // that output, so the two must not overlap. The same order holds for sum8 and sum4.
  RecycleNeuralValues(sum16, count16);
  auto* td8 = new LConvBNReLULayer(sum8, count8, LConvShape{2 * L, 2 * L, S / 8, S / 8, 3, 1, 1},
                                   1.0, true);
  AppendLayer(td8);
  recycle(laterals[2]);
  RecycleNeuralValues(sum8, count8);
  auto* td4 = new LConvBNReLULayer(sum4, count4, LConvShape{2 * L, 2 * L, S / 4, S / 4, 3, 1, 1},
                                   1.0, true);
  AppendLayer(td4);
  recycle(laterals[1]);
  RecycleNeuralValues(sum4, count4);
  // From coarse to fine: maps, sides, levels, headOutputs and heads share the index. The coarsest
  // map is the lateral itself, as nothing lies above it to be added.
  LNeuralLayer* maps[4] = {laterals[4], td16, td8, td4};
  const uint64_t sides[4] = {S / 32, S / 16, S / 8, S / 4};
  LNeuralLayer* headOutputs[4] = {};
  for (int i = 0; i < 4; ++i) {
    levels[i] = maps[i]->GetOutput();
    // The 128 input channels equal the maps' 2 * L channels when L is 64.
    auto* reader = new LConvReLULayer(levels[i], maps[i]->outputCount,
                                      LConvShape{64, 128, sides[i], sides[i], 3, 1, 1});
    AppendLayer(reader);
    recycle(maps[i]);
    headOutputs[i] =
        AppendNeuralLayer<LConvReLULayer>(*this, LConvShape{64, 64, sides[i], sides[i], 3, 1, 1});
    recycle(reader);
    // The enlargements and the concatenation are read by the next layer as it fills its input
    // in single precision, and never written then (RunWithProgress).
    LNeuralSetAsideScope unwritten;
    // Brings each head to the same side; for S = 256 the sides 8, 16, 32 and 64 become 64, so the
    // concatenation has 4 * L channels of 64 x 64.
    heads[i] = AppendNeuralLayer<LUpsampleLayer>(*this, L, sides[i], sides[i], S / 4, S / 4);
  }
  LTensorShape headShapes[4];
  for (LTensorShape& shape : headShapes) shape = LTensorShape{L, S / 4, S / 4};
  {
    LNeuralSetAsideScope unwritten;
    AppendLayer(new LConcatLayer(heads, headShapes, 4));
  }
  LNeuralLayer* smoothing = AppendNeuralLayer<LConvBNReLULayer>(
      *this, LConvShape{L, 4 * L, S / 4, S / 4, 3, 1, 1}, 1.0, true);
  // The heads' planes are read by their enlargements, which a run in double precision takes
  // only after the last head, or by the smoothing layer.
  for (LNeuralLayer* head : headOutputs) recycle(head);
  {
    LNeuralSetAsideScope unwritten;
    AppendNeuralLayer<LUpsampleLayer>(*this, L, S / 4, S / 4, S / 2, S / 2);
  }
  AppendNeuralLayer<LConvBNReLULayer>(*this, LConvShape{L / 2, L, S / 2, S / 2, 3, 1, 1}, 1.0,
                                      true);
  // Waits until the convolution above has its output: in single precision that convolution reads
  // the smoothing layer's planes directly, so the two must not overlap.
  recycle(smoothing);
  recycle(laterals[0]);  // added to the smoothing layer's enlargement
  {
    LNeuralSetAsideScope unwritten;
    AppendNeuralLayer<LUpsampleLayer>(*this, L / 2, S / 2, S / 2, S, S);
  }
  // Three channels at the full side, the shape of the input, since RunWithProgress adds the two
  // value by value.
  AppendNeuralLayer<LConvTanhLayer>(*this, LConvShape{3, L / 2, S, S, 3, 1, 1});
}

LUnblurNetwork::~LUnblurNetwork() {
  FreeNeuralArray(sum16);
  FreeNeuralArray(sum8);
  FreeNeuralArray(sum4);
}

// Replaces the plain walk over the list, which would leave out the sums between layers. The result
// code is dropped here; a caller who needs to know about a refusal uses RunWithProgress.
void LUnblurNetwork::Run() {
  LDefaultProgressHandler quiet;
  RunWithProgress(quiet);
}

std::unique_ptr<LUnblurNetwork> LUnblurNetwork::SharingWeightsOf(const LUnblurNetwork& owner) {
  std::unique_ptr<LUnblurNetwork> network;
  {
    LSharedWeightsScope noWeights;
    network = Create(owner.size, owner.lateralWidth);
  }
  // A neuron left without weights never runs: the network goes whole or not at all.
  if (network != nullptr && !network->ShareWeightsOf(owner)) network.reset();
  return network;
}

std::unique_ptr<LUnblurNetwork> LUnblurNetwork::Create(uint64_t size, uint64_t lateralWidth) {
  // The scope covers the construction, where the planes and weights are allocated. A refused size
  // or width still yields an object, on which RunWithProgress gives 2.
  LNeuralArenaScope arena;
  std::unique_ptr<LUnblurNetwork> network(new (std::nothrow) LUnblurNetwork(size, lateralWidth));
  if (network != nullptr) network->valueBytes = arena.ValueBytes();
  return network;
}

// Lists the convolutions in running order, with blocks opened into their sublayers. Built networks
// of the same size and width give the same sequence, which is what lets ShareWeightsOf pair them
// by index.
std::vector<LConvolutionLayer*> LUnblurNetwork::ConvolutionLayers() const {
  std::vector<LConvolutionLayer*> layers;
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) {
    LConvolutionLayer* subLayers[3];
    if (auto* block = dynamic_cast<LInvertedResidualLayer*>(layer)) {
      const int count = block->SubLayers(subLayers);
      layers.insert(layers.end(), subLayers, subLayers + count);
    } else if (auto* conv = dynamic_cast<LConvolutionLayer*>(layer)) {
      layers.push_back(conv);
    }
  }
  return layers;
}

void LUnblurNetwork::UseSinglePrecision() {
  // Starts from an empty set, so a repeated call does not add to the earlier one. Once it is
  // filled, RunLayer and RunWithProgress take the single-precision path.
  singles_ = LFloatConvLayers();
  for (LConvolutionLayer* conv : ConvolutionLayers()) singles_.Take(*conv);
  singles_.ReserveForLargestLayer();
}

// Pairs the neurons of both networks by position and points this one's at the owner's weights. On
// false some neurons may already be switched, so the network must be dropped, as SharingWeightsOf
// does; on true the owner must outlive it.
bool LUnblurNetwork::ShareWeightsOf(const LUnblurNetwork& owner) {
  if (size != owner.size || lateralWidth != owner.lateralWidth || !IsBuilt() || !owner.IsBuilt() ||
      CountLayers() != owner.CountLayers())
    return false;
  const std::vector<LConvolutionLayer*> mine = ConvolutionLayers();
  const std::vector<LConvolutionLayer*> theirs = owner.ConvolutionLayers();
  if (mine.size() != theirs.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    if (mine[i]->neuronCount != theirs[i]->neuronCount) return false;
    for (uint64_t n = 0; n < mine[i]->neuronCount; ++n) {
      LNeuron* neuron = mine[i]->neurons[n]->AsNeuron();
      const LNeuron* from = theirs[i]->neurons[n]->AsNeuron();
      if (neuron == nullptr || from == nullptr || !neuron->ShareParameters(*from)) return false;
    }
  }
  // Every neuron has its weights now, whatever layer holds it.
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) {
    // Looks at the pointer and not at HasWeights, which is also true for a neuron still waiting
    // for its weights. A neuron in a layer that ConvolutionLayers does not list is caught here.
    for (uint64_t n = 0; n < layer->neuronCount; ++n) {
      const LNeuron* neuron = layer->neurons[n]->AsNeuron();
      if (neuron != nullptr && neuron->weights == nullptr) return false;
    }
  }
  // An owner without single-precision layers leaves this network running in double precision;
  // otherwise its layers are shared in the same pairing.
  singles_ = LFloatConvLayers();
  if (owner.singles_.IsEmpty()) return true;
  if (!singles_.Share(owner.singles_, {mine.begin(), mine.end()}, {theirs.begin(), theirs.end()}))
    return false;
  singles_.ReserveForLargestLayer();
  return true;
}

void LUnblurNetwork::RunLayer(LNeuralLayer& layer) {
  if (singles_.IsEmpty()) return layer.Run();
  if (auto* block = dynamic_cast<LInvertedResidualLayer*>(&layer)) {
    // The block's layers pass their values on without planes in between.
    LConvolutionLayer* subLayers[3];
    const int count = block->SubLayers(subLayers);
    if (count == 0) return;
    // RunChain is given the convolutions alone, so the shortcut is added afterwards, as in the
    // block's own Run.
    singles_.RunChain(subLayers, count);
    return block->AddResidual();
  }
  if (auto* conv = dynamic_cast<LConvolutionLayer*>(&layer)) return singles_.Run(*conv);
  layer.Run();
}

int LUnblurNetwork::RunWithProgress(LProgressHandler& progress) {
  if (!HasDecoder() || !IsBuilt() || CountLayers() != kLayerCount) return 2;
  const uint64_t S = size, L = lateralWidth;
  // The cursor shared by the steps below: runNext and runEnlarged move it, the heads' loop steps
  // it past the enlargements, and the list must be used up exactly at the end.
  LNeuralLayer* layer = first;
  // Runs the next count layers of the list; 1 cancelled, 2 when the list ends first.
  auto runNext = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (layer == nullptr) return 2;
      RunLayer(*layer);
      layer = layer->next;
      if (progress.IsCancelled()) return 1;
    }
    return 0;
  };
  int result = runNext(kEncoderLayers + 5);
  if (result != 0) return result;
  // Top-down: each coarser level, enlarged, is added to the next lateral and smoothed.
  struct Step {
    const double* coarse;
    uint64_t coarseSide;
    LNeuralLayer* lateral;
    double* sum;
  };
  // Each coarse plane is filled by the time its step comes: levels[0] by the laterals, levels[1]
  // and levels[2] by the runNext of the step before. For S = 256 the steps go from 8 to 16, 16 to
  // 32 and 32 to 64.
  const Step steps[3] = {
      {levels[0], S / 32, laterals[3], sum16},
      {levels[1], S / 16, laterals[2], sum8},
      {levels[2], S / 8, laterals[1], sum4},
  };
  for (const Step& step : steps) {
    const uint64_t side = step.coarseSide * 2;
    const uint64_t count = NeuralProduct(side, side, 2 * L);
    // The lateral is read and the sum written over count values, so another size must stop here.
    if (step.lateral->outputCount != count) return 2;
    // The coarser level is read where its enlargement would be: no plane holds it.
    AddResizedNearest(step.coarse, 2 * L, step.coarseSide, step.coarseSide,
                      step.lateral->GetOutput(), step.sum, side, side);
    result = runNext(1);
    if (result != 0) return result;
  }
  // Runs the enlargement that comes next and the convolution after it, addend (when not null)
  // added to the enlargement first. In single precision the convolution reads the coarser planes
  // as it fills its input, and the enlarged planes (the network's largest) are never written.
  const auto runEnlarged = [&](uint64_t channels, uint64_t coarseSide, const double* addend) {
    auto* enlargement = dynamic_cast<LUpsampleLayer*>(layer);
    if (enlargement == nullptr) return 2;
    auto* conv = dynamic_cast<LConvolutionLayer*>(enlargement->next);
    // When one of these tests or RunEnlarged itself answers false, the cursor has not moved, and
    // the path below does the same work through the enlarged plane.
    if (conv != nullptr && !singles_.IsEmpty() &&
        enlargement->inputCount == NeuralProduct(channels, coarseSide, coarseSide) &&
        singles_.RunEnlarged(*conv, LFloatEnlargedInput{
                                        {{enlargement->input, channels, coarseSide, coarseSide}},
                                        1,
                                        addend})) {
      layer = conv->next;
      return progress.IsCancelled() ? 1 : 0;
    }
    if (const int r = runNext(1)) return r;
    // The addition goes in between the two layers, because the convolution reads the enlarged
    // plane as its input.
    if (addend != nullptr) {
      double* enlarged = enlargement->GetOutput();
      RunNeuralPieces(enlargement->outputCount, 1, kMinNeuralPieceValues,
                      [&](uint64_t first, uint64_t end) {
                        for (uint64_t i = first; i < end; ++i) enlarged[i] += addend[i];
                      });
    }
    return runNext(1);
  };
  // The heads, each two convolutions and an enlargement to S/4, and their concatenation,
  // smoothed. In single precision the smoothing layer reads the heads' coarser planes as it fills
  // its input, and neither the enlargements nor the concatenation are written; otherwise (or
  // when that cannot run) they are, after the heads' convolutions.
  LFloatEnlargedInput headsInput;
  const uint64_t sides[4] = {S / 32, S / 16, S / 8, S / 4};
  for (int i = 0; i < 4; ++i) {
    if ((result = runNext(2)) != 0) return result;
    auto* enlargement = dynamic_cast<LUpsampleLayer*>(layer);
    // Confirms that the cursor is at this head's enlargement before its input is recorded; the
    // enlargement itself is passed over, not run.
    if (enlargement == nullptr || layer != heads[i] ||
        enlargement->inputCount != NeuralProduct(L, sides[i], sides[i]))
      return 2;
    headsInput.parts[i] = {enlargement->input, L, sides[i], sides[i]};
    layer = layer->next;
  }
  headsInput.partCount = 4;
  auto* concatenation = dynamic_cast<LConcatLayer*>(layer);
  auto* smoothing = concatenation != nullptr ? dynamic_cast<LConvolutionLayer*>(layer->next)
                                             : nullptr;
  if (smoothing == nullptr) return 2;
  // When this declines, the four enlargements passed over above are run now. Their inputs are
  // still intact, since the constructor gives the heads' planes back only after the smoothing
  // layer is built.
  if (!singles_.RunEnlarged(*smoothing, headsInput)) {
    for (LNeuralLayer* head : heads) head->Run();
    concatenation->Run();
    RunLayer(*smoothing);
  }
  layer = smoothing->next;
  if (progress.IsCancelled()) return 1;
  // Its enlargement to S/2 plus the finest lateral, smoothed; the enlargement to S and the last
  // layer.
  const uint64_t halfCount = NeuralProduct(S / 2, S / 2, L);
  // The next layer is the enlargement to S / 2, and the lateral is added to it index by index, so
  // the counts have to match.
  if (layer == nullptr || layer->outputCount != halfCount || laterals[0]->outputCount != halfCount)
    return 2;
  if ((result = runEnlarged(L, S / 4, laterals[0]->GetOutput())) != 0) return result;
  if ((result = runEnlarged(L / 2, S / 2, nullptr)) != 0) return result;
  if (layer != nullptr) return 2;
  const uint64_t outCount = NeuralProduct(S, S, 3);
  if (last->outputCount < outCount || inputCount < outCount) return 2;
  double* out = last->GetOutput();
  RunNeuralPieces(outCount, 1, kMinNeuralPieceValues, [&](uint64_t first, uint64_t end) {
    for (uint64_t i = first; i < end; ++i) {
      // The layers produce a correction to the input, so input must stay unchanged during the run.
      // The sum is limited to -1 to 1: 0.7 + 0.5 gives 1, and a NaN fails the first comparison and
      // gives -1.
      const double v = input[i] + out[i];
      out[i] = v > -1.0 ? (v < 1.0 ? v : 1.0) : -1.0;
    }
  });
  return 0;
}
