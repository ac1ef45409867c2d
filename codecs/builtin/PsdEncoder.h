// Writing Photoshop documents (format 22, file version 1; large documents are never written):
// 8 bits per channel, RGB with alpha, one layer named "Layer 0" that covers the image and carries
// its alpha as the transparency channel, and the merged image with alpha as its fourth channel,
// flagged as its transparency (a negative layer count) and matted on white, as readers expect.
// A source without alpha gets alpha 255. Every channel is PackBits-coded where that is smaller,
// else stored raw. The encode settings are not read: the format has none.
//
// One algorithm serves memory and files alike; both return 0 done, 1 cancelled, 2 failed, with
// no message of their own. After a failure the output holds what was written so far.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "base/strings/LList.h"
#include "codecs/ImageCodecDispatch.h"
#include "image/model/LColourProfile.h"

class CodecByteSink;
class LImageBuffer;
class LProgressHandler;

int EncodePsdToMemory(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodePsdToFile(LProgressHandler* progress, const LImageEncodeRequest* request);

// The four 8-bit planes of an image (red, green, blue, alpha, each width x height bytes in row
// order) and, per plane, its stored form: PackBits (row byte counts, then the rows) at the same
// offset of `stored` when that is smaller, else the raw plane itself.
struct PsdPlanes {
  const uint8_t* Stored(int plane) const;
  bool IsPacked(int plane) const { return packed[plane]; }

  LArray<uint8_t> raw;
  LArray<uint8_t> stored;
  uint64_t capacity = 0;     // bytes of each block, kept for the next split
  uint64_t lengths[4] = {};  // stored bytes of each plane
  bool packed[4] = {};
  int width = 0;
  int height = 0;
};

// Splits an image of pixel format 0, 1, 2, 3, 5 or 6 into planes, reusing the blocks of an
// earlier split when they are large enough; with encodePlanes false the stored forms are left
// out (every plane counts as raw) and `stored` is only room for 4 x width x height bytes. 0, 1
// cancelled, 2 for an image without pixels, another pixel format or memory refused.
int SplitImageIntoPsdPlanes(LProgressHandler* progress, const LImageBuffer& image,
                            PsdPlanes* planes, bool encodePlanes = true);

struct PsdWriterLayer {
  PsdWriterLayer* next = nullptr;
  uint64_t lengths[4] = {};  // red, green, blue, alpha; the compression word not counted
  int32_t width = 0;
  int32_t height = 0;
  char name[260] = {};  // UTF-8, at most 255 bytes so that its length fits the record's byte
};

// A small document writer that can hold several layers. Its calls must come in this order:
// BeginDocument, AddLayer (any number), WriteNextLayerData once per layer in the order added (the
// first call writes the header and the layer records), WriteMergedImage. Calls out of order are
// refused with 2; each returns 0, 1 cancelled or 2 failed.
class LPsdWriter {
 public:
  explicit LPsdWriter(CodecByteSink* output) : output(output) {}
  ~LPsdWriter() { FreePsdLayerList(); }
  LPsdWriter(const LPsdWriter&) = delete;
  LPsdWriter& operator=(const LPsdWriter&) = delete;

  // Takes the document size from the image.
  int BeginDocument(LProgressHandler* progress, const LImageBuffer& image);
  // A layer at the top left of the document; a null name gives "Layer %d" with the number of
  // layers already added.
  int AddLayer(LProgressHandler* progress, const LImageBuffer& image, const char* name);
  // Writes the channels of the next layer; the image must split as it did when it was added.
  int WriteNextLayerData(LProgressHandler* progress, const LImageBuffer& image);
  // The image data section: the image, of the document's size, matted on white, as one plane of
  // 4 x height rows.
  int WriteMergedImage(LProgressHandler* progress, const LImageBuffer& image);

  void FreePsdLayerList() { layers.RemoveAll(); }

 private:
  int WritePsdLayerSection(LProgressHandler* progress);
  bool WritePsdHeader();
  bool Write(const void* data, uint64_t size);

  CodecByteSink* output;
  // The blocks of every split: the same image is split up to three times, and fresh blocks of
  // that size each time would cost more than the split.
  PsdPlanes planes;
  LList<PsdWriterLayer> layers;
  int32_t layersWritten = 0;
  bool headerWritten = false;
  bool mergedWritten = false;
  int32_t width = -1;
  int32_t height = -1;
  LColourProfileRef profile;
};
