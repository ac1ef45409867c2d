/*
 * Sends decode and encode requests to the codec functions registered for a format id. Registration
 * checks a format against fixed bit masks and fills its atomic slots; a dispatcher checks its
 * request, then RunDecoder or RunEncoder loads the matching slot and calls the function found
 * there. Codecs must therefore be registered before a request for their format arrives, or it ends
 * with 2. Whatever a codec returns is narrowed to 0, 1 or 2, and the failure message is shown only
 * after a codec has actually run.
 */
#include "codecs/ImageCodecDispatch.h"

#include <atomic>

#include "base/threads/LProgressHandler.h"
#include "codecs/ColourConversion.h"
#include "image/model/LImageBuffer.h"

namespace {

// The 55 format ids fit the 64 bits. A negative id or one past 63 would make the shift undefined,
// so run-time callers check the id first.
constexpr uint64_t Bit(int id) { return uint64_t{1} << id; }
// Both ends are included: Bits(3, 5) is 8 + 16 + 32 = 56.
constexpr uint64_t Bits(int first, int last) {
  uint64_t mask = 0;
  for (int id = first; id <= last; ++id) mask |= Bit(id);
  return mask;
}

constexpr uint64_t kNoDecoder = Bit(kImageCodecICNS) | Bit(kImageCodecPDF) | Bit(kImageCodecAI) |
                                Bit(kImageCodecAPNG) | Bit(kImageCodecDJVU) | Bit(kImageCodecEPS) |
                                Bit(kImageCodecGPR);
// The RAW range relies on the camera ids being consecutive: a format numbered between its ends
// loses its encoder too.
constexpr uint64_t kNoEncoder = Bit(kImageCodecDNG) | Bit(kImageCodecICNS) |
                                Bit(kImageCodecJPEGStereo) | Bit(kImageCodecOpenEXR) |
                                Bit(kImageCodecPDF) | Bit(kImageCodecAI) | Bit(kImageCodecAPNG) |
                                Bit(kImageCodecPSB) | Bits(kImageCodecRAW, kImageCodecRawSigma) |
                                Bit(kImageCodecMPO) | Bit(kImageCodecDJVU) | Bit(kImageCodecDDS) |
                                Bit(kImageCodecXCF) | Bit(kImageCodecCR3) | Bit(kImageCodecGPR);
// Of these three only PSD can also have an encoder; the mask above rules out the other two.
constexpr uint64_t kLayered = Bit(kImageCodecPSD) | Bit(kImageCodecPSB) | Bit(kImageCodecXCF);

// Atomic slots: codecs may register while workers already dispatch.
struct Routes {
  std::atomic<LImageDecoderFunc> memoryDecoder{nullptr};
  std::atomic<LImageDecoderFunc> fileDecoder{nullptr};
  std::atomic<LLayeredDecoderFunc> memoryLayeredDecoder{nullptr};
  std::atomic<LLayeredDecoderFunc> fileLayeredDecoder{nullptr};
  std::atomic<LImageEncoderFunc> memoryEncoder{nullptr};
  std::atomic<LImageEncoderFunc> fileEncoder{nullptr};
};
// Constant-initialised, so the slots are already null when a static initialiser elsewhere
// registers a codec.
Routes gRoutes[kImageCodecCount];

// A null route keeps what the slot holds, so a codec may register its memory and file routes in
// separate calls. The release store pairs with the acquire loads: a thread that sees the function
// also sees what was set up before it was registered.
template <typename F>
void StoreIfSet(std::atomic<F>& slot, F route) {
  if (route) slot.store(route, std::memory_order_release);
}

LProgressHandler* OrDefault(LProgressHandler* progress) {
  static LDefaultProgressHandler silent;
  return progress ? progress : &silent;
}

bool HoldsValidImage(const LImageBuffer* image) {
  return image && image->HasPixelMemory() && image->IsValid();
}

// The common part of both decode dispatchers, once the source has been checked.
int RunDecoder(LProgressHandler* progress, LImageDecodeRequest* request, bool memorySide) {
  // Cleared before any early return, so a reused request does not keep the depth of its previous
  // picture.
  request->sourceBitsPerPixel = 0;
  const int32_t id = request->id.id;
  if (!IsValidImageCodecId(id)) return 2;
  const Routes& routes = gRoutes[id];
  int result;
  if (kLayered & Bit(id)) {
    LLayeredDecoderFunc decoder =
        (memorySide ? routes.memoryLayeredDecoder : routes.fileLayeredDecoder)
            .load(std::memory_order_acquire);
    if (!decoder) return 2;
    // Lives only in this block, so the layers are freed before the result is judged. The least
    // size, the size rule and keepEncodedData are not passed on: layered decoders know nothing of
    // them.
    LLayeredDecodeRequest layered;
    layered.memorySource = request->memorySource;
    layered.fileSource = request->fileSource;
    layered.out = request->out;
    result = decoder(progress, &layered);
    request->sourceBitsPerPixel = layered.sourceBitsPerPixel;
  } else {
    LImageDecoderFunc decoder =
        (memorySide ? routes.memoryDecoder : routes.fileDecoder).load(std::memory_order_acquire);
    if (!decoder) return 2;
    result = decoder(progress, request);
  }
  if (result == 1) return 1;
  // A decoder's 0 is not enough: without a valid picture in out, or rows taken by the size rule,
  // it becomes 2 with the message.
  if (result == 0 &&
      (HoldsValidImage(request->out) || (request->sizeRule && request->sizeRule->TookRows())))
    return 0;
  progress->ShowMessage("The image could not be loaded.");
  return 2;
}

int RunEncoder(LProgressHandler* progress, const LImageEncodeRequest* request, bool memorySide) {
  const int32_t id = request->id.id;
  if (!IsValidImageCodecId(id)) return 2;
  LImageEncoderFunc encoder = (memorySide ? gRoutes[id].memoryEncoder : gRoutes[id].fileEncoder)
                                  .load(std::memory_order_acquire);
  if (!encoder) return 2;
  // No encoder here writes a picture in one grey channel, the only kind a grey profile fits.
  LImageBuffer standard;
  // Declared outside the if because request may point to it until the encoder returns. The
  // caller's request is const, so a copy carries the replaced image.
  LImageEncodeRequest inSRGB;
  if (const LImageBuffer* image = WithoutGreyProfile(request->image, standard);
      image != request->image) {
    inSRGB = *request;
    inSRGB.image = image;
    request = &inSRGB;
  }
  int result;
  if (request->settings) {
    result = encoder(progress, request);
  } else {
    static const LImageEncodeSettings defaults;
    // Copied from the current request, so an image replaced above stays replaced. Encoders can
    // thus rely on settings not being null.
    LImageEncodeRequest withDefaults = *request;
    withDefaults.settings = &defaults;
    result = encoder(progress, &withDefaults);
  }
  if (result == 0 || result == 1) return result;
  progress->ShowMessage("The image could not be saved");
  return 2;
}

}  // namespace

