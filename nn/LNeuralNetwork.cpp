/*
 * Keeps an owned, singly linked chain of layers over one input buffer, runs it front to back and
 * moves the layers' parameters to and from chunked files. Layers hold raw pointers to the input
 * buffer, so SetInputSize has to come before the first AppendLayer, and calling it again drops the
 * chain. A run is SetInput, then Run, then GetOutputValue on the last layer. Files store one layer
 * chunk per layer in list order and loading matches them by position alone, so the same chain must
 * exist before Load.
 */
#include "nn/LNeuralNetwork.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LFile.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFileWriter.h"
#include "base/threads/LProgressHandler.h"
#include "nn/LChunkFile.h"

namespace {

// Hands the root's layer chunks to the layers in list order. With stopAfterLast the walk ends
// as soon as the last layer is loaded; otherwise a layer chunk beyond the last layer fails.
int LoadLayerChunks(LNeuralLayer* layer, LProgressHandler& progress, LChunkReader& reader,
                    const LChunkHeader& parent, bool stopAfterLast) {
  // Chunks with other tags are stepped over. With two layers and three layer chunks the third
  // meets a null layer and gives 2, unless stopAfterLast has already ended the walk with 0 after
  // the second.
  for (LChunkIterator child(reader, parent); child.IsValid(); child.Next()) {
    if (progress.IsCancelled()) return 1;
    if (child.Current().tag != kTagLayer) continue;
    if (layer == nullptr) return 2;
    const int result = layer->Load(reader, child.Current());
    if (result != 0) return result;
    layer = layer->next;
    if (stopAfterLast && layer == nullptr) return 0;
  }
  // A walk that ended on damage has not seen the whole file.
  return reader.IsActive() ? 0 : 2;
}

}  // namespace

LNeuralNetwork::LNeuralNetwork() : input(AllocateNeuralArray(0)) {}

LNeuralNetwork::~LNeuralNetwork() {
  FreeNeuralArray(input);
  DeleteLayers();
}

void LNeuralNetwork::DeleteLayers() {
  last = nullptr;
  // first moves on before the delete, since the link is read from the layer being destroyed.
  while (LNeuralLayer* layer = first) {
    first = layer->next;
    delete layer;
  }
}

void LNeuralNetwork::SetInputSize(uint64_t count) {
  // The layers go before the buffer they point into is replaced.
  DeleteLayers();
  FreeNeuralArray(input);
  input = AllocateZeroedNeuralArray(count);
  inputCount = input != nullptr ? count : 0;
}

void LNeuralNetwork::AppendLayer(LNeuralLayer* layer) {
  if (layer == nullptr) return;
  layer->next = nullptr;
  if (last != nullptr)
    last->next = layer;
  else
    first = layer;
  last = layer;
}

void LNeuralNetwork::DeleteLastLayers(uint64_t count) {
  const uint64_t total = CountLayers();
  // A count at or above the total empties the list. With 19 layers and a count of 3, keep is 16
  // and the layer at position 15 becomes the last.
  const uint64_t keep = count < total ? total - count : 0;
  LNeuralLayer* tail;
  if (keep == 0) {
    tail = first;
    first = last = nullptr;
  } else {
    last = LayerAt(keep - 1);
    tail = last->next;
    last->next = nullptr;
  }
  while (tail != nullptr) {
    LNeuralLayer* next = tail->next;
    delete tail;
    tail = next;
  }
}

uint64_t LNeuralNetwork::CountLayers() const {
  uint64_t count = 0;
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) ++count;
  return count;
}

LNeuralLayer* LNeuralNetwork::LayerAt(uint64_t position) const {
  LNeuralLayer* layer = first;
  for (; layer != nullptr && position != 0; --position) layer = layer->next;
  return layer;
}

bool LNeuralNetwork::IsBuilt() const {
  if (first == nullptr) return false;
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) {
    if (!layer->IsBuilt()) return false;
  }
  return true;
}

void LNeuralNetwork::InitWeights() {
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) layer->InitWeights();
}

void LNeuralNetwork::SetInput(const LNeuralVector& vector) {
  // A vector of the wrong size leaves the earlier input in place, and a following Run computes
  // from that.
  if (vector.count != inputCount || vector.data == nullptr || input == nullptr) return;
  if (inputCount != 0) memcpy(input, vector.data, inputCount * sizeof(double));
}

