#include "pdf/write/LPDFWriter.h"

#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "pdf/write/LPDFSerializer.h"

LPDFWriter::LPDFWriter() { extraEntries.SetCapacity(100); }

LPDFWriter::~LPDFWriter() {
  for (LPDFWriterSource*& source : sources) {
    delete source;
    source = nullptr;
  }
  delete zlib;
}

bool LPDFWriter::AddSource(LPDFWriterSource* source) {
  if (!source) return false;
  if (!sources.Add(source)) {
    delete source;
    return false;
  }
  return true;
}

void LPDFWriter::ResetOutputState() {
  versionMajor = 1;
  versionMinor = compress ? 5 : 2;
  rootEntry = LPDFXrefEntry();
  outlineEntry = LPDFXrefEntry();
  catalogEntry = LPDFXrefEntry();
  infoEntry = LPDFXrefEntry();
  outlineIsSourceObject = false;
  acroFormNumber = 0;
  extraEntries.Clear();
  namesReference.Clear();
  objectStream.Reset();
}

bool LPDFWriter::ResetWrittenNodes(const LPDFWriterSource* source) {
  const uint64_t size = (source ? source->GetRecordCount() : 0) + 1;
  if (!writtenNodes.SetSize(size)) return false;
  memset(writtenNodes.data, 0, size);
  return true;
}

bool LPDFWriter::MarkNode(int64_t number, uint8_t bit, bool* wasSet) {
  if (number < 1 || static_cast<uint64_t>(number) >= writtenNodes.Size()) return false;
  *wasSet = (writtenNodes[number] & bit) != 0;
  writtenNodes[number] |= bit;
  return true;
}

bool LPDFWriter::WriteHeader(LPDFOutputSink& out) const {
  return WritePDFHeader(out, versionMajor, versionMinor);
}

int LPDFWriter::FlushObjectStream(LProgressHandler* progress, LPDFOutputSink& out) {
  if (!objectStream.IsOpen()) return 0;
  const uint64_t at = out.GetOffset();
  const uint32_t number = objectStream.Number();
  const int result = WriteObjectStream(objectStream, progress, out, zlib);
  if (result != 0) return result;
  LPDFXrefEntry entry;
  entry.number = number;
  entry.position = at;
  if (!extraEntries.Add(entry)) return 2;
  objectStream.Reset();
  return 0;
}

int LPDFWriter::WriteBody(LProgressHandler* progress, LPDFOutputSink& out) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  const bool useStreams = versionMajor > 1 || (versionMajor == 1 && versionMinor >= 5);
  if (useStreams && !zlib) {
    zlib = new (std::nothrow) LPDFDeflater;
    if (!zlib) return 2;
  }
  uint64_t total = 0;
  for (const LPDFWriterSource* source : sources) total += source->GetRecordCount();
  const double step = total ? 0.95 / static_cast<double>(total) : 0;
  double done = 0;
  uint64_t walked = 0;
  for (LPDFWriterSource* source : sources) {
    renumber.source = source;
    if (!ResetWrittenNodes(source)) return 2;
    for (uint64_t number = 1; number <= source->GetRecordCount(); ++number) {
      LPDFWriterRecord* record = source->GetRecord(static_cast<int64_t>(number));
      LPDFObject* object = record->object;
      if (object && !(record->flags & (kPDFRecordWritten | kPDFRecordReplaced))) {
        if (useStreams && IsObjectStreamEligible(object)) {
          if (objectStream.IsOpen() && objectStream.IsFull()) {
            LProgressRange range(progress, done, 0);
            const int result = FlushObjectStream(&range, out);
            if (result != 0) return result;
          }
          if (!objectStream.IsOpen()) {
            const uint32_t streamNumber = renumber.NewNumber();
            if (streamNumber == 0) return 2;
            objectStream.Start(streamNumber);
          }
          if (!objectStream.Add(object, &renumber, &record->entry)) return 2;
        } else {
          record->entry.position = out.GetOffset();
          if (!WriteIndirectObject(out, object, &renumber)) return 2;
        }
        record->flags |= kPDFRecordWritten;
      }
      done += step;
      if (++walked % 100 == 0) {
        progress->SetProgress(done);
        if (progress->IsCancelled()) return 1;
      }
    }
  }
  LProgressRange range(progress, done, 1.0 - done);
  return FlushObjectStream(&range, out);
}
