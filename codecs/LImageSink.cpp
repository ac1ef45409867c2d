/*
 * Writes image files frame by frame through a sink chosen by format id. Create makes a temporary
 * file beside the target, then builds the sink from the registered factory, or the generic one if
 * there is none, and opens it. Frames go to the sink until Commit finishes it, closes the file and
 * moves it onto the target. Close drops whatever was not committed, and Create calls it first, so
 * one writer can serve several files in turn.
 */
#include "codecs/LImageSink.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <new>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LFormatFactoryTable.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"

bool LImageSink::IsMultiFrame() { return LImageCodec(id).IsMultiFrame(); }

int LGenericImageSink::Open(LProgressHandler* progress) {
  if (progress) progress->SetProgress(1.0);
  return 0;
}

int LGenericImageSink::AddFrame(LProgressHandler* progress, const LImageBuffer* image) {
  int result = 2;
  // Only a successful encode raises the count; after that, further frames get 2 without reaching
  // the encoder.
  if (framesWritten == 0) {
    LImageEncodeRequest request;
    request.image = image;
    request.id = id;
    request.settings = settings;
    request.fileOutput = output;
    result = DispatchFileEncoder(progress, &request);
    if (result == 0) ++framesWritten;
  }
  if (progress) progress->SetProgress(1.0);
  return result;
}

namespace {

// The flag: the sink writes by path.
LFormatFactoryTable<LImageSinkFactory> gSinkFactories;

}  // namespace

bool RegisterImageSinkFactory(int32_t id, LImageSinkFactory factory, bool writesByPath) {
  return gSinkFactories.Set(id, factory, writesByPath);
}

void LImageFileWriter::DeleteSink() {
  delete sink;
  sink = nullptr;
}

int LImageFileWriter::Create(LProgressHandler* progress, const char* target, int32_t formatId,
                             const LImageEncodeSettings* settings) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  Close();
  path = target ? target : "";
  const LImageCodec id(formatId);
  if (!id.IsValid()) return 2;

  std::string folder = GetPathFolder(path);
  // A bare name such as "a.png" has no folder part, and CreateTemporaryFileIn refuses an empty
  // folder.
  if (folder.empty()) folder = ".";
  const int tempFd =
      CreateTemporaryFileIn(folder.c_str(), GetPathExtension(path).c_str(), tempPath);
  const auto entry = gSinkFactories.Get(id.Get());
  const bool writesByPath = entry.flag;
  // A sink that writes by path opens the file itself, so only the reserved name is kept.
  if (tempFd >= 0 && writesByPath) close(tempFd);
  if (!writesByPath) {
    output.Close();
    if (tempFd < 0 || FlockWithTimeout(tempFd, LOCK_EX | LOCK_NB, kImageFrameLockTimeoutMs) != 0 ||
        ftruncate(tempFd, 0) != 0) {
      if (tempFd >= 0) close(tempFd);
      progress->ShowMessage("The file could not be opened.");
      Close();
      return 2;
    }
    // From here on output closes the descriptor; until now the error branch had to do it by hand.
    output.fd = tempFd;
  } else if (tempFd < 0) {
    Close();
    return 2;
  }

  LImageSinkParams params;
  params.id = id.Get();
  params.tempPath = tempPath.c_str();
  params.output = writesByPath ? nullptr : &output;
  params.settings = settings;
  DeleteSink();
  sink = entry.factory ? entry.factory(params)
                       : new (std::nothrow) LGenericImageSink(id.Get(), &output, settings);
  int result = 2;
  if (sink) {
    result = sink->Open(progress);
    if (result != 0) {
      sink->Finish();
      DeleteSink();
    }
  }
  if (progress->IsCancelled()) return 1;
  return result;
}

bool LImageFileWriter::Commit() {
  if (!FinishFile()) return false;
  return tempPath.empty() || MoveOntoTarget();
}

bool LImageFileWriter::FinishFile() {
  bool ok = true;
  if (sink) {
    ok = sink->Finish();
    DeleteSink();
  }
  // Close stands first in the expression so that it runs even when the sink failed.
  ok = output.Close() && ok;
  if (!ok && !tempPath.empty()) {
    unlink(tempPath.c_str());
    tempPath.clear();
  }
  return ok;
}

bool LImageFileWriter::MoveOntoTarget() {
  if (tempPath.empty()) return false;
  bool ok = MoveFileOntoTarget(tempPath.c_str(), path.c_str());
  if (!ok) unlink(tempPath.c_str());
  // The path is forgotten either way: the file has been moved or removed, and a later Close must
  // not unlink that name.
  tempPath.clear();
  return ok;
}

void LImageFileWriter::Close() {
  output.Close();
  DeleteSink();
  if (!tempPath.empty()) {
    unlink(tempPath.c_str());
    tempPath.clear();
  }
}