bool LLayeredDecodeRequest::AllocateLayers(uint64_t count) {
  // Zeroed first, so a refused allocation leaves a count of 0 rather than one that no longer
  // matches the layers.
  layerCount = 0;
  if (!layers.Allocate(count)) return false;
  layerCount = count;
  return true;
}

bool ImageCodecSideExists(int32_t id, LImageCodecSide side) {
  if (!IsValidImageCodecId(id)) return false;
  // Memory and file are not told apart: a format has both decode sides or neither, and likewise
  // for encoding.
  const bool decode = side == LImageCodecSide::MemoryDecode || side == LImageCodecSide::FileDecode;
  return ((decode ? kNoDecoder : kNoEncoder) & Bit(id)) == 0;
}

bool GetPlatformDecodeTag(int32_t id, int32_t* kind, int32_t* formatIdentifier) {
  int32_t k, f;
  switch (id) {
    case kImageCodecJPG:
    case kImageCodecJPEG:
    case kImageCodecJPEGStereo:
      k = 1, f = 8;
      break;
    case kImageCodecPNG:
      k = 2, f = 17;
      break;
    case kImageCodecTIFF:
    case kImageCodecJPEG2000:
      k = 1, f = -1;
      break;
    case kImageCodecHEIF:
      k = 0, f = 3;
      break;
    default:
      return false;
  }
  // Reached only for a listed format; either pointer may be null when the caller wants just the
  // other number.
  if (kind) *kind = k;
  if (formatIdentifier) *formatIdentifier = f;
  return true;
}

