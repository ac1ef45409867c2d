// Tensors, nodes and layers of the inference engine. Every number is a double. A tensor of C
// channels, H rows and W columns is C*H*W values, channel-major and row-major inside a channel:
// element (c, y, x) is at (c*H + y)*W + x. A layer owns its nodes and its output buffer; node i
// of a convolution layer writes output channel i.
#pragma once

#include <cstdint>

class LChunkWriter;
class LChunkReader;
struct LChunkHeader;
class LNeuron;

// A new array of count doubles (contents undefined) under the checked allocation rule, or null;
// a byte count that overflows is null too. Free with FreeNeuralArray (never delete[]).
double* AllocateNeuralArray(uint64_t count);
// The same, zero-filled.
double* AllocateZeroedNeuralArray(uint64_t count);
// count zeroed weights of a neuron, as AllocateZeroedNeuralArray.
double* AllocateNeuralWeights(uint64_t count);
// Frees an array of the functions above (null is fine).
void FreeNeuralArray(double* values);
struct LNeuralArrayDeleter {
  void operator()(double* values) const { FreeNeuralArray(values); }
};
// Asks for huge pages over the whole ones inside a large block of bytes: a network's values are
// written afresh by its first run, and page faults taken by several threads at once wait for
// each other.
void AdviseNeuralHugePages(void* block, uint64_t bytes);
// Frees the array in the slot, stores a new one there (null when refused) and returns it.
double* ReallocateNeuralArray(double*& slot, uint64_t count);

// While one lives on a thread, the arrays allocated there (a network being built: its layers'
// values and its weights) are cut one after another from large mappings of transparent huge
// pages instead of each coming from the heap. Its first run then faults its values in 2 MiB at a
// time: 4 KiB faults cost tens of microseconds each in a virtual machine, and when the networks
// of several workers fault at once they queue on one another (eight threads each faulting
// 96 MB in 4 KiB pages took 5 s, in huge pages 1.2 s). Pages an array never writes cost nothing.
// A mapping goes back to the system once the scope has ended and every array cut from it is
// freed.
class LNeuralArenaScope {
 public:
  LNeuralArenaScope();
  ~LNeuralArenaScope();
  LNeuralArenaScope(const LNeuralArenaScope&) = delete;
  LNeuralArenaScope& operator=(const LNeuralArenaScope&) = delete;

  // What an array is cut for: each kind has mappings of its own.
  enum Kind { kValues, kWeights, kSetAside, kKinds };
  // bytes from the scope's mappings (zero), a new one when they have no room; null when refused.
  double* Cut(uint64_t bytes, Kind kind);
  // bytes of values from the memory given back by Recycle (holding what was written there);
  // null when none of it has room.
  double* CutReused(uint64_t bytes);
  // Lets values cut later take the memory of count values at values (an array of values cut
  // here) from now on: its caller knows that each run reads them for the last time before it
  // writes any array cut later. A network's planes then use again the pages its first run has
  // already faulted in, instead of each faulting in pages of its own. Nothing happens for an
  // array cut elsewhere.
  void Recycle(const double* values, uint64_t count);
  // Bytes of values cut so far (memory taken again counted once).
  uint64_t ValueBytes() const { return valueBytes_; }

 private:
  LNeuralArenaScope* outer_;
  // The mappings arrays are cut from now: values, weights (all written when loaded) and values
  // set aside, apart.
  struct LNeuralArenaChunk* chunks_[kKinds] = {};
  // Memory of values given back, neighbours joined.
  struct Reusable {
    unsigned char* start;
    uint64_t bytes;
    struct LNeuralArenaChunk* chunk;
  };
  static constexpr int kMostReusable = 64;
  Reusable reusable_[kMostReusable] = {};
  int reusableCount_ = 0;
  uint64_t valueBytes_ = 0;
};

// Recycle on the thread's arena scope; nothing without one (arrays from the heap stay apart).
void RecycleNeuralValues(const double* values, uint64_t count);

