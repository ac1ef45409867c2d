/*
 * Builds convolution and dense layers out of neurons and runs them across threads. A form's build
 * step calls Begin, which sizes and allocates the output and adds one neuron per output channel,
 * and then narrows what each neuron reads. Running a convolution layer gathers up to four neurons
 * that read the same channels into one kernel job, and cuts the output into row bands when there
 * are too few such blocks. Normalised neurons first receive raw sums from the kernel loops, and
 * their finishing step needs the whole plane before it can normalise and activate it.
 */
#include "nn/ConvolutionLayers.h"

#include <algorithm>
#include <cmath>

#include "nn/ConvolutionKernels.h"
#include "nn/LChunkFile.h"
#include "nn/NeuralTasks.h"

namespace {

// Multiply-adds below which a task is not worth handing to another thread.
constexpr uint64_t kMinTaskWork = 1 << 18;
// Tasks per thread, so that a thread busy elsewhere does not hold up the whole layer.
constexpr uint64_t kTasksPerThread = 3;

}  // namespace

// Size 224, padding 1, kernel 3, stride 2 and dilation 1 give padded 226, span 3 and (226 - 3) / 2
// + 1 = 112. A result of 0 means no output: a zero argument other than padding, an overflow, or a
// kernel span wider than the padded input.
uint64_t ConvOutputSize(uint64_t size, uint64_t padding, uint64_t kernel, uint64_t stride,
                        uint64_t dilation) {
  if (size == 0 || kernel == 0 || stride == 0 || dilation == 0) return 0;
  uint64_t padded, span;
  if (__builtin_mul_overflow(padding, 2, &padded) || __builtin_add_overflow(padded, size, &padded))
    return 0;
  if (__builtin_mul_overflow(dilation, kernel - 1, &span) || __builtin_add_overflow(span, 1, &span))
    return 0;
  if (padded < span) return 0;
  return (padded - span) / stride + 1;
}

// ---- Neurons -----------------------------------------------------------------------------------

void LConvolutionNeuron::FillJob(LConvKernelJob& job, int slot) const {
  // Called once for each slot of a block. The shared fields are rewritten every time, so neurons
  // put into one job must agree on geometry, channelInput and activation; only weights, bias and
  // output are kept per slot.
  job.input = channelInput;
  job.channels = channels;
  job.height = inHeight;
  job.width = inWidth;
  job.kernel = kernel;
  job.stride = stride;
  job.padding = padding;
  job.dilation = dilation;
  job.outHeight = outHeight;
  job.outWidth = outWidth;
  job.count = std::max(job.count, slot + 1);
  job.weights[slot] = weights;
  job.bias[slot] = bias;
  job.output[slot] = output;
  // A null activation leaves sum plus bias in the plane, because the statistics must be taken
  // before the activation is applied.
  job.activation = IsNormalised() ? nullptr : activation;
}

void LConvolutionNeuron::Run() {
  LConvKernelJob job;
  FillJob(job, 0);
  RunConvolutionRows(job, 0, outHeight);
  FinishOutput();
}

void LBatchNormConvNeuron::FinishOutput() {
  const uint64_t n = outHeight * outWidth;
  double* y = output;
  if (n == 0) return;
  double sum = 0, squares = 0;
  // Without batch statistics both sums stay 0 and are not used; TakeStatistics then normalises
  // with the running values.
  if (batchStatistics) {
    for (uint64_t i = 0; i < n; ++i) {
      sum += y[i];
      squares += y[i] * y[i];
    }
  }
  const LNormalisation norm = TakeStatistics(sum, squares);
  // Leaving here skips the activation as well as the normalisation.
  if (norm.raw) return;
  for (uint64_t i = 0; i < n; ++i) y[i] = activation(nullptr, norm.Apply(y[i]));
}

