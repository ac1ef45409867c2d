#include "nn/FloatConvChain.h"

#include <algorithm>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "nn/LChunkFile.h"
#include "nn/LNeuralNetwork.h"
#include "nn/NetworkModels.h"

namespace {

// What the file says of one layer before anything is built.
struct LayerChunk {
  LChunkHeader header;
  uint64_t neurons = 0;
  uint64_t weights = 0;  // of each neuron
};

// The neuron count and the weights every neuron holds; false when the neurons disagree or one
// has no whole weights.
bool ReadLayerChunk(LChunkReader& reader, const LChunkHeader& header, LayerChunk& layer) {
  layer.header = header;
  for (LChunkIterator neuron(reader, header); neuron.IsValid(); neuron.Next()) {
    if (neuron.Current().tag != kTagNeuron) continue;
    uint64_t bytes = UINT64_MAX;
    for (LChunkIterator part(reader, neuron.Current()); part.IsValid(); part.Next()) {
      if (part.Current().tag == kTagWeights) bytes = part.Current().length;
    }
    if (bytes == UINT64_MAX || bytes % sizeof(double) != 0) return false;
    if (layer.neurons++ == 0) layer.weights = bytes / sizeof(double);
    if (bytes / sizeof(double) != layer.weights || layer.neurons > kMaxConvChainChannels)
      return false;
  }
  return reader.IsActive();
}

// The kernel of a layer of in input channels; 0 when its weights are no odd square of them.
int KernelOf(const LayerChunk& layer, int in) {
  if (layer.weights == 0 || layer.weights % uint64_t(in) != 0) return 0;
  const uint64_t taps = layer.weights / uint64_t(in);
  for (int k = 1; k <= kMaxConvChainKernel; k += 2) {
    if (uint64_t(k) * uint64_t(k) == taps) return k;
  }
  return 0;
}

// Builds the layer alone (one output pixel), loads its neurons and takes it in single precision,
// its input widened to inStride values a pixel (the previous layer's stored values).
bool LoadConv(LChunkReader& reader, const LayerChunk& chunk, int in, int inStride, int k, bool relu,
              LFloatConv& conv) {
  LNeuralNetwork network;
  network.SetInputSize(uint64_t(in) * uint64_t(k) * uint64_t(k));
  const uint64_t out = chunk.neurons, side = uint64_t(k);
  LNeuralLayer* layer =
      relu ? AddConvReLULayer(network, out, uint64_t(in), side, side, side, 1, 0, 1)
           : AddConvLayer(network, out, uint64_t(in), side, side, side, 1, 0, 1);
  if (layer == nullptr || !network.IsBuilt() || layer->Load(reader, chunk.header) != 0 ||
      !TakeFloatConv(*layer, conv))
    return false;
  if (inStride == in) return true;
  // The extra input values are 0 and get weight 0.
  // The file's counts were bounded before anything was built (kMaxConvChainWeights).
  std::vector<float> wide(size_t(k) * k * size_t(inStride) * size_t(conv.outStride), 0.0f);
  for (size_t tap = 0; tap < size_t(k) * k; ++tap) {
    std::copy_n(conv.weights.begin() + ptrdiff_t(tap * size_t(in) * size_t(conv.outStride)),
                size_t(in) * size_t(conv.outStride),
                wide.begin() + ptrdiff_t(tap * size_t(inStride) * size_t(conv.outStride)));
  }
  conv.weights.swap(wide);
  conv.inChannels = inStride;
  return true;
}

}  // namespace

