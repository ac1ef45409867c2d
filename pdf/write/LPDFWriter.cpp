#include "pdf/write/LPDFWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "base/files/LFileSystem.h"
#include "base/files/LFileWriter.h"
#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/write/LPDFRecompress.h"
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
  if (!source) return false;
  for (uint64_t i = 0; i < source->GetRecordCount(); ++i) source->GetRecordAt(i)->nodeFlags = 0;
  return true;
}

bool LPDFWriter::MarkNode(const LPDFObject* object, uint8_t bit, bool* wasSet) {
  LPDFWriterRecord* record =
      object && renumber.source
          ? renumber.source->FindRecord(object->objectNumber, object->generation)
          : nullptr;
  if (!record) return false;
  *wasSet = (record->nodeFlags & bit) != 0;
  record->nodeFlags |= bit;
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
    for (uint64_t index = 0; index < source->GetRecordCount(); ++index) {
      LPDFWriterRecord* record = source->GetRecordAt(index);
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
          if (compress && object->GetKind() == kPDFKindStream) {
            LProgressRange range(progress, done, 0.4 * step);
            if (RecompressStream(&range, static_cast<LPDFStream*>(object), lossy, quality,
                                 source->document) == 1)
              return 1;
          }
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

// ---------------------------------------------------------------------------------------------
// Saving a whole file

namespace {

// Copies text into a fixed buffer; false (and the buffer left empty) when it does not fit, so
// that a path is never cut down to a different one.
bool CopyFitting(char* out, size_t size, const char* text) {
  out[0] = 0;
  if (!text) return true;
  const size_t length = strlen(text);
  if (length >= size) return false;
  memcpy(out, text, length + 1);
  return true;
}

// Reports a fraction and asks about cancelling: true when the caller cancelled.
bool ReportAndCheck(LProgressHandler* progress, double value) {
  progress->SetProgress(value);
  return progress->IsCancelled();
}

}  // namespace

void LPDFWriter::SetErrorText(const char* text) {
  if (!CopyFitting(errorText, sizeof errorText, text)) {
    memcpy(errorText, text, sizeof errorText - 1);
    errorText[sizeof errorText - 1] = 0;
  }
}

void LPDFWriter::SetFailure(const LPDFOutputSink& out, const char* text) {
  if (errorText[0]) return;
  if (out.HasFailed()) {
    char message[sizeof errorText];
    snprintf(message, sizeof message, "Cannot write the target PDF file: %s", target.c_str());
    SetErrorText(message);
  } else {
    SetErrorText(text);
  }
}

int LPDFWriter::Save(LProgressHandler* progress, const char* targetPath) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  errorText[0] = 0;
  if (!targetPath || !targetPath[0]) {
    SetErrorText("No target PDF file");
    return 2;
  }
  target = targetPath;
  char cannotCreate[sizeof errorText];
  snprintf(cannotCreate, sizeof cannotCreate, "Cannot create the target PDF file: %s", targetPath);
  // The file is written under a unique name in the target's folder and renamed when complete:
  // the target then never holds half a file, and a rename in one folder cannot cross devices.
  std::string tempPath;
  const int fd =
      CreateFileBeside(targetPath, (GetPathFileName(target) + ".qv-").c_str(), kFileMode, &tempPath);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) {
      close(fd);
      unlink(tempPath.c_str());
    }
    SetErrorText(cannotCreate);
    return 2;
  }
  int result;
  {
    LFileWriter file(fd);
    {
      LPDFFileSink out(&file);
      result = WriteTo(progress, out);
      if (result == 0 && !out.Flush()) result = 2;
    }
    if (result == 0 && fsync(fd) != 0) result = 2;
    if (!file.Close() && result == 0) result = 2;
  }
  if (!FinishFileBeside(tempPath, targetPath, result == 0) && result == 0) {
    SetErrorText(cannotCreate);
    result = 2;
  }
  return result;
}