// While one lives on a thread inside an LNeuralArenaScope, the values allocated there are cut
// from mappings of their own: layers whose planes a single-precision run never writes, so that
// none of their huge pages holds a part of values that it does write (which would fault in the
// whole page).
class LNeuralSetAsideScope {
 public:
  LNeuralSetAsideScope();
  ~LNeuralSetAsideScope();
  LNeuralSetAsideScope(const LNeuralSetAsideScope&) = delete;
  LNeuralSetAsideScope& operator=(const LNeuralSetAsideScope&) = delete;

 private:
  bool outer_;
};

// The product of the factors, or UINT64_MAX when it overflows; sizes of tensors pass through it
// so that an absurd shape is refused by the allocator instead of wrapping to a small one.
uint64_t NeuralProduct(uint64_t a, uint64_t b, uint64_t c = 1, uint64_t d = 1);

// The values handed to a network. A vector whose array was refused has count 0 and is not valid.
class LNeuralVector {
 public:
  explicit LNeuralVector(uint64_t count);
  ~LNeuralVector();
  LNeuralVector(const LNeuralVector&) = delete;
  LNeuralVector& operator=(const LNeuralVector&) = delete;

  // Nothing happens for an index at or past the count.
  void Set(uint64_t index, double value);

  uint64_t count = 0;
  double* data = nullptr;
  bool valid = false;
};

// One part of a layer's computation; it writes into its layer's output buffer.
class LNeuralNode {
 public:
  virtual ~LNeuralNode() = default;
  virtual void Run() = 0;
  virtual void Save(LChunkWriter& writer) = 0;
  // Reads the node's chunk; a damaged chunk leaves the reader inactive.
  virtual void Load(LChunkReader& reader, const LChunkHeader& chunk) = 0;
  virtual void InitWeights() = 0;
  virtual LNeuron* AsNeuron() { return nullptr; }

  double* output = nullptr;  // inside the layer's output buffer, not owned
};

// A node without parameters that reads one buffer.
class LNeuralSingleInputNode : public LNeuralNode {
 public:
  void Save(LChunkWriter&) override {}
  void Load(LChunkReader&, const LChunkHeader&) override {}
  void InitWeights() override {}

  uint64_t inputCount = 0;
  const double* input = nullptr;  // not owned
};

// A node without parameters that reads several buffers (its layer's tables).
class LNeuralMultiInputNode : public LNeuralNode {
 public:
  void Save(LChunkWriter&) override {}
  void Load(LChunkReader&, const LChunkHeader&) override {}
  void InitWeights() override {}

  const uint64_t* inputCounts = nullptr;
  const double* const* inputs = nullptr;
  uint64_t inputNumber = 0;
};

// A node with weights and a bias, saved as chunks 1007 (bias) and 1006 (weights).
class LNeuron : public LNeuralNode {
 public:
  // The weights start at zero; when they cannot be had the weight count is 0 and HasWeights is
  // false, which keeps the layer from counting as built. Under an LSharedWeightsScope there are
  // none yet: ShareParameters must give them before the neuron runs.
  explicit LNeuron(uint64_t weightCount);
  ~LNeuron() override;
  LNeuron(const LNeuron&) = delete;
  LNeuron& operator=(const LNeuron&) = delete;

  void Save(LChunkWriter& writer) override;
  void Load(LChunkReader& reader, const LChunkHeader& chunk) override;
  void InitWeights() override;
  LNeuron* AsNeuron() override { return this; }
  bool HasWeights() const { return weights != nullptr || awaitingWeights_; }
  // Frees this neuron's weights and reads owner's from then on (owner outliving it, and nothing
  // writing them while it runs); the bias and the other parameters are copied. false, with
  // nothing changed, when the weight counts or the kinds differ.
  virtual bool ShareParameters(const LNeuron& owner);

  uint64_t weightCount = 0;
  double* weights = nullptr;
  double bias = 0;

 protected:
  // A child chunk of the neuron other than its weights and bias; unknown ones are skipped.
  virtual void LoadParameter(LChunkReader& reader, const LChunkHeader& chunk);

