// Convolution layers run with single-precision sums (FloatConvolution.h): the input planes, zero
// padded, turned into channel-last pixels, the sums taken, and each sum normalised and activated
// in double precision exactly as the layer's own run does. A chain of layers, each reading the
// one before, passes its values from layer to layer as channel-last pixels, rounded to single
// precision as the next layer would read them from its planes: the same values, without the
// planes in between.
#pragma once

#include <utility>
#include <vector>

#include "nn/FloatConvolution.h"

class LConvolutionLayer;

// Buffers reused from one layer to the next.
struct LFloatConvScratch {
  std::vector<float> input, output;
};

// Runs layer (as taken by TakeFloatConvSums) on all cores into the layer's output. false
// (nothing written) when conv is not the layer's or memory is refused. The output does not depend
// on the number of threads.
bool RunConvLayerInFloat(LConvolutionLayer& layer, const LFloatConv& conv,
                         LFloatConvScratch& scratch);

// Runs count layers, each reading the previous one's output whole, the first from its input
// planes and only the last into its output planes (the others' outputs are left as they were;
// their normalisation statistics are taken). false, with nothing run, when the layers do not
// chain or memory is refused.
bool RunConvChainInFloat(LConvolutionLayer* const* layers, const LFloatConv* const* convs,
                         int count, LFloatConvScratch& scratch);

// The single-precision forms of chosen convolution layers, each run in place of the layer's own
// run.
class LFloatConvLayers {
 public:
  // Keeps the layer's form when TakeFloatConvSums gives one; false otherwise.
  bool Take(const LConvolutionLayer& layer);
  // Runs a layer taken in single precision (its own run when it was not taken or that fails).
  void Run(LConvolutionLayer& layer);
  // Runs a chain of layers as RunConvChainInFloat, or one by one as Run when it cannot.
  void RunChain(LConvolutionLayer* const* layers, int count);
  bool IsEmpty() const { return convs_.empty(); }

 private:
  std::vector<std::pair<const LConvolutionLayer*, LFloatConv>> convs_;
  LFloatConvScratch scratch_;

  const LFloatConv* Find(const LConvolutionLayer& layer) const;
};