// Turns the plane's sum and sum of squares into a normalisation and updates the running values on
// the way. For the values 1, 2, 3 the sum is 6, the squares 14 and the mean 2, so deviations = -24
// + (14 + 12) = 2.
LNormalisation LBatchNormConvNeuron::TakeStatistics(double sum, double squares) {
  const uint64_t n = outHeight * outWidth;
  const double count = double(n);
  if (depthwiseNormalisation) {
    if (batchStatistics) {
      // The depthwise form replaces the running values outright, without momentum, and the final
      // return then normalises with them. Values 1 and 3 give mean 2 and variance 10 / 2 - 4 = 1.
      runningMean = sum / count;
      runningVariance = squares / count - (sum / count) * (sum / count);
    }
  } else if (batchStatistics) {
    const double mean = sum / count;
    const double deviations = (-2 * mean * sum) + (squares + mean * count * mean);
    runningMean = mean * momentum + runningMean * (1 - momentum);
    // One value has no spread: it stays the raw sum.
    if (n == 1) return LNormalisation{0, 1, 1, 0, true};
    // The running variance divides by count - 1 while the plane itself is normalised with count:
    // deviations of 2 over three values give 1 here and 2/3 below. The return above for a single
    // value keeps this from dividing by zero.
    runningVariance = (deviations / (count - 1)) * momentum + (1 - momentum) * runningVariance;
    const double variance = deviations / count;
    // A plane of equal values has no variance, or a slightly negative one after rounding, so the
    // factor falls back to 1.
    return LNormalisation{mean, variance > 0 ? 1 / std::sqrt(variance) : 1, scale, shift, false};
  }
  return LNormalisation{runningMean, runningVariance > 0 ? 1 / std::sqrt(runningVariance) : 1,
                        scale, shift, false};
}

bool LBatchNormConvNeuron::ShareParameters(const LNeuron& owner) {
  // The base call goes first, and nothing is copied when it refuses. Where it succeeds, owner must
  // be a batch-norm neuron, since the cast does not test that. The statistics are copied, so the
  // two neurons drift apart once either runs with batch statistics.
  if (!LConvolutionNeuron::ShareParameters(owner)) return false;
  const auto& from = static_cast<const LBatchNormConvNeuron&>(owner);
  runningMean = from.runningMean;
  runningVariance = from.runningVariance;
  scale = from.scale;
  shift = from.shift;
  momentum = from.momentum;
  batchStatistics = from.batchStatistics;
  depthwiseNormalisation = from.depthwiseNormalisation;
  return true;
}

void LBatchNormConvNeuron::Save(LChunkWriter& writer) {
  LNeuron::Save(writer);
  // Loading goes by tag, so each value needs its own tag here and a matching case in
  // LoadParameter.
  writer.WriteFloatChunk(kTagRunningMean, -1, runningMean);
  writer.WriteFloatChunk(kTagRunningVariance, -1, runningVariance);
  writer.WriteFloatChunk(kTagScale, -1, scale);
  writer.WriteFloatChunk(kTagShift, -1, shift);
}

void LBatchNormConvNeuron::LoadParameter(LChunkReader& reader, const LChunkHeader& chunk) {
  switch (chunk.tag) {
    case kTagRunningMean:
      reader.ReadFloat(chunk, runningMean);
      break;
    case kTagRunningVariance:
      reader.ReadFloat(chunk, runningVariance);
      break;
    case kTagScale:
      reader.ReadFloat(chunk, scale);
      break;
    case kTagShift:
      reader.ReadFloat(chunk, shift);
      break;
    default:
      break;
  }
}

void LDenseNeuron::Run() {
  double sum = 0;
  for (uint64_t i = 0; i < inputCount; ++i) sum += weights[i] * input[i];
  *output = ActivationIdentity(nullptr, sum + bias);
}

// ---- Convolution layers ------------------------------------------------------------------------

