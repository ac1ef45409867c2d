// A network: a chain of layers run forward over an input buffer, saved to and loaded from the
// chunked network files (LChunkFile.h). The structure is fixed by the code that builds a network;
// a file only supplies the parameters of the layers, in list order.
#pragma once

#include <cstdint>
#include <memory>

#include "base/files/LFile.h"
#include "nn/LNeuralLayer.h"

class LBufferedFileReader;
class LChunkReader;
class LProgressHandler;

// A network file opened for reading its chunks.
class LNetworkFileReader {
 public:
  explicit LNetworkFileReader(const char* path);
  ~LNetworkFileReader();
  LNetworkFileReader(const LNetworkFileReader&) = delete;
  LNetworkFileReader& operator=(const LNetworkFileReader&) = delete;
  // The file's chunks; null when it cannot be read or is no network file.
  LChunkReader* Chunks() { return chunks.get(); }

 private:
  LFile file;
  std::unique_ptr<LBufferedFileReader> buffered;
  std::unique_ptr<LChunkReader> chunks;
};

class LNeuralNetwork {
 public:
  LNeuralNetwork();
  virtual ~LNeuralNetwork();
  LNeuralNetwork(const LNeuralNetwork&) = delete;
  LNeuralNetwork& operator=(const LNeuralNetwork&) = delete;

  // Runs every layer in list order.
  virtual void Run();
  // SetInput, Run, then element 0 of the last layer's output (0 without one).
  virtual double Forward(const LNeuralVector& vector);
  // SetInput, then the layers one by one with a cancellation check and progress k / n after
  // each: 0 done, 1 cancelled.
  virtual int RunWithProgress(LProgressHandler& progress, const LNeuralVector& vector);
  // Copies the vector when its count equals the input count; otherwise nothing happens.
  virtual void SetInput(const LNeuralVector& vector);
  // 0 done, 1 cancelled, 2 failed. Save writes beside the path and renames over it only when
  // the whole file was written, so a cancelled or failed save leaves the old file as it was.
  virtual int Save(LProgressHandler& progress, const char* path);
  // 0 done (also when the file has fewer layer chunks than the network has layers), 1 cancelled,
  // 2 failed: no such file, a wrong header, a damaged or truncated chunk, more layer chunks than
  // layers, a layer that rejects its chunk, or a network with an unbuilt layer.
  virtual int Load(LProgressHandler& progress, const char* path);
  virtual int SaveLayers(LProgressHandler& progress, LChunkWriter& writer);
  // Like Load over the children of parent, but done as soon as the last layer is loaded.
  virtual int LoadLayers(LProgressHandler& progress, LChunkReader& reader,
                         const LChunkHeader& parent);

  // Deletes every layer and obtains a new input buffer of count values (zeroed). When it is
  // refused the input count is 0.
  void SetInputSize(uint64_t count);
  // Element index of the last layer's output; 0 without a last layer with nodes or past the end.
  double GetOutputValue(uint64_t index) const;

  // Links a layer after the last one; the network owns it from then on (also null-safe).
  void AppendLayer(LNeuralLayer* layer);
  // Unlinks and deletes the last count layers.
  void DeleteLastLayers(uint64_t count);
  uint64_t CountLayers() const;
  // The layer at a position of the list, or null.
  LNeuralLayer* LayerAt(uint64_t position) const;
  // True when the network has layers and every one of them is built.
  bool IsBuilt() const;
  // Random weights for every layer (tests and training-free experiments).
  void InitWeights();

  LNeuralLayer* first = nullptr;
  LNeuralLayer* last = nullptr;
  uint64_t inputCount = 0;
  double* input = nullptr;

 protected:
  void DeleteLayers();
};

// Appends a layer of a kind built from the last layer, or from the network's input buffer when
// the network has none yet; a layer whose expected input does not match is left unbuilt.
template <class Layer, class... Args>
Layer* AppendNeuralLayer(LNeuralNetwork& network, const Args&... args) {
  Layer* layer = network.last != nullptr ? new Layer(network.last, args...)
                                         : new Layer(static_cast<const double*>(network.input),
                                                     network.inputCount, args...);
  network.AppendLayer(layer);
  return layer;
}
