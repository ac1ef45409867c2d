#include "nn/LNeuralLayer.h"

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>

#include "base/strings/LTextUtils.h"
#include "base/threads/LMemory.h"
#include "nn/LChunkFile.h"
#include "nn/NeuralTasks.h"

namespace {

// Values zeroed in one piece: a few hundred page faults' worth.
constexpr uint64_t kMinZeroedPieceValues = uint64_t{1} << 17;

}  // namespace

double* AllocateNeuralArray(uint64_t count) {
  double* values = NewArrayChecked<double>(count);
  if (values != nullptr) AdviseNeuralHugePages(values, count * sizeof(double));
  return values;
}

void AdviseNeuralHugePages(void* block, uint64_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  if (block == nullptr || bytes < 2 * kHugePage) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

double* AllocateZeroedNeuralArray(uint64_t count) {
  double* values = AllocateNeuralArray(count);
  // A network's layers hold a few hundred megabytes: the first touch of their pages (the
  // zeroing) is most of building one, and goes on all cores.
  if (values != nullptr)
    RunNeuralPieces(count, 1, kMinZeroedPieceValues, [values](uint64_t first, uint64_t end) {
      memset(values + first, 0, (end - first) * sizeof(double));
    });
  return values;
}

double* ReallocateNeuralArray(double*& slot, uint64_t count) {
  delete[] slot;
  slot = AllocateNeuralArray(count);
  return slot;
}

uint64_t NeuralProduct(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  uint64_t ab, abc, abcd;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc) ||
      __builtin_mul_overflow(abc, d, &abcd))
    return UINT64_MAX;
  return abcd;
}

// ---- Vector ------------------------------------------------------------------------------------

LNeuralVector::LNeuralVector(uint64_t count) : data(AllocateZeroedNeuralArray(count)) {
  if (data != nullptr) {
    this->count = count;
    valid = true;
  }
}

LNeuralVector::~LNeuralVector() { delete[] data; }

void LNeuralVector::Set(uint64_t index, double value) {
  if (index < count && data != nullptr) data[index] = value;
}

// ---- Neurons -----------------------------------------------------------------------------------

namespace {
thread_local bool t_sharedWeights = false;
}  // namespace

LSharedWeightsScope::LSharedWeightsScope() : outer_(t_sharedWeights) { t_sharedWeights = true; }
LSharedWeightsScope::~LSharedWeightsScope() { t_sharedWeights = outer_; }

LNeuron::LNeuron(uint64_t weightCount) {
  if (t_sharedWeights && weightCount != 0 && weightCount != UINT64_MAX) {
    this->weightCount = weightCount;
    ownsWeights_ = false;
    awaitingWeights_ = true;
    return;
  }
  weights = AllocateZeroedNeuralArray(weightCount);
  if (weights != nullptr) this->weightCount = weightCount;
}

LNeuron::~LNeuron() {
  if (ownsWeights_) delete[] weights;
}

bool LNeuron::ShareParameters(const LNeuron& owner) {
  if (owner.weights == nullptr || owner.weightCount != weightCount ||
      typeid(owner) != typeid(*this))
    return false;
  if (ownsWeights_) delete[] weights;
  weights = owner.weights;
  ownsWeights_ = false;
  awaitingWeights_ = false;
  bias = owner.bias;
  return true;
}

void LNeuron::InitWeights() {
  for (uint64_t i = 0; i < weightCount; ++i) weights[i] = RandomSigned();
  bias = 0;
}

void LInputNeuron::InitWeights() {
  const double scale = inputCount != 0 ? std::sqrt(6.0 / (2.0 * double(inputCount))) : 0.0;
  for (uint64_t i = 0; i < weightCount; ++i) weights[i] = RandomSigned() * scale;
  bias = 0;
}

void LNeuron::Save(LChunkWriter& writer) {
  writer.WriteFloatChunk(kTagBias, -1, bias);
  writer.BeginChunk(kTagWeights, kChunkDoubles, -1);
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "weights are stored as they lie");
  writer.WriteBytes(weights, weightCount * sizeof(double));
  writer.EndChunk(kTagWeights);
}

void LNeuron::Load(LChunkReader& reader, const LChunkHeader& chunk) {
  for (LChunkIterator child(reader, chunk); child.IsValid(); child.Next()) {
    const LChunkHeader& header = child.Current();
    if (header.tag == kTagWeights) {
      // A shorter chunk replaces the leading weights; a longer one fills them all and the rest
      // is passed over. Only whole values are taken.
      uint64_t values = header.length / sizeof(double);
      if (values > weightCount) values = weightCount;
      reader.ReadBytes(weights, values * sizeof(double));
    } else if (header.tag == kTagBias) {
      reader.ReadFloat(header, bias);
    } else {
      LoadParameter(reader, header);
    }
  }
}

