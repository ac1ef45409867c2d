// The writing counterpart of the image sources: an output file that receives frames one by one
// and is completed by one final call. LImageFileWriter writes into a temporary file beside the
// target (same extension) and renames it onto the target at the commit, so an abandoned or
// failed output leaves nothing behind and the target is never seen half written.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>
#include <string>

#include "base/files/LFileWriter.h"
#include "image/model/LImageFormat.h"

class LDrawingPage;
class LImageBuffer;
class LScaledRowTarget;
struct LDecodedRowsFacts;
class LImageEncodeSettings;
class LProgressHandler;

class LImageSink {
 public:
  explicit LImageSink(int32_t formatId) : id(formatId) {}
  virtual ~LImageSink() = default;
  LImageSink(const LImageSink&) = delete;
  LImageSink& operator=(const LImageSink&) = delete;

  virtual bool IsMultiFrame();
  virtual int SinkHook3() { return 0; }
  virtual int Open(LProgressHandler* progress) = 0;
  virtual int AddFrame(LProgressHandler* progress, const LImageBuffer* image) = 0;
  // Pages given as drawings; only the PDF sink takes them.
  virtual int AddVectorPage(LProgressHandler*, const LDrawingPage*, double) { return 2; }
  // Animation frames with their display time and disposal (numbered as for image sources).
  virtual int AddFrameWithDelay(LProgressHandler*, const LImageBuffer*, int32_t, int32_t) {
    return 2;
  }
  // The one frame's rows as a decoder reads them, in place of AddFrame (see
  // LDecodeSizeRule::TakeRows); null where the sink needs the whole picture for these settings
  // and facts. The target writes as the rows come; Finish fails unless every row came.
  virtual LScaledRowTarget* TakeRows(const LDecodedRowsFacts&) { return nullptr; }
  // Completes the file; true on success.
  virtual bool Finish() = 0;

  // The status every writer keeps: 0 is good.
  bool HasFailed() const { return status != 0; }
  int64_t GetStatus() const { return status; }

  int32_t id;
  uint64_t framesWritten = 0;
  int64_t status = 0;
  LImageFormat format;
  // Two timing settings writers copy from their options (frames per second by default).
  double settingA = 30.0;
  double settingB = 30.0;
  uint64_t words[3] = {};
  void* extraData = extraStorage;
  uint8_t extraStorage[30] = {};
};

// Every format without a sink of its own: the first frame goes through the file encoder, the
// others are refused.
class LGenericImageSink : public LImageSink {
 public:
  LGenericImageSink(int32_t formatId, LFileWriter* writer, const LImageEncodeSettings* settings)
      : LImageSink(formatId), output(writer), settings(settings) {}

  int Open(LProgressHandler* progress) override;
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  // An output that never received its frame is no file: committing it would put an empty file
  // in the target's place.
  bool Finish() override { return framesWritten > 0; }

  LFileWriter* output;  // the writer's; not closed here
  const LImageEncodeSettings* settings;
};

// What a format's sink is built from.
struct LImageSinkParams {
  int32_t id = -1;
  const char* tempPath = nullptr;  // for sinks that write by path
  LFileWriter* output = nullptr;   // the open, locked temporary file; null for path sinks
  const LImageEncodeSettings* settings = nullptr;
};

using LImageSinkFactory = LImageSink* (*)(const LImageSinkParams& params);

// Formats with sinks of their own register them here; writesByPath sinks open the temporary file
// themselves. A null factory forgets the registration. False for an id outside 0..54.
bool RegisterImageSinkFactory(int32_t id, LImageSinkFactory factory, bool writesByPath);

class LImageFileWriter {
 public:
  LImageFileWriter() = default;
  ~LImageFileWriter() { Close(); }
  LImageFileWriter(const LImageFileWriter&) = delete;
  LImageFileWriter& operator=(const LImageFileWriter&) = delete;

  // On 0 the sink of the format (a valid id) is open and ready for frames; the target only
  // names the file. The settings must outlive the writer.
  int Create(LProgressHandler* progress, const char* target, int32_t formatId,
             const LImageEncodeSettings* settings);
  bool IsOpen() const { return sink != nullptr; }
  bool IsMultiFrame() const { return sink && sink->IsMultiFrame(); }
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) {
    return sink ? sink->AddFrame(progress, image) : 2;
  }
  int AddFrameWithDelay(LProgressHandler* progress, const LImageBuffer* image, int32_t delayMs,
                        int32_t disposeOp) {
    return sink ? sink->AddFrameWithDelay(progress, image, delayMs, disposeOp) : 2;
  }
  int AddVectorPage(LProgressHandler* progress, const LDrawingPage* page, double scale) {
    return sink ? sink->AddVectorPage(progress, page, scale) : 2;
  }
  LScaledRowTarget* TakeRows(const LDecodedRowsFacts& facts) {
    return sink && sink->framesWritten == 0 ? sink->TakeRows(facts) : nullptr;
  }
  // Finishes the sink and moves the temporary file onto the target. A sink that failed to
  // finish leaves the target alone: a broken file never replaces a good one.
  bool Commit();
  // Commit in two steps, for callers that look at the finished file (tempPath) before it
  // replaces the target: FinishFile completes the sink and closes the file (on failure the
  // temporary file is removed); MoveOntoTarget then renames it over the target.
  bool FinishFile();
  bool MoveOntoTarget();
  // Closes the file, deletes the sink and removes the temporary file if it is still there.
  void Close();

  std::string path;
  std::string tempPath;
  LFileWriter output;
  LImageSink* sink = nullptr;

 private:
  void DeleteSink();
};