bool LConvolutionLayer::Begin(const LConvShape& s, uint64_t weightCount, uint64_t tapDilation,
                              uint64_t sizeDilation) {
  // tapDilation spaces the taps the kernel loops read, while sizeDilation only sizes the output;
  // the depthwise forms can pass different values for the two.
  shape = s;
  shape.dilation = sizeDilation;
  outHeight = ConvOutputSize(s.height, s.padding, s.kernel, s.stride, sizeDilation);
  outWidth = ConvOutputSize(s.width, s.padding, s.kernel, s.stride, sizeDilation);
  if (outHeight == 0 || outWidth == 0 || s.outChannels == 0 || s.inChannels == 0 ||
      weightCount == 0 || weightCount == UINT64_MAX ||
      !HasInput(NeuralProduct(s.inChannels, s.height, s.width)))
    return false;
  if (!AllocateOutput(NeuralProduct(s.outChannels, outHeight, outWidth), s.outChannels))
    return false;
  const uint64_t plane = outHeight * outWidth;
  for (uint64_t i = 0; i < s.outChannels; ++i) {
    LConvolutionNeuron* neuron;
    // normalised_ must be set before Begin is called, because it decides the class that the
    // batch-norm and depthwise builds later cast to.
    if (normalised_)
      neuron = new LBatchNormConvNeuron(weightCount, input, inputCount);
    else
      neuron = new LConvolutionNeuron(weightCount, input, inputCount);
    if (!neuron->HasWeights()) {
      // Not yet handed to AddNode, so it has to be deleted separately before the layer is unbuilt.
      delete neuron;
      Unbuild();
      return false;
    }
    neuron->inChannels = s.inChannels;
    neuron->inHeight = s.height;
    neuron->inWidth = s.width;
    neuron->kernel = s.kernel;
    neuron->stride = s.stride;
    neuron->padding = s.padding;
    neuron->dilation = tapDilation;
    neuron->outHeight = outHeight;
    neuron->outWidth = outWidth;
    // These defaults read every input channel; the grouped and depthwise builds narrow them
    // afterwards.
    neuron->channelInput = input;
    neuron->channels = s.inChannels;
    // Output planes lie back to back in neuron order, so no two neurons write the same value.
    neuron->output = output + i * plane;
    AddNode(neuron);
  }
  return true;
}

void LConvolutionLayer::Build(const LConvShape& s, LConvForm form, LActivationFunction activation,
                              double momentum, bool batchStatistics) {
  switch (form) {
    case kConvPlain:
      return BuildPlain(s, activation);
    case kConvBatchNorm:
      return BuildBatchNorm(s, activation, momentum, batchStatistics);
    case kConvDepthwise:
      // The caller's activation is not passed on to either depthwise form, which sets
      // ActivationReLU6 itself.
      return BuildDepthwise(s, momentum, batchStatistics, false);
    case kConvDilatedDepthwise:
      return BuildDepthwise(s, momentum, batchStatistics, true);
  }
}

void LConvolutionLayer::BuildPlain(const LConvShape& s, LActivationFunction activation) {
  const uint64_t g = s.groups;
  if (s.kernel == 0 || s.stride == 0) return;
  // Group counts 0 and 1 both mean ungrouped. From 2 up, both channel counts must divide evenly,
  // or the perGroup and groupChannels arithmetic would leave channels over.
  if (g >= 2 &&
      (s.outChannels < g || s.inChannels < g || s.inChannels % g != 0 || s.outChannels % g != 0))
    return;
  if (!Begin(s, NeuralProduct(s.kernel, s.kernel, s.inChannels), 1, 1)) return;
  const uint64_t perGroup = g >= 2 ? s.outChannels / g : s.outChannels;
  const uint64_t groupChannels = g >= 2 ? s.inChannels / g : s.inChannels;
  for (uint64_t i = 0; i < neuronCount; ++i) {
    auto* neuron = static_cast<LConvolutionNeuron*>(neurons[i]);
    neuron->groups = g;
    // With 8 outputs, 4 inputs and 2 groups, perGroup is 4 and groupChannels is 2, so neuron 5
    // belongs to group 1 and its input starts at channel 2.
    neuron->groupIndex = g >= 2 ? i / perGroup : 0;
    neuron->channels = groupChannels;
    neuron->channelInput = input + neuron->groupIndex * groupChannels * s.height * s.width;
    neuron->activation = activation;
  }
  // A set is a run of neighbouring neurons reading the same channels; Run never mixes two sets in
  // one job.
  neuronsPerSet_ = perGroup;
}