void LNeuron::LoadParameter(LChunkReader&, const LChunkHeader&) {}

// ---- Layers ------------------------------------------------------------------------------------

LNeuralLayer::~LNeuralLayer() {
  Unbuild();
  delete[] neurons;
}

void LNeuralLayer::Unbuild() {
  for (uint64_t i = 0; i < neuronCount; ++i) delete neurons[i];
  neuronCount = 0;
  delete[] output;
  output = nullptr;
  outputCount = 0;
}

bool LNeuralLayer::AllocateOutput(uint64_t count, uint64_t nodeCount) {
  if (count == 0 || nodeCount == 0) return false;
  // Not zeroed: every run writes the whole output before it is read, and the pages of a layer
  // whose output a run never writes (chained in single precision) then cost neither time nor memory.
  output = AllocateNeuralArray(count);
  neurons = new (std::nothrow) LNeuralNode* [nodeCount] {};
  if (output == nullptr || neurons == nullptr) {
    delete[] output;
    delete[] neurons;
    output = nullptr;
    neurons = nullptr;
    return false;
  }
  outputCount = count;
  return true;
}

void LNeuralLayer::Run() {
  for (uint64_t i = 0; i < neuronCount; ++i) neurons[i]->Run();
}

void LNeuralLayer::Save(LChunkWriter& writer) {
  for (uint64_t i = 0; i < neuronCount; ++i) {
    writer.BeginChunk(kTagNeuron, kChunkContainer, -1);
    neurons[i]->Save(writer);
    writer.CloseChunk(kTagNeuron);
  }
}

int LNeuralLayer::Load(LChunkReader& reader, const LChunkHeader& chunk) {
  if (!IsBuilt()) return 2;
  uint64_t next = 0;
  for (LChunkIterator child(reader, chunk); child.IsValid(); child.Next()) {
    if (child.Current().tag != kTagNeuron) continue;
    if (next == neuronCount) return 2;
    neurons[next++]->Load(reader, child.Current());
  }
  return reader.IsActive() ? 0 : 2;
}

void LNeuralLayer::SetWeights(const double* values, uint64_t valueCount, uint64_t& index) {
  for (uint64_t i = 0; i < neuronCount; ++i) {
    LNeuron* neuron = neurons[i] ? neurons[i]->AsNeuron() : nullptr;
    if (neuron == nullptr || index > valueCount || valueCount - index < neuron->weightCount) return;
    if (neuron->weightCount != 0)
      memcpy(neuron->weights, values + index, neuron->weightCount * sizeof(double));
    index += neuron->weightCount;
    neuron->bias = 0;
  }
}

void LNeuralLayer::SetBiases(const double* values, uint64_t valueCount) {
  for (uint64_t i = 0; i < neuronCount && i < valueCount; ++i) {
    if (LNeuron* neuron = neurons[i]->AsNeuron()) neuron->bias = values[i];
  }
}

void LNeuralLayer::InitWeights() {
  for (uint64_t i = 0; i < neuronCount; ++i) neurons[i]->InitWeights();
}

LNeuralSingleInputLayer::LNeuralSingleInputLayer(LNeuralLayer* previous) {
  if (previous != nullptr && previous->IsBuilt()) {
    input = previous->GetOutput();
    inputCount = input != nullptr ? previous->outputCount : 0;
  }
}

LNeuralMultiInputLayer::LNeuralMultiInputLayer(LNeuralLayer* const* layers, uint64_t count) {
  if (layers == nullptr || count == 0) return;
  inputs = new (std::nothrow) const double* [count] {};
  inputCounts = new (std::nothrow) uint64_t[count]{};
  if (inputs == nullptr || inputCounts == nullptr) return;
  inputNumber = count;
  for (uint64_t i = 0; i < count; ++i) {
    LNeuralLayer* layer = layers[i];
    if (layer != nullptr && layer->IsBuilt() && layer->GetOutput() != nullptr) {
      inputs[i] = layer->GetOutput();
      inputCounts[i] = layer->outputCount;
    }
  }
}

LNeuralMultiInputLayer::~LNeuralMultiInputLayer() {
  delete[] inputs;
  delete[] inputCounts;
}
