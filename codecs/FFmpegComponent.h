// The FFmpeg libraries of the "ffmpeg" component (libavutil, libswresample, libswscale,
// libavcodec, libavformat), bound once per process by the image library's record, and a video
// decoder over them. The component is looked up, never fetched.
//
// The structure layouts are those of the library version the component holds (Debian's FFmpeg
// 5.1); functions that version no longer has stay null and their uses are skipped.
#pragma once

#include <cstdint>

#include "image/model/LImageBuffer.h"
#include "image/support/FFmpegComponentLibraries.h"

struct AVCodecContext;
struct AVFrame;
struct LFFmpegEntryPoints;

constexpr char kFFmpegComponentName[] = "ffmpeg24bx64";

// The program's pixel format for a libavutil one, or -1: YUV420P 8, YUYV422 7, RGB24 6, BGR24 1,
// YUVJ420P 9, RGBA 5, BGRA 0, RGB565LE 2, RGB555LE 4.
int AVPixelFormatToPixelFormat(int avPixelFormat);

// The codecs' view of the process's one FFmpeg binding (image/support/FFmpegComponentLibraries):
// the functions the program asks for by name, and the video decoder's entry points.
class LFFmpegLibraries {
 public:
  using Library = FFmpegComponentLibraries::Library;
  static constexpr Library AvUtil = FFmpegComponentLibraries::AvUtil;
  static constexpr Library SwResample = FFmpegComponentLibraries::SwResample;
  static constexpr Library SwScale = FFmpegComponentLibraries::SwScale;
  static constexpr Library AvCodec = FFmpegComponentLibraries::AvCodec;
  static constexpr Library AvFormat = FFmpegComponentLibraries::AvFormat;
  static constexpr int LibraryCount = FFmpegComponentLibraries::LibraryCount;

  LFFmpegLibraries();
  ~LFFmpegLibraries();
  LFFmpegLibraries(const LFFmpegLibraries&) = delete;
  LFFmpegLibraries& operator=(const LFFmpegLibraries&) = delete;

  bool IsLoaded() const { return loaded; }
  // A function of the binding's list by name; null when the library lacks it.
  void* GetFunction(const char* name) const;
  // Any function of one library, looked up when needed.
  void* Find(Library which, const char* name) const;
  // The entry points the video decoder calls; null when one of them is missing.
  const LFFmpegEntryPoints* GetDecoderEntryPoints() const { return decoder; }

 private:
  bool loaded = false;
  const FFmpegComponentLibraries* libraries = nullptr;
  void** functions = nullptr;
  LFFmpegEntryPoints* decoder = nullptr;
};

// The process's binding when the libraries it needs are there, else null.
LFFmpegLibraries* GetFFmpegLibraries();

// Decoder threads: 1 below 700 MiB of available memory and for every codec but MPEG-1, MPEG-2,
// MPEG-4 part 2 and H.263+; otherwise all processors for the first open decoder, and fewer for
// each further one (fewer still on a low-priority thread), never below 2 for MPEG-4 and 1 for
// the others.
int ChooseDecoderThreadCount(int codecId, int processors, int openDecoders, bool normalPriority,
                             uint64_t availableMemory);

struct LVideoPacket {
  int64_t pts = INT64_MIN;  // INT64_MIN: none
  int64_t dts = INT64_MIN;
  int64_t duration = 0;
  int32_t timeBaseNumerator = 0;
  int32_t timeBaseDenominator = 0;
  const uint8_t* data = nullptr;
  int32_t size = 0;
};

// A decoded picture: image points into the decoder's frame (no copy) and stays valid until the
// decoder's next call.
struct LVideoPicture {
  LImageBuffer image;
  int64_t timeMs = -1;
};

class LAVCodecVideoDecoder {
 public:
  // A decoder for the codec (libavcodec's id) that hands out pictures in outputPixelFormat's
  // place when the stream announces none. Any failure leaves a decoder whose calls do nothing.
  LAVCodecVideoDecoder(int codecId, int width, int height, const uint8_t* extradata,
                       int extradataSize, int outputPixelFormat);
  virtual ~LAVCodecVideoDecoder();
  LAVCodecVideoDecoder(const LAVCodecVideoDecoder&) = delete;
  LAVCodecVideoDecoder& operator=(const LAVCodecVideoDecoder&) = delete;

  // Whether the library took the packet; a picture may be ready afterwards.
  virtual bool DecodePacket(const LVideoPacket& packet);
  virtual void SetEndOfStream();
  virtual void Flush();
  // The next picture, draining the decoder once the end of the stream was set. False when none
  // is ready or its pixel format has no counterpart.
  virtual bool GetPicture(LVideoPicture* picture);

  bool IsOpen() const { return frame != nullptr; }
  int GetThreadCount() const { return threadCount; }
  // The end of the last picture handed out (its time plus its duration), -1 when unknown.
  int64_t GetLastEndTimeMs() const { return lastEndTimeMs; }

  int outputPixelFormat = -1;
  int64_t lastEndTimeMs = -1;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  bool pixelFormatPending = true;
  bool pictureReady = false;
  bool endOfStream = false;
  int32_t timeBaseNumerator = 0;
  int32_t timeBaseDenominator = 0;

 private:
  bool ReceiveFrame();
  int64_t FrameTimeMs() const;

  const LFFmpegEntryPoints* api = nullptr;
  uint8_t* planes[3] = {};
  int threadCount = 1;
  bool drained = false;
  bool counted = false;
};