void LNeuralNetwork::Run() {
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) layer->Run();
}

double LNeuralNetwork::Forward(const LNeuralVector& vector) {
  SetInput(vector);
  Run();
  return GetOutputValue(0);
}

int LNeuralNetwork::RunWithProgress(LProgressHandler& progress, const LNeuralVector& vector) {
  SetInput(vector);
  const uint64_t count = CountLayers();
  uint64_t done = 0;
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) {
    layer->Run();
    // Cancellation is looked at after the layer has run, so a cancel during the last layer still
    // gives 1 although the output is complete.
    if (progress.IsCancelled()) return 1;
    progress.SetProgress(double(++done) / double(count));
  }
  return 0;
}

double LNeuralNetwork::GetOutputValue(uint64_t index) const {
  if (last == nullptr || last->neuronCount == 0 || index >= last->outputCount) return 0;
  const double* values = last->GetOutput();
  return values != nullptr ? values[index] : 0;
}

int LNeuralNetwork::SaveLayers(LProgressHandler& progress, LChunkWriter& writer) {
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) {
    if (progress.IsCancelled()) return 1;
    writer.BeginChunk(kTagLayer, kChunkContainer, -1);
    layer->Save(writer);
    writer.CloseChunk(kTagLayer);
  }
  return 0;
}

int LNeuralNetwork::LoadLayers(LProgressHandler& progress, LChunkReader& reader,
                               const LChunkHeader& parent) {
  if (first == nullptr) return 2;
  return LoadLayerChunks(first, progress, reader, parent, true);
}

int LNeuralNetwork::Save(LProgressHandler& progress, const char* path) {
  progress.SetStatusText("Saving network to SDF file", 0);
  if (path == nullptr || path[0] == 0) return 2;
  std::string temporary;
  LFileWriter file(CreateFileBeside(path, ".qvnet-", kFileMode, &temporary));
  if (!file.IsOpen()) return 2;
  int result = 2;
  LChunkWriter writer;
  if (writer.BeginFile(&file, kNetworkFileKind, 1)) {
    result = 0;
    for (LNeuralLayer* layer = first; layer != nullptr && result == 0; layer = layer->next) {
      if (progress.IsCancelled()) {
        result = 1;
      } else {
        writer.BeginChunk(kTagLayer, kChunkContainer, -1);
        layer->Save(writer);
        writer.CloseChunk(kTagLayer);
      }
    }
    // A write that failed anywhere leaves the writer inactive, and EndFile then answers false.
    const bool complete = writer.IsActive();
    // EndFile and fsync run only for a complete file, and the sync comes before FinishFileBeside
    // puts the file in place, so that the final name does not refer to data still unwritten.
    if (result == 0 && !(complete && writer.EndFile() && fsync(file.fd) == 0)) result = 2;
  }
  // A failure here turns 0 into 2 but leaves an earlier 1 alone, so a cancelled save is still
  // reported as cancelled.
  if (!file.Close() && result == 0) result = 2;
  if (!FinishFileBeside(temporary, path, result == 0) && result == 0) result = 2;
  return result;
}

int LNeuralNetwork::Load(LProgressHandler& progress, const char* path) {
  progress.SetStatusText("Loading network from SDF file", 0);
  for (LNeuralLayer* layer = first; layer != nullptr; layer = layer->next) {
    if (!layer->IsBuilt()) return 2;
  }
  LNetworkFileReader file(path);
  LChunkReader* reader = file.Chunks();
  if (!reader) return 2;
  return LoadLayerChunks(first, progress, *reader, reader->Root(), false);
}

LNetworkFileReader::LNetworkFileReader(const char* path) : file(OpenFileForReading(path, 0)) {
  // A stage that fails leaves chunks empty, which is how Chunks() tells the caller. The chunk
  // reader is built on the buffered reader, and that on the file's descriptor; the members are
  // declared in this order, so they are destroyed in reverse.
  if (!file.IsOpen()) return;
  buffered.reset(new (std::nothrow) LBufferedFileReader(file.fd));
  if (!buffered) return;
  chunks.reset(new (std::nothrow) LChunkReader(*buffered));
  if (chunks && !chunks->Open(kNetworkFileKind)) chunks.reset();
}

// Defined here because the unique_ptr members need the complete reader types, which the header
// only forward-declares.
LNetworkFileReader::~LNetworkFileReader() = default;
