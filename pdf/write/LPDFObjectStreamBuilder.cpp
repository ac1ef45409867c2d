/*
 * Gathers PDF values in memory and writes them out as one compressed object stream. Start opens
 * the builder under a nonzero number, Add appends each value to the body and notes its object
 * number and offset, and WriteObjectStream turns those notes into the header that precedes the
 * body. Writing leaves the builder filled, so Start or Reset has to come before the next stream.
 */
#include "pdf/write/LPDFObjectStreamBuilder.h"

#include <cstring>

#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/write/LPDFDeflater.h"
#include "pdf/write/LPDFSerializer.h"

void LPDFObjectStreamBuilder::Start(uint32_t streamNumber) {
  entries.Clear();
  body.Reset();
  number = streamNumber;
}

void LPDFObjectStreamBuilder::Reset() {
  entries.Clear();
  body.Reset();
  number = 0;
}

bool LPDFObjectStreamBuilder::Add(LPDFObject* object, LPDFRenumberContext* context,
                                  LPDFXrefEntry* entry) {
  if (!object || object->objectNumber < 1 || object->generation < 0 || number == 0) return false;
  if (!IsObjectStreamEligible(object)) return false;
  const uint64_t mapped = context ? context->MapNumber(object->objectNumber, object->generation)
                                  : static_cast<uint64_t>(object->objectNumber);
  if (mapped == 0) return false;
  const uint64_t index = entries.Size();
  // Taken from the size, not from the sink's running offset, which the rollback below does not
  // wind back.
  const uint64_t at = body.GetSize();
  // The offset has to fit the upper 32 bits: object 15 at offset 40 is kept as 15 | 40 << 32.
  if (at > UINT32_MAX || !entries.Add(mapped | (at << 32))) return false;
  if (!WritePDFValue(body, object, context)) {
    // Nothing half-written stays behind for the next object.
    entries.RemoveAt(index);
    body.bytes.size = at;
    return false;
  }
  if (entry) {
    entry->number = static_cast<uint32_t>(mapped);
    // With a nonzero streamNumber, position is the index within that stream and not a file offset.
    entry->position = index;
    entry->streamNumber = number;
  }
  return true;
}

bool IsObjectStreamEligible(const LPDFObject* object) {
  if (!object || object->GetKind() == kPDFKindStream) return false;
  if (object->GetKind() != kPDFKindDictionary) return true;
  // Readers need the encryption dictionary before they can decrypt a stream, so it cannot sit
  // inside one.
  const LPDFObject* filter = static_cast<const LPDFDictionary*>(object)->GetNoRef("Filter");
  return !(filter && filter->GetKind() == kPDFKindName &&
           static_cast<const LPDFName*>(filter)->EqualsText("Standard"));
}

int WriteObjectStream(LPDFObjectStreamBuilder& builder, LProgressHandler* progress,
                      LPDFOutputSink& out, const LPDFDeflater* zlib) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  if (builder.number == 0 || builder.entries.IsEmpty() || builder.body.GetSize() == 0 || !zlib)
    return 2;
  LStringLongTemplate<char> header;
  for (uint64_t e : builder.entries) {
    // Offsets stay relative to the body: objects 12 at 0 and 15 at 40 give "12 0 15 40 ", 11
    // characters, so First is 11 and object 15 begins at byte 51 of the unpacked data.
    if (header.AppendFormat("%u %u ", static_cast<unsigned>(e & 0xFFFFFFFFu),
                            static_cast<unsigned>(e >> 32)) == 0)
      return 2;
  }
  progress->SetProgress(0.2);
  if (progress->IsCancelled()) return 1;
  LVector<uint8_t> joined;
  if (!joined.SetSize(header.Length() + builder.body.GetSize())) return 2;
  memcpy(joined.data, header.CStr(), header.Length());
  memcpy(joined.data + header.Length(), builder.body.GetData(), builder.body.GetSize());
  progress->SetProgress(0.3);
  if (progress->IsCancelled()) return 1;
  LMemoryBlock packed;
  {
    // The last argument is a span, not an end: compression covers 0.3 to 0.7.
    LProgressRange range(progress, 0.3, 0.4);
    const int result = zlib->Deflate(&range, joined.data, joined.size, &packed);
    if (result != 0) return result;
  }
  joined.Free();
  progress->SetProgress(0.7);
  if (!out.WriteFormat("%u 0 obj\n", builder.number) ||
      !out.WriteFormat("<</Type/ObjStm/Filter /FlateDecode /Length %llu /N %llu /First %llu >>",
                       static_cast<unsigned long long>(packed.GetSize()),
                       static_cast<unsigned long long>(builder.entries.Size()),
                       static_cast<unsigned long long>(header.Length())))
    return 2;
  progress->SetProgress(0.8);
  // From here on a cancel leaves an unfinished object in out.
  if (progress->IsCancelled()) return 1;
  if (!WriteStreamData(out, packed.GetData(), packed.GetSize())) return 2;
  progress->SetProgress(1.0);
  if (progress->IsCancelled()) return 1;
  return out.Write("\nendobj\n", 8) ? 0 : 2;
}