 private:
  bool ownsWeights_ = true;
  bool awaitingWeights_ = false;
};

// While one lives on a thread, the neurons built there get no weights of their own, only their
// count: a network built to read another's weights (LNeuron::ShareParameters) allocates and
// clears none of them.
class LSharedWeightsScope {
 public:
  LSharedWeightsScope();
  ~LSharedWeightsScope();
  LSharedWeightsScope(const LSharedWeightsScope&) = delete;
  LSharedWeightsScope& operator=(const LSharedWeightsScope&) = delete;

 private:
  bool outer_;
};

// A neuron that reads an input buffer.
class LInputNeuron : public LNeuron {
 public:
  LInputNeuron(uint64_t weightCount, const double* input, uint64_t inputCount)
      : LNeuron(weightCount), inputCount(inputCount), input(input) {}
  // Uniform in +/- sqrt(6 / (2 * input count)).
  void InitWeights() override;

  uint64_t inputCount = 0;
  const double* input = nullptr;  // not owned
};

class LNeuralLayer {
 public:
  LNeuralLayer() = default;
  virtual ~LNeuralLayer();
  LNeuralLayer(const LNeuralLayer&) = delete;
  LNeuralLayer& operator=(const LNeuralLayer&) = delete;

  // Runs the nodes in table order.
  virtual void Run();
  virtual double* GetOutput() { return output; }
  // One 2001 chunk per node.
  virtual void Save(LChunkWriter& writer);
  // 0 done, 2 failed (a layer without nodes, more node chunks than nodes, damaged chunks).
  virtual int Load(LChunkReader& reader, const LChunkHeader& chunk);
  // Copies each neuron's weights from values[index...] (stopping at the first neuron they do not
  // fill) and advances index; each bias becomes 0.
  virtual void SetWeights(const double* values, uint64_t valueCount, uint64_t& index);
  virtual void SetBiases(const double* values, uint64_t valueCount);
  // False when the layer's shape was refused or its memory could not be had; such a layer has
  // no output, runs as nothing and fails to load.
  virtual bool IsBuilt() const { return neuronCount != 0; }
  virtual void InitWeights();

  LNeuralLayer* next = nullptr;  // not owned: the network links its layers
  uint64_t neuronCount = 0;
  LNeuralNode** neurons = nullptr;
  uint64_t outputCount = 0;
  double* output = nullptr;

 protected:
  // Obtains the output buffer (not zeroed: a run writes all of it) and a table for nodeCount
  // nodes (all null). On failure nothing is kept and the layer stays unbuilt. The table's count
  // is set by AddNode.
  bool AllocateOutput(uint64_t count, uint64_t nodeCount);
  void AddNode(LNeuralNode* node) { neurons[neuronCount++] = node; }
  // Deletes the nodes and the output, so that a layer whose nodes could not all be made stays
  // unbuilt and gives the layers built from it no input.
  void Unbuild();
};

// A layer reading one buffer: the previous layer's output or a raw buffer.
class LNeuralSingleInputLayer : public LNeuralLayer {
 public:
  uint64_t inputCount = 0;
  const double* input = nullptr;  // not owned

 protected:
  // An unbuilt previous layer gives no input, which the layer's shape check then refuses.
  explicit LNeuralSingleInputLayer(LNeuralLayer* previous);
  LNeuralSingleInputLayer(const double* input, uint64_t inputCount)
      : inputCount(inputCount), input(input) {}
  // True when there is an input of exactly the expected count.
  bool HasInput(uint64_t expected) const {
    return input != nullptr && expected != 0 && inputCount == expected;
  }
};

// A layer reading the outputs of several layers.
class LNeuralMultiInputLayer : public LNeuralLayer {
 public:
  ~LNeuralMultiInputLayer() override;

  const double** inputs = nullptr;
  uint64_t* inputCounts = nullptr;
  uint64_t inputNumber = 0;

 protected:
  LNeuralMultiInputLayer(LNeuralLayer* const* layers, uint64_t count);
};
