// Packing small objects into compressed object streams while the body of a new file is written.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"
#include "pdf/write/LPDFOutputSink.h"
#include "pdf/write/LPDFWriterSource.h"

class LPDFDeflater;
class LProgressHandler;

class LPDFObjectStreamBuilder {
 public:
  // A stream is full past 65,535 objects or 16,777,215 bytes of body; fullness is tested before
  // an object is added, so the last object may pass the byte limit.
  static constexpr uint64_t kMaxObjects = 65535;
  static constexpr uint64_t kMaxBodySize = 16777215;

  // Empties the body and the entries and opens the stream under number.
  void Start(uint32_t streamNumber);
  // Serialises object (renumbered through context) at the end of the body and gives entry its
  // index and this stream's number. False for an object without number, one that may not live
  // in an object stream, or a value that cannot be written (the stream is then unchanged).
  bool Add(LPDFObject* object, LPDFRenumberContext* context, LPDFXrefEntry* entry);
  bool IsOpen() const { return number != 0; }
  bool IsFull() const { return entries.Size() > kMaxObjects || body.GetSize() > kMaxBodySize; }
  // The index the next object will get.
  uint64_t Count() const { return entries.Size(); }
  uint32_t Number() const { return number; }
  void Reset();

  uint32_t number = 0;
  // (object number) | (offset inside the body << 32), in the order added.
  LVector<uint64_t> entries;
  LPDFMemorySink body;
};

// Anything but a stream and the encryption dictionary (a dictionary whose "Filter" is the name
// "Standard").
bool IsObjectStreamEligible(const LPDFObject* object);

// Writes the open stream as one Flate-compressed object. Progress from 0 to 1 within the caller's
// range. 0 done, 1 cancelled, 2 failed.
int WriteObjectStream(LPDFObjectStreamBuilder& builder, LProgressHandler* progress,
                      LPDFOutputSink& out, const LPDFDeflater* zlib);
