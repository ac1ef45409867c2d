/*
 * Binds FFmpeg functions at run time and decodes video packets through them. One shared binding,
 * built on demand, holds a by-name table that may have gaps and a typed table for the decoder that
 * exists whole or not at all. A decoder takes the typed table in its constructor; DecodePacket
 * then feeds it, and GetPicture hands out pictures from a single reused frame, so pictures have to
 * be fetched between packets. After SetEndOfStream, repeated GetPicture calls empty the decoder,
 * and Flush readies it for new packets. A mutex guards the binding and the open-decoder count, but
 * not a decoder's own state.
 */
#include "codecs/FFmpegComponent.h"

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <climits>
#include <cstring>
#include <mutex>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LProcessorCount.h"

// The macro list yields both the typed pointers here and their lookups in the LFFmpegLibraries
// constructor, so the two cannot drift apart. A name added to the list becomes a requirement: if
// its lookup fails, no video decoder can be opened.
struct LFFmpegEntryPoints {
// clang-format off
#define QV_FFMPEG_DECODER_ENTRY_POINTS(X) \
  X(AvCodec, avcodec_find_decoder) X(AvCodec, avcodec_alloc_context3) \
  X(AvCodec, avcodec_open2) X(AvCodec, avcodec_free_context) X(AvCodec, avcodec_send_packet) \
  X(AvCodec, avcodec_receive_frame) X(AvCodec, avcodec_flush_buffers) \
  X(AvCodec, av_packet_alloc) X(AvCodec, av_packet_free) X(AvCodec, av_new_packet) \
  X(AvUtil, av_frame_alloc) X(AvUtil, av_frame_free) X(AvUtil, av_frame_unref) \
  X(AvUtil, av_mallocz)
// clang-format on
#define QV_DECLARE_ENTRY(library, name) decltype(&::name) name = nullptr;
  QV_FFMPEG_DECODER_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY
};

namespace {

using Library = LFFmpegLibraries::Library;

// Row i of kFunctions belongs to slot i of LFFmpegLibraries::functions. The pointer array carries
// no names, so filling and searching both rely on this order.
struct FunctionName {
  Library library;
  const char* name;
};

// The functions the program asks the libraries for; versions that dropped some leave them null.
const FunctionName kFunctions[] = {
    {LFFmpegLibraries::AvFormat, "av_read_frame"},
    {LFFmpegLibraries::AvFormat, "av_write_frame"},
    {LFFmpegLibraries::AvFormat, "av_interleaved_write_frame"},
    {LFFmpegLibraries::AvFormat, "av_seek_frame"},
    {LFFmpegLibraries::AvFormat, "av_register_all"},
    {LFFmpegLibraries::AvCodec, "avcodec_decode_video2"},
    {LFFmpegLibraries::AvCodec, "avcodec_decode_audio3"},
    {LFFmpegLibraries::AvCodec, "avcodec_decode_audio4"},
    {LFFmpegLibraries::AvCodec, "avcodec_encode_video"},
    {LFFmpegLibraries::AvCodec, "avcodec_encode_video2"},
    {LFFmpegLibraries::AvCodec, "avcodec_encode_audio"},
    {LFFmpegLibraries::AvCodec, "avcodec_encode_subtitle"},
    {LFFmpegLibraries::AvCodec, "avcodec_decode_subtitle2"},
    {LFFmpegLibraries::AvCodec, "avsubtitle_free"},
    {LFFmpegLibraries::AvCodec, "avpicture_deinterlace"},
    {LFFmpegLibraries::AvCodec, "avpicture_fill"},
    {LFFmpegLibraries::AvCodec, "av_picture_copy"},
    {LFFmpegLibraries::AvCodec, "av_init_packet"},
    {LFFmpegLibraries::AvCodec, "avcodec_alloc_frame"},
    {LFFmpegLibraries::AvCodec, "avcodec_flush_buffers"},
    {LFFmpegLibraries::AvCodec, "avcodec_get_frame_defaults"},
    {LFFmpegLibraries::AvCodec, "avcodec_free_frame"},
    {LFFmpegLibraries::AvCodec, "av_free_packet"},
    {LFFmpegLibraries::AvCodec, "av_copy_packet"},
    {LFFmpegLibraries::AvCodec, "av_lockmgr_register"},
    {LFFmpegLibraries::AvUtil, "av_fast_realloc"},
    {LFFmpegLibraries::AvUtil, "av_rescale_q"},
    {LFFmpegLibraries::AvUtil, "av_set_int"},
    {LFFmpegLibraries::AvUtil, "av_freep"},
    {LFFmpegLibraries::AvUtil, "av_free"},
    {LFFmpegLibraries::AvUtil, "av_rescale"},
    {LFFmpegLibraries::AvUtil, "av_rescale_rnd"},
    {LFFmpegLibraries::AvUtil, "av_samples_alloc"},
    {LFFmpegLibraries::AvUtil, "av_samples_get_buffer_size"},
    {LFFmpegLibraries::AvUtil, "av_get_alt_sample_fmt"},
    {LFFmpegLibraries::AvUtil, "av_get_default_channel_layout"},
    {LFFmpegLibraries::AvUtil, "av_get_channel_layout_nb_channels"},
    {LFFmpegLibraries::AvUtil, "av_frame_get_best_effort_timestamp"},
    {LFFmpegLibraries::AvUtil, "av_frame_unref"},
    {LFFmpegLibraries::SwScale, "sws_scale"},
    {LFFmpegLibraries::SwResample, "swr_alloc"},
    {LFFmpegLibraries::SwResample, "swr_alloc_set_opts"},
    {LFFmpegLibraries::SwResample, "swr_init"},
    {LFFmpegLibraries::SwResample, "swr_convert"},
    {LFFmpegLibraries::SwResample, "swr_free"},
};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof *kFunctions;

std::recursive_mutex gFFmpegMutex;  // the singleton and the count of open decoders
// Covers decoders whose avcodec_open2 succeeded and that are not yet destroyed; it is read and
// changed with gFFmpegMutex held.
int gOpenDecoders = 0;

constexpr uint64_t kLowMemory = 734003200;  // 700 MiB

// A thread at normal or raised priority; a positive nice value is what a background
// thread runs at.
bool IsNormalPriorityThread() {
  // getpriority may return -1 as a real nice value, so only errno tells a failure, and it has to
  // be cleared first. A failed query counts as normal priority.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  return errno != 0 || nice <= 0;
}

}  // namespace