void LConvolutionLayer::BuildBatchNorm(const LConvShape& s, LActivationFunction activation,
                                       double momentum, bool batchStatistics) {
  if (s.kernel == 0 || s.stride == 0) return;
  LConvShape ungrouped = s;
  ungrouped.groups = 1;
  normalised_ = true;
  if (!Begin(ungrouped, NeuralProduct(s.kernel, s.kernel, s.inChannels), 1, 1)) return;
  for (uint64_t i = 0; i < neuronCount; ++i) {
    auto* neuron = static_cast<LBatchNormConvNeuron*>(neurons[i]);
    neuron->activation = activation;
    neuron->momentum = momentum;
    neuron->batchStatistics = batchStatistics;
  }
  neuronsPerSet_ = neuronCount;
}

void LConvolutionLayer::BuildDepthwise(const LConvShape& s, double momentum, bool batchStatistics,
                                       bool dilated) {
  if (s.kernel == 0 || s.stride == 0 || s.dilation == 0) return;
  if (s.kernel == 1 && s.dilation >= 2) return;
  if (dilated && s.kernel != 3) return;
  // Neuron i reads input channel i.
  if (s.outChannels != s.inChannels) return;
  normalised_ = true;
  LConvShape depthwise = s;
  depthwise.groups = s.inChannels;
  // Each neuron holds a single kernel plane of weights, as it reads one channel. The output is
  // sized with s.dilation in both forms, but the taps are spread only in the dilated one.
  if (!Begin(depthwise, NeuralProduct(s.kernel, s.kernel), dilated ? s.dilation : 1, s.dilation))
    return;
  const uint64_t inPlane = s.height * s.width;
  for (uint64_t i = 0; i < neuronCount; ++i) {
    auto* neuron = static_cast<LBatchNormConvNeuron*>(neurons[i]);
    neuron->inputCount = inPlane;
    neuron->groups = s.inChannels;
    neuron->groupIndex = i;
    neuron->channelIndex = i;
    neuron->channels = 1;
    neuron->channelInput = input + i * inPlane;
    neuron->activation = ActivationReLU6;
    neuron->momentum = momentum;
    neuron->batchStatistics = batchStatistics;
    neuron->depthwiseNormalisation = true;
  }
  // No two neurons share an input channel, so each forms a block of its own.
  neuronsPerSet_ = 1;
}