int LPDFWriter::WriteTo(LProgressHandler* progress, LPDFOutputSink& out) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  errorText[0] = 0;
  ResetOutputState();
  if (sources.Size() == 0) return 2;
  const double width = 0.05 / static_cast<double>(sources.Size());
  double at = 0;
  for (LPDFWriterSource* source : sources) {
    int result;
    {
      LProgressRange range(progress, at, width);
      result = source->Open(&range);
    }
    at += width;
    // The reader's text is kept even on success (it may tell of a repaired file).
    if (source->GetErrorText()[0]) SetErrorText(source->GetErrorText());
    if (result == 2 && !errorText[0])
      SetErrorText(source->path.empty() ? "No source PDF file" : "Cannot open the source PDF file");
    if (result != 0) return result;
    int major = 0, minor = 0;
    source->GetVersion(&major, &minor);
    if (major > versionMajor || (major == versionMajor && minor > versionMinor)) {
      versionMajor = major;
      versionMinor = minor;
    }
    {
      LProgressRange range(progress, at, width);
      result = source->CollectObjects(&range);
    }
    at += width;
    if (result == 2) SetErrorText("Not enough memory to rewrite the PDF file");
    if (result != 0) return result;
    // Attachments that cannot be deciphered are not dropped without a word: the file is not
    // rewritten.
    if (source->attachmentsLeftOut) {
      SetErrorText(
          "The PDF file's attachments are encrypted and their password was not given: the file "
          "was left as it is");
      return 2;
    }
    if (source->attachmentsUnreadable) {
      SetErrorText(
          "An attachment of the PDF file cannot be read (its data does not decipher or decode): "
          "the file was left as it is");
      return 2;
    }
  }
  // Every failure below says why: the source's structure could not be rewritten, or the
  // target could not take the bytes.
  static constexpr const char* kCorrupted = "The PDF Document is corrupted";
  if (!WriteHeader(out) || !WritePageTree(out)) {
    SetFailure(out, kCorrupted);
    return 2;
  }
  if (ReportAndCheck(progress, 0.1)) return 1;
  if (!WriteAcroForm(out) || !WriteOutlines(out)) {
    SetFailure(out, kCorrupted);
    return 2;
  }
  if (ReportAndCheck(progress, 0.2)) return 1;
  if (!WriteNames(out)) {
    SetFailure(out, kCorrupted);
    return 2;
  }
  if (ReportAndCheck(progress, 0.3)) return 1;
  int result;
  {
    LProgressRange range(progress, 0.3, 0.2);
    result = WriteBody(&range, out);
  }
  if (result == 0 && !ReportAndCheck(progress, 0.5)) {
    LProgressRange range(progress, 0.5, 0.1);
    result = WriteCatalog(&range, out);
  } else if (result == 0) {
    result = 1;
  }
  if (result == 0 && !ReportAndCheck(progress, 0.6)) {
    LProgressRange range(progress, 0.6, 0.05);
    result = WriteInfo(&range, out);
  } else if (result == 0) {
    result = 1;
  }
  if (result == 0 && !ReportAndCheck(progress, 0.65)) {
    LProgressRange range(progress, 0.65, 0.35);
    result = WriteCrossReference(&range, out);
  } else if (result == 0) {
    result = 1;
  }
  if (result == 2) SetFailure(out, kCorrupted);
  return result;
}

// ---------------------------------------------------------------------------------------------
// The Compress PDF writer

LPDFCompressWriter::LPDFCompressWriter(const char* sourcePath, const char* target, bool lossyFlag,
                                       int imageQuality) {
  auto* source = new (std::nothrow) LPDFWriterSource;
  if (source && sourcePath) source->path = sourcePath;
  AddSource(source);
  if (target) targetPath = target;
  compress = true;
  lossy = lossyFlag;
  quality = imageQuality < 1 ? 1 : imageQuality > 100 ? 100 : imageQuality;
}

LPDFCompressWriter::~LPDFCompressWriter() = default;

void LPDFCompressWriter::SetPassword(const char* newPassword) {
  if (!newPassword || sources.Size() == 0) return;
  LPDFWriterSource* source = sources[0];
  if (strcmp(source->password, newPassword) == 0) return;
  char copy[sizeof source->password];
  // A password that does not fit is refused rather than cut: a shortened one would be wrong.
  if (!CopyFitting(copy, sizeof copy, newPassword)) return;
  memcpy(source->password, copy, sizeof copy);
  explicit_bzero(copy, sizeof copy);
  if (source->IsOpen()) source->Close();
}

int LPDFCompressWriter::Save(LProgressHandler* progress) {
  return LPDFWriter::Save(progress, targetPath.c_str());
}