// Every check comes before the first store, which is what keeps a refused registration from
// changing anything. A valid id with all routes null is accepted and changes nothing.
bool RegisterImageCodec(int32_t id, const LImageCodecRoutes& routes) {
  if (!IsValidImageCodecId(id)) return false;
  const bool layered = kLayered & Bit(id);
  const bool decoders = routes.memoryDecoder || routes.fileDecoder;
  const bool layeredDecoders = routes.memoryLayeredDecoder || routes.fileLayeredDecoder;
  const bool encoders = routes.memoryEncoder || routes.fileEncoder;
  // FileDecode stands for both decode sides here, as the masks treat them alike.
  if ((decoders || layeredDecoders) && !ImageCodecSideExists(id, LImageCodecSide::FileDecode)) {
    return false;
  }
  // PSD with a plain decoder is refused, and so is BMP with a layered one: RunDecoder looks only
  // at the kind its mask names, so the other would never be called.
  if ((layered && decoders) || (!layered && layeredDecoders)) return false;
  if (encoders && !ImageCodecSideExists(id, LImageCodecSide::FileEncode)) return false;
  Routes& slot = gRoutes[id];
  StoreIfSet(slot.memoryDecoder, routes.memoryDecoder);
  StoreIfSet(slot.fileDecoder, routes.fileDecoder);
  StoreIfSet(slot.memoryLayeredDecoder, routes.memoryLayeredDecoder);
  StoreIfSet(slot.fileLayeredDecoder, routes.fileLayeredDecoder);
  StoreIfSet(slot.memoryEncoder, routes.memoryEncoder);
  StoreIfSet(slot.fileEncoder, routes.fileEncoder);
  return true;
}

// Does not wait for running codecs: a dispatch that has already loaded a pointer still calls it,
// so the function must stay callable until such work ends.
void UnregisterImageCodec(int32_t id) {
  if (!IsValidImageCodecId(id)) return;
  Routes& slot = gRoutes[id];
  slot.memoryDecoder.store(nullptr, std::memory_order_release);
  slot.fileDecoder.store(nullptr, std::memory_order_release);
  slot.memoryLayeredDecoder.store(nullptr, std::memory_order_release);
  slot.fileLayeredDecoder.store(nullptr, std::memory_order_release);
  slot.memoryEncoder.store(nullptr, std::memory_order_release);
  slot.fileEncoder.store(nullptr, std::memory_order_release);
}

bool HasImageCodecRoute(int32_t id, LImageCodecSide side) {
  if (!IsValidImageCodecId(id)) return false;
  const Routes& slot = gRoutes[id];
  constexpr auto acquire = std::memory_order_acquire;
  switch (side) {
    case LImageCodecSide::MemoryDecode:
      // At most one of the two is set, since registration refuses the kind that does not suit the
      // format.
      return slot.memoryDecoder.load(acquire) || slot.memoryLayeredDecoder.load(acquire);
    case LImageCodecSide::FileDecode:
      return slot.fileDecoder.load(acquire) || slot.fileLayeredDecoder.load(acquire);
    case LImageCodecSide::MemoryEncode:
      return slot.memoryEncoder.load(acquire) != nullptr;
    case LImageCodecSide::FileEncode:
      return slot.fileEncoder.load(acquire) != nullptr;
  }
  return false;
}

int DispatchMemoryDecoder(LProgressHandler* progress, LImageDecodeRequest* request) {
  progress = OrDefault(progress);
  // Tested before the request, so a cancelled caller gets 1 even when the request is unusable.
  if (progress->IsCancelled()) return 1;
  if (!request || !request->out || !request->memorySource || !request->memorySource->data) {
    return 2;
  }
  return RunDecoder(progress, request, true);
}

int DispatchFileDecoder(LProgressHandler* progress, LImageDecodeRequest* request) {
  progress = OrDefault(progress);
  if (progress->IsCancelled()) return 1;
  // A descriptor of -1 means no open file; opening it is the caller's part.
  if (!request || !request->out || !request->fileSource || request->fileSource->fd == -1) {
    return 2;
  }
  return RunDecoder(progress, request, false);
}

int DispatchMemoryEncoder(LProgressHandler* progress, const LImageEncodeRequest* request) {
  // Unlike the decode side, cancellation is not tested before the encoder runs; noticing it is
  // left to the encoder.
  if (!request || !HoldsValidImage(request->image)) return 2;
  if (!request->memoryOutput || !request->memoryOutput->writer.IsOpen()) return 2;
  return RunEncoder(OrDefault(progress), request, true);
}

int DispatchFileEncoder(LProgressHandler* progress, const LImageEncodeRequest* request) {
  if (!request || !HoldsValidImage(request->image)) return 2;
  if (!request->fileOutput || request->fileOutput->fd == -1) return 2;
  return RunEncoder(OrDefault(progress), request, false);
}
