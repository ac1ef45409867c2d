// The codec contract and its four dispatchers (decode from memory or an open file, encode to
// memory or an open file), keyed by format id. Codecs register their routes at start-up; a
// format without a route on the asked side fails with 2 and no message.
//
// Every codec, decoder, encoder and dispatcher returns 0 done, 1 cancelled, 2 failed. A codec sets
// "Decoding %s image" / "Encoding %s image" with the format's short name on line 0, reports
// progress in 0..1 and asks for cancellation at each report.
#pragma once

#include <cstdint>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LFileWriter.h"
#include "base/strings/LArray.h"
#include "codecs/LDecodeSizeRule.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"
#include "image/support/LMemoryReader.h"

class LProgressHandler;

// What a decoder receives: one source (the memory one for memory-side decodes, the file one,
// opened and locked by the caller, for file-side decodes), the format and the image to fill.
struct LImageDecodeRequest {
  LMemoryReader* memorySource = nullptr;
  LBufferedFileReader* fileSource = nullptr;
  LImageCodec id;
  LImageBuffer* out = nullptr;
  int32_t sourceBitsPerPixel = 0;  // as stored in the file, set by the decoder
  // Callers that will shrink the picture anyway name the least size they need (upright); a
  // decoder that can decode smaller for less work (JPEG at a reduced DCT scale) may deliver any
  // picture that still covers it. 0: the full size.
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  // Asked for the least size once the decoder knows the full one (not owned; may be null). A
  // decoder that follows it keeps the full picture's resolution, as a resize would.
  LDecodeSizeRule* sizeRule = nullptr;
  // The caller may write the picture as its file's own data (LSystemDecodeOptions).
  bool keepEncodedData = false;
};

// The request of the layered decoders (PSD, PSB, XCF). The layers never leave the dispatch: they
// are freed when the request goes.
struct LLayeredDecodeRequest {
  // Replaces the layers by count empty images; false when memory is refused.
  bool AllocateLayers(uint64_t count);

  LMemoryReader* memorySource = nullptr;
  LBufferedFileReader* fileSource = nullptr;
  LImageBuffer* out = nullptr;
  int32_t sourceBitsPerPixel = 0;
  int32_t version = -1;  // XCF file version, set by the decoder
  LArray<LImageBuffer> layers;
  uint64_t layerCount = 0;
};

// What an encoder receives. Each encoder reads its own member of the settings (the dispatcher
// passes the defaults when the caller gave none) and writes the complete file to its output.
struct LImageEncodeRequest {
  const LImageBuffer* image = nullptr;
  LImageCodec id;
  const LImageEncodeSettings* settings = nullptr;
  LMemoryOutput* memoryOutput = nullptr;
  LFileWriter* fileOutput = nullptr;
};

using LImageDecoderFunc = int (*)(LProgressHandler*, LImageDecodeRequest*);
using LLayeredDecoderFunc = int (*)(LProgressHandler*, LLayeredDecodeRequest*);
using LImageEncoderFunc = int (*)(LProgressHandler*, const LImageEncodeRequest*);

// The routes of one format; null members are left as they were at registration.
struct LImageCodecRoutes {
  LImageDecoderFunc memoryDecoder = nullptr;
  LImageDecoderFunc fileDecoder = nullptr;
  // Only PSD, PSB and XCF decode through layered decoders (and only through them).
  LLayeredDecoderFunc memoryLayeredDecoder = nullptr;
  LLayeredDecoderFunc fileLayeredDecoder = nullptr;
  LImageEncoderFunc memoryEncoder = nullptr;
  LImageEncoderFunc fileEncoder = nullptr;
};

enum class LImageCodecSide { MemoryDecode, FileDecode, MemoryEncode, FileEncode };

// Whether a format can have a codec on that side at all: formats read only through image sources
// (ICNS, PDF, AI, APNG, DJVU, GPR) or not at all (EPS) have no decoder, read-only formats and
// those written through sinks have no encoder.
bool ImageCodecSideExists(int32_t id, LImageCodecSide side);

// The two integers the platform route carries for a format it decodes (it does not read them):
// JPEG family (1, 8), PNG (2, 17), TIFF and JPEG 2000 (1, -1), HEIF (0, 3). False, with both
// left alone, for other formats.
bool GetPlatformDecodeTag(int32_t id, int32_t* kind, int32_t* formatIdentifier);

// Sets the non-null routes of the format. Refuses (changing nothing) an invalid id or a route on
// a side the format cannot have. Safe while other threads dispatch.
bool RegisterImageCodec(int32_t id, const LImageCodecRoutes& routes);
// Forgets every route of the format.
void UnregisterImageCodec(int32_t id);
// Whether the format has a route on that side now (a layered decoder counts as a decoder).
bool HasImageCodecRoute(int32_t id, LImageCodecSide side);

int DispatchMemoryDecoder(LProgressHandler* progress, LImageDecodeRequest* request);
int DispatchFileDecoder(LProgressHandler* progress, LImageDecodeRequest* request);
int DispatchMemoryEncoder(LProgressHandler* progress, const LImageEncodeRequest* request);
int DispatchFileEncoder(LProgressHandler* progress, const LImageEncodeRequest* request);