// ---- LFFmpegLibraries

LFFmpegLibraries::LFFmpegLibraries() {
  libraries = FFmpegComponentLibraries::Get();
  // An early return leaves loaded false and both tables null, which the destructor and GetFunction
  // accept.
  if (!libraries || !libraries->HasRequiredLibraries()) return;
  functions = new (std::nothrow) void*[kFunctionCount];
  if (!functions) return;
  for (size_t i = 0; i < kFunctionCount; ++i)
    functions[i] = libraries->FindSymbol(kFunctions[i].library, kFunctions[i].name);

  LFFmpegEntryPoints* entries = new (std::nothrow) LFFmpegEntryPoints;
  // If the allocation failed, complete starts out false and the chain below never touches entries.
  // Likewise the first missing symbol ends all further lookups.
  bool complete = entries != nullptr;
#define QV_RESOLVE(library, name)                                                              \
  complete = complete && (entries->name = reinterpret_cast<decltype(entries->name)>(          \
                              libraries->FindSymbol(library, #name))) != nullptr;
  QV_FFMPEG_DECODER_ENTRY_POINTS(QV_RESOLVE)
#undef QV_RESOLVE
  if (complete) {
    decoder = entries;
  } else {
    delete entries;
  }
  // Set even when the typed table was incomplete: lookups by name still work then, and only the
  // video decoder is refused, through a null GetDecoderEntryPoints.
  loaded = true;
}

LFFmpegLibraries::~LFFmpegLibraries() {
  delete[] functions;
  delete decoder;
}

void* LFFmpegLibraries::GetFunction(const char* name) const {
  if (!functions || !name) return nullptr;
  for (size_t i = 0; i < kFunctionCount; ++i) {
    // A listed function that the library lacks gives null here, just like a name that is not in
    // the list.
    if (std::strcmp(kFunctions[i].name, name) == 0) return functions[i];
  }
  return nullptr;
}

void* LFFmpegLibraries::Find(Library which, const char* name) const {
  return libraries ? libraries->FindSymbol(which, name) : nullptr;
}

LFFmpegLibraries* GetFFmpegLibraries() {
  static LFFmpegLibraries* instance = nullptr;
  std::lock_guard<std::recursive_mutex> guard(gFFmpegMutex);
  // A loaded binding is never replaced, so callers may keep the pointer. A failed one is not
  // remembered: it is deleted below and the next call tries again.
  if (instance && instance->IsLoaded()) return instance;
  delete instance;
  instance = new (std::nothrow) LFFmpegLibraries;
  return instance && instance->IsLoaded() ? instance : nullptr;
}

// ---- Decoder threads

int ChooseDecoderThreadCount(int codecId, int processors, int openDecoders, bool normalPriority,
                             uint64_t availableMemory) {
  const bool threaded = codecId == AV_CODEC_ID_MPEG1VIDEO || codecId == AV_CODEC_ID_MPEG2VIDEO ||
                        codecId == AV_CODEC_ID_MPEG4 || codecId == AV_CODEC_ID_H263P;
  // The memory test comes before the minimum, so even MPEG-4 gets a single thread when memory is
  // short.
  if (availableMemory < kLowMemory || !threaded) return 1;
  const int minimum = codecId == AV_CODEC_ID_MPEG4 ? 2 : 1;
  int count;
  // With 8 processors the first decoder gets 8 threads, the second 7 (4 on a background thread),
  // and later ones 4 (the minimum on a background thread).
  if (openDecoders <= 0)
    count = processors;
  else if (openDecoders == 1)
    count = normalPriority ? processors - 1 : processors / 2;
  else
    count = normalPriority ? processors / 2 : minimum;
  // On one processor a second decoder computes 1 - 1 = 0 or 1 / 2 = 0, which is raised here to 1,
  // or to 2 for MPEG-4.
  return count < minimum ? minimum : count;
}

// ---- LAVCodecVideoDecoder

LAVCodecVideoDecoder::LAVCodecVideoDecoder(int codecId, int width, int height,
                                           const uint8_t* extradata, int extradataSize,
                                           int outputFormat)
    : outputPixelFormat(outputFormat) {
  LFFmpegLibraries* libraries = GetFFmpegLibraries();
  api = libraries ? libraries->GetDecoderEntryPoints() : nullptr;
  // Each early return leaves frame null, which the other methods test before they touch the
  // context. What was allocated until then is freed by the destructor.
  if (!api || width < 0 || height < 0 || extradataSize < 0 || (extradataSize && !extradata)) return;
  const AVCodec* codec = api->avcodec_find_decoder(static_cast<AVCodecID>(codecId));
  context = codec ? api->avcodec_alloc_context3(codec) : nullptr;
  if (!context) return;
  if (extradataSize > 0) {
    // The library frees the block with the context and reads past its end: padding of zeros.
    context->extradata = static_cast<uint8_t*>(
        api->av_mallocz(static_cast<size_t>(extradataSize) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) return;
    std::memcpy(context->extradata, extradata, static_cast<size_t>(extradataSize));
    context->extradata_size = extradataSize;
  }
  context->width = width;
  context->height = height;
  {
    // Reading the count, opening and raising the count form one step under the lock; otherwise two
    // decoders opened at once could both take themselves for the first and claim all processors.
    std::lock_guard<std::recursive_mutex> guard(gFFmpegMutex);
    threadCount =
        ChooseDecoderThreadCount(codecId, LUsableProcessorCount(), gOpenDecoders,
                                 IsNormalPriorityThread(), GetAvailableMemory());
    // The library reads the thread count while opening, so it has to be set before avcodec_open2.
    context->thread_count = threadCount;
    if (api->avcodec_open2(context, codec, nullptr) < 0) return;
    ++gOpenDecoders;
    // Tells the destructor to lower the count, also when the frame allocation below fails. After a
    // failed open it stays false.
    counted = true;
  }
  frame = api->av_frame_alloc();
  if (!frame) return;
  // A format known after opening replaces the caller's. One without a counterpart leaves the
  // caller's value and pixelFormatPending as they were.
  if (context->pix_fmt != AV_PIX_FMT_NONE) {
    const int mapped = FromCodecPixelFormat(context->pix_fmt);
    if (mapped >= 0) {
      outputPixelFormat = mapped;
      pixelFormatPending = false;
    }
  }
}

LAVCodecVideoDecoder::~LAVCodecVideoDecoder() {
  if (!api) return;
  if (frame) api->av_frame_free(&frame);
  if (context) api->avcodec_free_context(&context);
  if (counted) {
    // The codec is already closed here, so the count falls only once its threads are gone.
    std::lock_guard<std::recursive_mutex> guard(gFFmpegMutex);
    --gOpenDecoders;
  }
}

int64_t LAVCodecVideoDecoder::FrameTimeMs() const {
  if (frame->best_effort_timestamp == AV_NOPTS_VALUE || timeBaseDenominator == 0) return -1;
  // Multiplying before dividing keeps the fraction until the end: timestamp 3003 at 1/90000 gives
  // 3003000 / 90000 = 33 ms.
  return frame->best_effort_timestamp * 1000 * timeBaseNumerator / timeBaseDenominator;
}

bool LAVCodecVideoDecoder::ReceiveFrame() {
  // avcodec_receive_frame clears the frame before it fills it, so a picture still waiting must not
  // be received over.
  if (!frame || pictureReady) return pictureReady;
  pictureReady = api->avcodec_receive_frame(context, frame) == 0;
  return pictureReady;
}

bool LAVCodecVideoDecoder::DecodePacket(const LVideoPacket& packet) {
  if (!frame || packet.timeBaseDenominator == 0 || packet.size < 0 || (packet.size && !packet.data))
    return false;
  // The first packet's time base serves for the decoder's whole life, even across Flush. Later
  // packets have to use the same one, or their times are converted wrongly.
  if (timeBaseDenominator == 0) {
    timeBaseNumerator = packet.timeBaseNumerator;
    timeBaseDenominator = packet.timeBaseDenominator;
  }
  // A picture handed out earlier points into the frame: it is dropped before new work.
  if (pictureReady) {
    // The flag is still set only if GetPicture did not take the picture out; that picture is lost
    // here.
    api->av_frame_unref(frame);
    pictureReady = false;
  }
  // The copy gives the decoder the zeroed padding it needs behind the data, and lets the caller
  // reuse its own buffer after the call.
  AVPacket* copy = api->av_packet_alloc();
  if (!copy || api->av_new_packet(copy, packet.size) < 0) {
    // Serves both failures, since av_packet_free accepts a null packet.
    api->av_packet_free(&copy);
    return false;
  }
  if (packet.size) std::memcpy(copy->data, packet.data, static_cast<size_t>(packet.size));
  copy->pts = packet.pts == INT64_MIN ? AV_NOPTS_VALUE : packet.pts;
  copy->dts = packet.dts == INT64_MIN ? AV_NOPTS_VALUE : packet.dts;
  copy->duration = packet.duration;
  int result = api->avcodec_send_packet(context, copy);
  if (result == AVERROR(EAGAIN)) {
    // Pictures are waiting: the packet goes in once one of them is taken out.
    ReceiveFrame();
    result = pictureReady ? 0 : result;
  } else if (result >= 0) {
    // Finding no picture is no failure here: a codec may need several packets before its first
    // one.
    ReceiveFrame();
  }
  api->av_packet_free(&copy);
  return result >= 0;
}

void LAVCodecVideoDecoder::SetEndOfStream() { endOfStream = true; }

void LAVCodecVideoDecoder::Flush() {
  if (!frame) return;
  api->av_frame_unref(frame);
  // A drained codec refuses packets until its buffers are flushed, so this is also the way back
  // after the end of the stream.
  api->avcodec_flush_buffers(context);
  pictureReady = false;
  endOfStream = false;
  drained = false;
  lastEndTimeMs = -1;
}

bool LAVCodecVideoDecoder::GetPicture(LVideoPicture* picture) {
  if (!frame || !picture) return false;
  if (!pictureReady) ReceiveFrame();
  // The null packet that starts draining is sent once. Later calls collect the remaining pictures
  // one by one through the ReceiveFrame above.
  if (!pictureReady && endOfStream && !drained) {
    drained = true;
    api->avcodec_send_packet(context, nullptr);
    ReceiveFrame();
  }
  if (!pictureReady) return false;
  const int format = FromCodecPixelFormat(frame->format);
  // Libavutil uses negative line sizes for images stored bottom-up; they are refused because the
  // strides are passed on as unsigned numbers.
  if (format < 0 || frame->width < 1 || frame->height < 1 || frame->linesize[0] <= 0) return false;
  const int64_t time = FrameTimeMs();
  // A time of 0 or more also proves that the denominator is not 0, so the division is sound. Time
  // 1000 with duration 3600 at 1/90000 ends at 1000 + 40 = 1040 ms.
  lastEndTimeMs = time >= 0 && frame->pkt_duration > 0
                      ? time + frame->pkt_duration * 1000 * timeBaseNumerator / timeBaseDenominator
                      : -1;
  LImageFormat f(format, frame->width, frame->height);
  SetFormatFromFrameLineSizes(frame->linesize, f);
  if (IsPlanarYUV420(format)) {
    // Only the planar formats have separate chroma planes to check; the packed branch below passes
    // one pointer and zero for the other strides.
    if (frame->linesize[1] <= 0 || frame->linesize[2] <= 0) return false;
    for (int i = 0; i < 3; ++i) planes[i] = frame->data[i];
    picture->image.AttachStoreWithStrides(
        f, new (std::nothrow) LImageBufferExternalStore(planes), uint64_t(frame->linesize[0]),
        uint64_t(frame->linesize[1]), uint64_t(frame->linesize[2]));
  } else {
    picture->image.AttachStoreWithStrides(
        f, new (std::nothrow) LImageBufferExternalStore(frame->data[0]),
        uint64_t(frame->linesize[0]), 0, 0);
  }
  picture->timeMs = time;
  // The frame stays as it is until the next call: the picture points into it.
  pictureReady = false;
  // The picture counts as taken even if the image is not valid, so the next call moves on to
  // another one.
  return picture->image.IsValid();
}
