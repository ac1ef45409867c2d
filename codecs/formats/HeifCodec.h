// HEIF and HEIC (format id 3) through libheif, bound at run time as the component "libheif":
// decoding (the primary picture, upright, in pixel format 0), encoding straight through the
// library's HEVC encoder, the image source that lists every top-level picture of a file as a
// frame, and the sink that writes each frame as a top-level picture of one file (the first the
// primary one). Without the component, pictures are still read through the container's item
// tables and the FFmpeg HEVC decoder (HeifGrid.h); writing then fails.
//
// Every decoder, encoder and frame operation returns 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/formats/HeifGrid.h"

struct heif_context;
struct heif_encoder;

// A file that libheif reads through its reader callbacks: positioned reads of the descriptor,
// which the caller keeps open for as long as the context that reads it.
struct LHeifFileInput {
  int fd = -1;
  int64_t size = 0;
  int64_t position = 0;
};

// 0 when the "libheif" component is there (fetched on demand), else 2.
int EnsureHeifComponent(LProgressHandler* progress);

// The primary picture of the request's memory block or file, in pixel format 0; the source bits
// per pixel are the luma depth times the channels. Without the component, through the item
// tables and the HEVC decoder.
int DecodeHeifImage(LProgressHandler* progress, LImageDecodeRequest* request);
// The image as one HEIF file into the request's memory output or file. Status "Encoding HEIF";
// a quality outside 1..100 fails in either mode; mode 1 is lossless (4:4:4, RGB kept as GBR, no
// matrix), other modes lossy at the quality. Formats other than 0, 1, 5 and 6 are converted
// first; alpha is written only when some pixel is not opaque.
int EncodeHeifImage(LProgressHandler* progress, const LImageEncodeRequest* request);

class LHeifImageSource : public LImageSource {
 public:
  explicit LHeifImageSource(LBufferedFileReader* fileReader)
      : LImageSource(3), reader(fileReader) {}
  ~LHeifImageSource() override { Close(); }

  // Lists the top-level pictures, the primary one first; each frame record carries the
  // picture's size (pixel format 0) and its luma depth times its channels.
  int Open(LProgressHandler* progress) override;
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  void Close() override;

  LBufferedFileReader* reader;

 private:
  LHeifFileInput input;
  heif_context* context = nullptr;
  LArray<uint32_t> pictureIds;  // frame n is pictureIds[n - 1]
  LHeifGridDecoder grid;        // without the component
};

class LHeifImageSink : public LImageSink {
 public:
  LHeifImageSink(LFileWriter* writer, const LCODEC_HEIF_EncodeSettings& settings)
      : LImageSink(3), output(writer), settings(settings) {}
  ~LHeifImageSink() override { Release(); }

  // Binds the component (2 without it or with a quality outside 1..100) and makes the encoder.
  int Open(LProgressHandler* progress) override;
  // Encodes the frame as the next top-level picture.
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  // Writes the file: false without an Open, without frames or when a write fails.
  bool Finish() override;

  LFileWriter* output;  // the writer's; not closed here
  LCODEC_HEIF_EncodeSettings settings;

 private:
  void Release();

  heif_context* context = nullptr;
  heif_encoder* encoder = nullptr;
  uint64_t frameCount = 0;
};

// Registers the decoders and encoders of format 3 on both sides, its image source and its sink.
bool RegisterHeifCodec();