int LoadConvChain(LProgressHandler& progress, const char* path, int inChannels, LConvChain& chain) {
  chain = LConvChain();
  if (inChannels <= 0 || inChannels > kMaxConvChainChannels) return 2;
  LNetworkFileReader file(path);
  if (!file.Chunks()) return 2;
  LChunkReader& reader = *file.Chunks();

  // The shape first, every count checked before anything is built.
  std::vector<LayerChunk> convs;
  LayerChunk skip;
  bool hasSkip = false, shapeLayers = false;
  for (LChunkIterator child(reader, reader.Root()); child.IsValid(); child.Next()) {
    if (progress.IsCancelled()) return 1;
    const uint16_t tag = child.Current().tag;
    if (tag != kTagLayer && tag != kTagInputSkipLayer) continue;
    LayerChunk layer;
    if (!ReadLayerChunk(reader, child.Current(), layer)) return 2;
    if (tag == kTagInputSkipLayer) {
      if (hasSkip || layer.neurons == 0) return 2;
      hasSkip = true;
      skip = layer;
    } else if (layer.neurons == 0) {
      shapeLayers = true;
    } else if (shapeLayers || convs.size() == kMaxConvChainLayers) {
      return 2;
    } else {
      convs.push_back(layer);
    }
  }
  if (!reader.IsActive() || convs.empty()) return 2;

  uint64_t weights = 0;
  int in = inChannels, inStride = inChannels;
  for (size_t i = 0; i < convs.size(); ++i) {
    const int k = KernelOf(convs[i], in);
    weights += uint64_t(k) * k * uint64_t(inStride) * convs[i].neurons;
    chain.context += k / 2;
    if (k == 0 || weights > kMaxConvChainWeights || chain.context > kMaxConvChainContext) return 2;
    in = int(convs[i].neurons);
    inStride = (in + kFloatConvChannelStep - 1) / kFloatConvChannelStep * kFloatConvChannelStep;
  }
  int skipKernel = 0;
  if (hasSkip) {
    skipKernel = KernelOf(skip, inChannels);
    // The skip reads inside what the chain reads, and adds to each of its outputs.
    if (skipKernel == 0 || skipKernel / 2 > chain.context || skip.neurons != convs.back().neurons)
      return 2;
  }

  chain.layers.resize(convs.size());
  in = inChannels;
  inStride = inChannels;
  for (size_t i = 0; i < convs.size(); ++i) {
    if (progress.IsCancelled()) return 1;
    const int k = KernelOf(convs[i], in);
    if (!LoadConv(reader, convs[i], in, inStride, k, i + 1 < convs.size(), chain.layers[i]))
      return 2;
    TakeWinogradWeights(chain.layers[i]);
    in = chain.layers[i].outChannels;
    inStride = chain.layers[i].outStride;
  }
  if (hasSkip && !LoadConv(reader, skip, inChannels, inChannels, skipKernel, false, chain.skip))
    return 2;
  return reader.IsActive() ? 0 : 2;
}

size_t ConvChainPlaneValues(const LConvChain& chain, int height, int width) {
  size_t values = 0;
  for (const LFloatConv& conv : chain.layers) {
    height = conv.OutputSize(height);
    width = conv.OutputSize(width);
    values = std::max(values, size_t(height) * size_t(width) * size_t(conv.outStride));
  }
  return values;
}

size_t ConvChainSkipValues(const LConvChain& chain, int height, int width) {
  if (!chain.HasSkip()) return 0;
  return size_t(chain.skip.OutputSize(height)) * size_t(chain.skip.OutputSize(width)) *
         size_t(chain.skip.outStride);
}

float* RunConvChain(const LConvChain& chain, const float* input, int height, int width,
                    int originY, int originX, float* const planes[2], float* skipPlane) {
  // The skip over the whole input first: the last layer adds its centre to each of its values.
  const float* addend = nullptr;
  long addendRow = 0;
  if (chain.HasSkip()) {
    RunFloatConv(chain.skip, input, height, width, skipPlane);
    const int skipWidth = chain.skip.OutputSize(width);
    const int margin = chain.context - chain.skip.kernel / 2;
    addendRow = long(skipWidth) * chain.OutStride();
    addend = skipPlane + (long(margin) * skipWidth + margin) * chain.OutStride();
  }
  // The plane each layer reads (-1: the input) and the values from one of its rows to the next.
  int at = -1;
  long row = long(width) * (chain.layers.empty() ? 0 : chain.layers[0].inChannels);
  int h = height, w = width;
  for (size_t i = 0; i < chain.layers.size(); ++i) {
    const LFloatConv& conv = chain.layers[i];
    const int reach = conv.kernel / 2;
    originY += reach;
    originX += reach;
    const bool last = i + 1 == chain.layers.size();
    const int outHeight = conv.OutputSize(h), outWidth = conv.OutputSize(w);
    const float* from = at < 0 ? input : planes[at];
    // A layer between others in blocks writes over its input: the planes it reads and writes
    // stay in the caches longer.
    if (!last && at == 0 &&
        RunFloatConvInBlocks(conv, from, row, h, w, planes[0], row, originY, originX)) {
      h = outHeight;
      w = outWidth;
      continue;
    }
    const int to = at == 0 ? 1 : 0;
    const long toRow = long(outWidth) * conv.outStride;
    const float* add = last ? addend : nullptr;
    if (at < 0 || !RunFloatConvInBlocks(conv, from, row, h, w, planes[to], toRow, originY, originX,
                                        add, addendRow)) {
      // The direct loops read rows side by side: an input written in place closes up first.
      const long side = long(w) * conv.inChannels;
      if (at >= 0 && row != side) {
        for (int y = 1; y < h; ++y)
          std::memmove(planes[at] + y * side, planes[at] + y * row, size_t(side) * sizeof(float));
      }
      RunFloatConvAt(conv, from, h, w, planes[to], originY, originX, add, addendRow);
    }
    at = to;
    row = toRow;
    h = outHeight;
    w = outWidth;
  }
  return at < 0 ? planes[0] : planes[at];
}
