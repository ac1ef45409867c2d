// Convolution layers run with single-precision sums (FloatConvolution.h): the input planes, zero
// padded, turned into channel-last pixels, the sums taken, and each sum normalised and activated
// in double precision exactly as the layer's own run does. A chain of layers, each reading the
// one before, passes its values from layer to layer as channel-last pixels, rounded to single
// precision as the next layer would read them from its planes: the same values, without the
// planes in between.
#pragma once

#include <memory>
#include <vector>

#include "nn/FloatConvolution.h"

class LConvolutionLayer;

struct LFloatConvGeometry;
struct LFloatBlockFinish;

// Frees a buffer of a mapping of its own, bytes long.
struct LFloatMappingDeleter {
  size_t bytes = 0;
  void operator()(float* values) const;
};

// Buffers reused from one layer to the next, and from one run to the next.
struct LFloatConvScratch {
  LFloatConvScratch();
  ~LFloatConvScratch();
  LFloatConvScratch(LFloatConvScratch&&) noexcept;
  LFloatConvScratch& operator=(LFloatConvScratch&&) noexcept;

  // Grown only, never cleared: every value read is written first. Each in whole huge pages of
  // a mapping of its own: a network's first run faults them in 2 MiB at a time.
  std::unique_ptr<float[], LFloatMappingDeleter> input, output;
  size_t inputSize = 0, outputSize = 0;
  std::vector<LFloatConvGeometry> shapes;
  std::vector<LFloatBlockFinish> finishes;
};

// Runs layer (as taken by TakeFloatConvSums) on all cores into the layer's output. false
// (nothing written) when conv is not the layer's or memory is refused. The output does not depend
// on the number of threads.
bool RunConvLayerInFloat(LConvolutionLayer& layer, const LFloatConv& conv,
                         LFloatConvScratch& scratch);

// Where a layer reads its input from instead of its own input planes: parts of planes, each of
// its own height x width enlarged to the layer's input size by ResizeNearest's rule
// (ShapeLayers.h), their channels one after another as a concatenation (ShapeLayers.h) puts
// them, plus, when addend is not null, planes of the layer's input size, summed in double
// precision: the values the enlargements, the concatenation and the sum written out would have
// given, without the planes that hold them.
struct LFloatEnlargedPart {
  const double* planes = nullptr;
  uint64_t channels = 0, height = 0, width = 0;
};
struct LFloatEnlargedInput {
  static constexpr int kMostParts = 4;
  LFloatEnlargedPart parts[kMostParts];
  int partCount = 0;
  const double* addend = nullptr;
};

// Runs count layers, each reading the previous one's output whole, the first from its input
// planes (or from enlarged when not null) and only the last into its output planes (the others'
// outputs are left as they were; their normalisation statistics are taken). false, with nothing
// run, when the layers do not chain or memory is refused.
bool RunConvChainInFloat(LConvolutionLayer* const* layers, const LFloatConv* const* convs,
                         int count, LFloatConvScratch& scratch,
                         const LFloatEnlargedInput* enlarged = nullptr);

// The single-precision forms of chosen convolution layers, each run in place of the layer's own
// run.
class LFloatConvLayers {
 public:
  // Keeps the layer's form when TakeFloatConvSums gives one; false otherwise.
  bool Take(const LConvolutionLayer& layer);
  // The forms source took, read only and shared with it, each for the layer at the same place
  // of layers as source's layer in sourceLayers (layers of the same shapes). false, with nothing
  // kept, when a taken layer is not in sourceLayers or the shapes differ.
  bool Share(const LFloatConvLayers& source, const std::vector<const LConvolutionLayer*>& layers,
             const std::vector<const LConvolutionLayer*>& sourceLayers);
  // Runs a layer taken in single precision (its own run when it was not taken or that fails).
  void Run(LConvolutionLayer& layer);
  // Runs a chain of layers as RunConvChainInFloat, or one by one as Run when it cannot.
  void RunChain(LConvolutionLayer* const* layers, int count);
  // Runs a layer taken in single precision on an enlarged input; false, with nothing run, when
  // the layer was not taken or cannot run so (the caller then writes its input planes out).
  bool RunEnlarged(LConvolutionLayer& layer, const LFloatEnlargedInput& input);
  bool IsEmpty() const { return layers_.empty(); }
  // Sizes the buffers the runs share for the largest layer taken, before any run: grown layer by
  // layer instead, each smaller size would be faulted in by a first run and then given back.
  // Only reserves address space (no page is touched); a refusal leaves the runs to grow them.
  void ReserveForLargestLayer();

 private:
  std::vector<const LConvolutionLayer*> layers_;
  // The forms of layers_, in their order: shared by every copy that Share made.
  std::shared_ptr<std::vector<LFloatConv>> convs_;
  LFloatConvScratch scratch_;

  const LFloatConv* Find(const LConvolutionLayer& layer) const;
};
