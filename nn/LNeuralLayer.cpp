#include "nn/LNeuralLayer.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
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

// A mapping that arrays are cut from. The record lives apart from it: written into the mapping,
// it would fault in a huge page of a mapping whose arrays a run never writes.
struct LNeuralArenaChunk {
  std::atomic<uint64_t> references;  // arrays cut from it, and the scope while it cuts from it
  unsigned char* base;               // the mapping
  uint64_t length;                   // of the mapping
  uint64_t used;                     // bytes cut so far
};

namespace {

// A mapping serves many layers; a larger array gets one of its own size.
constexpr uint64_t kArenaChunkBytes = uint64_t{64} << 20;
constexpr uint64_t kNeuralHugePage = uint64_t{2} << 20;

thread_local LNeuralArenaScope* t_arena = nullptr;
thread_local bool t_setAside = false;

// The live mappings by address, so that a freed array finds its own: the arrays carry no header,
// whose write would fault in the huge page of every array a run never touches.
struct ArenaChunks {
  std::mutex lock;
  std::map<uintptr_t, LNeuralArenaChunk*> byStart;
};

ArenaChunks& LiveArenaChunks() {
  static ArenaChunks* chunks = new ArenaChunks;  // never destroyed: arrays may be freed late
  return *chunks;
}

LNeuralArenaChunk* FindArenaChunk(const double* values) {
  ArenaChunks& chunks = LiveArenaChunks();
  const auto at = reinterpret_cast<uintptr_t>(values);
  std::lock_guard<std::mutex> guard(chunks.lock);
  auto it = chunks.byStart.upper_bound(at);
  if (it == chunks.byStart.begin()) return nullptr;
  --it;
  return at < it->first + it->second->length ? it->second : nullptr;
}

void ReleaseArenaChunk(LNeuralArenaChunk* chunk) {
  if (chunk->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  {
    ArenaChunks& chunks = LiveArenaChunks();
    std::lock_guard<std::mutex> guard(chunks.lock);
    chunks.byStart.erase(reinterpret_cast<uintptr_t>(chunk->base));
  }
  munmap(static_cast<void*>(chunk->base), chunk->length);
  delete chunk;
}

}  // namespace

LNeuralArenaScope::LNeuralArenaScope() : outer_(t_arena) { t_arena = this; }

LNeuralSetAsideScope::LNeuralSetAsideScope() : outer_(t_setAside) { t_setAside = true; }
LNeuralSetAsideScope::~LNeuralSetAsideScope() { t_setAside = outer_; }

LNeuralArenaScope::~LNeuralArenaScope() {
  t_arena = outer_;
  for (LNeuralArenaChunk* chunk : chunks_) {
    if (chunk != nullptr) ReleaseArenaChunk(chunk);
  }
}

namespace {

// What Cut reserves for an array of bytes: cache-line starts; a value array of a huge page or
// more starts on one and fills its last, so that the arrays a run never writes (inside
// single-precision chains) share no huge page with those it does.
uint64_t ArenaLine(uint64_t bytes, LNeuralArenaScope::Kind kind) {
  return kind != LNeuralArenaScope::kWeights && bytes >= kNeuralHugePage ? kNeuralHugePage : 64;
}

}  // namespace

void LNeuralArenaScope::Recycle(const double* values, uint64_t count) {
  if (values == nullptr || count == 0 || count > (UINT64_MAX - 2 * kNeuralHugePage) / 8) return;
  LNeuralArenaChunk* chunk = FindArenaChunk(values);
  if (chunk == nullptr || chunk == chunks_[kWeights] || chunk == chunks_[kSetAside]) return;
  const uint64_t bytes = count * sizeof(double);
  const uint64_t line = ArenaLine(bytes, kValues);
  auto* start = reinterpret_cast<unsigned char*>(const_cast<double*>(values));
  uint64_t length = (bytes + line - 1) / line * line;
  if (start + length > chunk->base + chunk->length) return;
  // Joined with the memory given back just before or after it in the same mapping.
  for (int i = 0; i < reusableCount_;) {
    Reusable& r = reusable_[i];
    if (r.chunk == chunk && (r.start + r.bytes == start || start + length == r.start)) {
      if (r.start < start) start = r.start;
      length += r.bytes;
      reusable_[i] = reusable_[--reusableCount_];
      continue;
    }
    ++i;
  }
  if (reusableCount_ == kMostReusable) return;
  reusable_[reusableCount_++] = Reusable{start, length, chunk};
}

double* LNeuralArenaScope::CutReused(uint64_t bytes) {
  const uint64_t need = (bytes + 63) / 64 * 64;
  // The smallest that holds it, so that the larger stay whole for larger arrays.
  int best = -1;
  for (int i = 0; i < reusableCount_; ++i) {
    if (reusable_[i].bytes >= need && (best < 0 || reusable_[i].bytes < reusable_[best].bytes))
      best = i;
  }
  if (best < 0) return nullptr;
  Reusable& r = reusable_[best];
  auto* values = reinterpret_cast<double*>(r.start);
  r.chunk->references.fetch_add(1, std::memory_order_relaxed);
  r.start += need;
  r.bytes -= need;
  if (r.bytes < 64) reusable_[best] = reusable_[--reusableCount_];
  return values;
}

void RecycleNeuralValues(const double* values, uint64_t count) {
  if (t_arena != nullptr) t_arena->Recycle(values, count);
}

double* LNeuralArenaScope::Cut(uint64_t bytes, Kind kind) {
  if (bytes > UINT64_MAX - 2 * kNeuralHugePage) return nullptr;
  const uint64_t line = ArenaLine(bytes, kind);
  const uint64_t need = (bytes + line - 1) / line * line;
  LNeuralArenaChunk*& chunk = chunks_[kind];
  const auto start = [&] { return (chunk->used + line - 1) / line * line; };
  if (chunk == nullptr || start() > chunk->length || chunk->length - start() < need) {
    const uint64_t length = std::max(
        kArenaChunkBytes, (need + kNeuralHugePage - 1) / kNeuralHugePage * kNeuralHugePage);
    auto* fresh = new (std::nothrow) LNeuralArenaChunk{{1}, nullptr, length, 0};
    unsigned char* mapped = fresh != nullptr ? MapHugePageAligned(length) : nullptr;
    if (mapped == nullptr) {
      delete fresh;
      return nullptr;
    }
    fresh->base = mapped;
    {
      ArenaChunks& chunks = LiveArenaChunks();
      std::lock_guard<std::mutex> guard(chunks.lock);
      try {
        chunks.byStart[reinterpret_cast<uintptr_t>(mapped)] = fresh;
      } catch (const std::bad_alloc&) {
        munmap(mapped, length);
        delete fresh;
        return nullptr;
      }
    }
    if (chunk != nullptr) ReleaseArenaChunk(chunk);
    chunk = fresh;
  }
  chunk->used = start();
  auto* values = reinterpret_cast<double*>(chunk->base + chunk->used);
  chunk->used += need;
  if (kind == kValues) valueBytes_ += need;
  chunk->references.fetch_add(1, std::memory_order_relaxed);
  return values;
}

namespace {

// From the thread's arena when there is one (a fresh mapping: zero), else from the heap.
double* AllocateNeuralArrayOf(uint64_t count, bool weights, bool zeroed) {
  const uint64_t bytes = CheckedByteCount(count, sizeof(double));
  if (bytes == UINT64_MAX || !IsCheckedAllocationAllowed(bytes)) return nullptr;
  // A refused mapping leaves the array to the heap.
  if (t_arena != nullptr && bytes != 0) {
    const LNeuralArenaScope::Kind kind = weights     ? LNeuralArenaScope::kWeights
                                         : t_setAside ? LNeuralArenaScope::kSetAside
                                                      : LNeuralArenaScope::kValues;
    if (kind == LNeuralArenaScope::kValues) {
      if (double* values = t_arena->CutReused(bytes)) {
        if (zeroed) memset(values, 0, bytes);
        return values;
      }
    }
    if (double* values = t_arena->Cut(bytes, kind)) return values;
  }
  auto* values = new (std::nothrow) double[count];
  if (values == nullptr) return nullptr;
  AdviseNeuralHugePages(values, bytes);
  // A network's layers hold a few hundred megabytes: the first touch of their pages (the
  // zeroing) is most of building one, and goes on all cores.
  if (zeroed)
    RunNeuralPieces(count, 1, kMinZeroedPieceValues, [values](uint64_t first, uint64_t end) {
      memset(values + first, 0, (end - first) * sizeof(double));
    });
  return values;
}

}  // namespace

double* AllocateNeuralArray(uint64_t count) { return AllocateNeuralArrayOf(count, false, false); }

double* AllocateZeroedNeuralArray(uint64_t count) {
  return AllocateNeuralArrayOf(count, false, true);
}

double* AllocateNeuralWeights(uint64_t count) { return AllocateNeuralArrayOf(count, true, true); }

void FreeNeuralArray(double* values) {
  if (values == nullptr) return;
  if (LNeuralArenaChunk* chunk = FindArenaChunk(values)) return ReleaseArenaChunk(chunk);
  delete[] values;
}

void AdviseNeuralHugePages(void* block, uint64_t bytes) {
  if (block == nullptr || bytes < 2 * kNeuralHugePage) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kNeuralHugePage - 1) & ~(kNeuralHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kNeuralHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

double* ReallocateNeuralArray(double*& slot, uint64_t count) {
  FreeNeuralArray(slot);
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

LNeuralVector::~LNeuralVector() { FreeNeuralArray(data); }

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
  weights = AllocateNeuralWeights(weightCount);
  if (weights != nullptr) this->weightCount = weightCount;
}

LNeuron::~LNeuron() {
  if (ownsWeights_) FreeNeuralArray(weights);
}

bool LNeuron::ShareParameters(const LNeuron& owner) {
  if (owner.weights == nullptr || owner.weightCount != weightCount ||
      typeid(owner) != typeid(*this))
    return false;
  if (ownsWeights_) FreeNeuralArray(weights);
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
  FreeNeuralArray(output);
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
    FreeNeuralArray(output);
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