void LConvolutionLayer::Run() {
  // A zero set size would be a divisor below.
  if (!IsBuilt() || neuronsPerSet_ == 0) return;
  const uint64_t perSet = neuronsPerSet_;
  // Rounded up: a set of 6 neurons needs two blocks, of 4 and 2, and 12 such neurons make 4
  // blocks.
  const uint64_t blocksPerSet =
      (perSet + LConvKernelJob::kMaxNeurons - 1) / LConvKernelJob::kMaxNeurons;
  const uint64_t blocks = neuronCount / perSet * blocksPerSet;
  const auto* sample = static_cast<const LConvolutionNeuron*>(neurons[0]);
  const uint64_t blockWork = NeuralProduct(std::min<uint64_t>(perSet, LConvKernelJob::kMaxNeurons),
                                           NeuralProduct(outHeight, outWidth, sample->channels),
                                           shape.kernel * shape.kernel);
  const uint64_t threads = uint64_t(GetNeuralThreadCount());
  // Enough pieces to keep every thread busy (rows are split into bands only when the blocks
  // alone are too few), and no task smaller than is worth handing to a thread.
  const uint64_t totalWork = NeuralProduct(blockWork, blocks);
  const uint64_t wanted =
      std::clamp<uint64_t>(totalWork / kMinTaskWork, 1, threads * kTasksPerThread);
  // With 24 pieces wanted and 5 blocks, each block is cut into 5 bands, giving 25 items; a band is
  // never thinner than one row.
  const uint64_t bands = wanted > blocks ? std::min(outHeight, (wanted + blocks - 1) / blocks) : 1;
  const uint64_t items = blocks * bands;
  const uint64_t tasks = std::clamp<uint64_t>(totalWork / kMinTaskWork, 1, items);
  // With whole planes per item, the normalisation follows the sums in the same task.
  const bool finishInItem = normalised_ && bands == 1;
  auto runItem = [&](uint64_t item) {
    // The bands of a block are neighbouring items: with 3 bands, item 7 is band 1 of block 2.
    const uint64_t block = item / bands;
    const uint64_t band = item % bands;
    const uint64_t inSet = block % blocksPerSet * LConvKernelJob::kMaxNeurons;
    // With sets of 6, block 3 is the second block of set 1: inSet is 4, firstNeuron is 6 + 4 = 10
    // and count is 2.
    const uint64_t firstNeuron = block / blocksPerSet * perSet + inSet;
    const uint64_t count = std::min<uint64_t>(LConvKernelJob::kMaxNeurons, perSet - inSet);
    LConvKernelJob job;
    for (uint64_t slot = 0; slot < count; ++slot)
      static_cast<const LConvolutionNeuron*>(neurons[firstNeuron + slot])->FillJob(job, int(slot));
    // Each band ends where the next begins, so no row is missed or done twice: 10 rows in 3 bands
    // give 0 to 3, 3 to 6 and 6 to 10.
    RunConvolutionRows(job, band * outHeight / bands, (band + 1) * outHeight / bands);
    if (finishInItem) {
      for (uint64_t slot = 0; slot < count; ++slot)
        static_cast<LConvolutionNeuron*>(neurons[firstNeuron + slot])->FinishOutput();
    }
  };
  RunNeuralTasks(tasks, [&](uint64_t firstTask, uint64_t endTask) {
    for (uint64_t item = firstTask * items / tasks; item < endTask * items / tasks; ++item)
      runItem(item);
  });
  // With several bands a plane is complete only after all of them, so normalising waits for a
  // second pass. This relies on the first RunNeuralTasks returning only when its tasks are done.
  if (normalised_ && !finishInItem) {
    const uint64_t parts = std::min(tasks, neuronCount);
    RunNeuralTasks(parts, [&](uint64_t firstPart, uint64_t endPart) {
      for (uint64_t i = firstPart * neuronCount / parts; i < endPart * neuronCount / parts; ++i)
        static_cast<LConvolutionNeuron*>(neurons[i])->FinishOutput();
    });
  }
}

// ---- Dense layer -------------------------------------------------------------------------------

LDenseLayer::LDenseLayer(LNeuralLayer* previous, uint64_t outputs)
    : LNeuralSingleInputLayer(previous) {
  Build(outputs);
}

LDenseLayer::LDenseLayer(const double* input, uint64_t inputCount, uint64_t outputs)
    : LNeuralSingleInputLayer(input, inputCount) {
  Build(outputs);
}

void LDenseLayer::Build(uint64_t outputs) {
  if (input == nullptr || inputCount == 0 || !AllocateOutput(outputs, outputs)) return;
  for (uint64_t i = 0; i < outputs; ++i) {
    auto* neuron = new LDenseNeuron(inputCount, input, inputCount);
    if (!neuron->HasWeights()) {
      delete neuron;
      Unbuild();
      return;
    }
    neuron->output = output + i;
    AddNode(neuron);
  }
}

void LDenseLayer::Run() {
  // A layer with less work than one task is worth is not split at all.
  if (NeuralProduct(neuronCount, inputCount) < kMinTaskWork) return LNeuralLayer::Run();
  // Each neuron writes only its own output value, so the ranges can run at the same time without
  // locking.
  RunNeuralTasks(neuronCount, [&](uint64_t first, uint64_t end) {
    for (uint64_t i = first; i < end; ++i) neurons[i]->Run();
  });
}
