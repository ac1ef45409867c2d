// OpenEXR through the library's C interface: scanline and tiled parts (one frame per part),
// decoded chunk by chunk as half floats and mapped through a table from linear light to 8-bit
// sRGB; R, G, B and A channels (or those of the first layer that has them), or luminance Y.
// Encoding writes one scanline part of half-float R, G, B (and A) with lossless ZIP
// compression, the 8-bit values turned back into linear light.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/OpenExrComponent.h"
#include "codecs/imageio/SystemCodecs.h"
#include "image/model/LImageBuffer.h"

namespace {

// Limits handed to the library when a file is opened, so that a header claiming more is refused
// there: 1,048,576 pixels for an image edge and 16,384 for a tile edge. DecodeTiles checks the
// tile edge again before it sizes its block.
constexpr int kMaxEdge = 1 << 20;
constexpr int kMaxTileEdge = 1 << 14;
// Compressed chunks may be tiny; only absurd claims are refused before the allocation.
constexpr uint64_t kMaxPixelsPerByte = uint64_t{1} << 16;

// Widens by moving bits: the sign goes from bit 15 to bit 31, the exponent is rebiased from 15 to
// 127 and the mantissa moves up 13 places. 0x3C00 has exponent 15, which becomes 127, so the
// result is 1.0.
float HalfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal
      // A subnormal half has no implicit leading 1, but as a float it is a normal number. The loop
      // shifts until bit 10 is set and lowers the exponent once per shift: mantissa 1 takes ten
      // shifts, 113 falls to 103, and the value is 2^-24.
      exponent = 127 - 15 + 1;
      while (!(mantissa & 0x400)) mantissa <<= 1, --exponent;
      bits = sign | exponent << 23 | (mantissa & 0x3FF) << 13;
    }
  } else if (exponent == 31) {
    // Infinity keeps a zero mantissa and NaN a nonzero one, so the table builder can still tell
    // them apart.
    bits = sign | 0x7F800000u | mantissa << 13;
  } else {
    bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Round to nearest even; values in 0..1 only, which is all the encoder gives it.
uint16_t FloatToHalf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint32_t sign = (bits >> 16) & 0x8000;
  // The exponent is rebiased for a half; zero or less means that the result is subnormal or zero.
  const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent <= 0) {
    // Below 2^-25 the value is less than half of the smallest subnormal, so it rounds to zero. The
    // early return also keeps the shift below at 24 or less.
    if (exponent < -10) return uint16_t(sign);
    // The implicit 1 must be written out, because a subnormal half stores its leading bit in the
    // mantissa itself.
    mantissa |= 0x800000;
    const int shift = 14 - exponent;
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1), midpoint = 1u << (shift - 1);
    if (rest > midpoint || (rest == midpoint && (half & 1))) ++half;
    return uint16_t(sign | half);
  }
  if (exponent >= 31) return uint16_t(sign | 0x7C00);
  uint32_t half = uint32_t(exponent) << 10 | mantissa >> 13;
  const uint32_t rest = mantissa & 0x1FFF;
  // The increment may carry out of the mantissa into the exponent, which is the right result:
  // 0x3BFF rounded up becomes 0x3C00, exactly 1.0.
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
  return uint16_t(sign | half);
}

// Expects c in 0..1, as the table builder clamps it. The straight piece near black avoids the
// steep start of the power curve.
double LinearToSrgb(double c) {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
double SrgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Every half value to 8 bits: colours through the sRGB curve, alpha as it is.
struct HalfTables {
  uint8_t colour[65536];
  uint8_t alpha[65536];
  uint16_t fromSrgb[256];  // the encoder's way back
  HalfTables() {
    for (uint32_t h = 0; h < 65536; ++h) {
      const float f = HalfToFloat(uint16_t(h));
      // Both comparisons are false for NaN in the order used here, so it ends at 0, while
      // +infinity ends at 1. For 0x3800, which is 0.5, the colour table gets 188 and the alpha
      // table 128.
      const double c = f > 0 ? (f < 1 ? f : 1.0) : 0.0;  // NaN and negatives read as 0
      colour[h] = uint8_t(LinearToSrgb(c) * 255.0 + 0.5);
      alpha[h] = uint8_t(c * 255.0 + 0.5);
    }
    for (int v = 0; v < 256; ++v) fromSrgb[v] = FloatToHalf(float(SrgbToLinear(v / 255.0)));
  }
  // Built on first use; the language makes the initialisation of a local static run once even when
  // several threads arrive together. The object is never deleted, so it stays valid while other
  // statics are destroyed at exit.
  static const HalfTables& Get() {
    static const HalfTables* tables = new HalfTables;
    return *tables;
  }
};

// The user data behind the library's callbacks. Reading sets input, writing sets output, and both
// set error. The pointers are borrowed, and the object must outlive the context it is registered
// with.
struct ExrStream {
  const LSystemInput* input = nullptr;
  LSystemOutput* output = nullptr;
  std::string* error = nullptr;
};

int64_t ReadExr(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                exr_stream_error_func_ptr_t) {
  auto* s = static_cast<ExrStream*>(user);
  return int64_t(s->input->ReadAt(offset, buffer, size));
}
int64_t ExrSize(exr_const_context_t, void* user) {
  return int64_t(static_cast<ExrStream*>(user)->input->Size());
}
// The library takes a negative count as a failed write, so a refusal by the output comes back as
// an error code from the call that caused it. The offset is a position in the file, not an advance
// from the last write.
int64_t WriteExr(exr_const_context_t, void* user, const void* buffer, uint64_t size,
                 uint64_t offset, exr_stream_error_func_ptr_t) {
  auto* s = static_cast<ExrStream*>(user);
  return s->output->WriteAt(offset, buffer, size) ? int64_t(size) : -1;
}
// The library's messages are kept as the reader's error text, never printed.
void KeepExrError(exr_const_context_t context, exr_result_t, const char* text) {
  void* user = nullptr;
  const LOpenExrComponent* lib = GetSharedOpenExrComponent();
  if (!lib || !context || lib->exr_get_user_data(context, &user) != EXR_ERR_SUCCESS || !user)
    return;
  // The first message wins: later ones are often mere consequences of it. The error text must
  // therefore be empty before an operation starts, which is why DecodeFrame clears it.
  std::string* error = static_cast<ExrStream*>(user)->error;
  if (error && error->empty() && text) *error = text;
}

// Which decoded channel feeds which output byte.
struct ChannelMap {
  int red = -1, green = -1, blue = -1, alpha = -1, luminance = -1;
};

// The channel names of the chosen layer: plain "R" or the last part of "layer.R".
bool ChannelIs(const char* name, const std::string& layer, const char* wanted) {
  const size_t length = std::strlen(name);
  if (layer.empty()) return std::strcmp(name, wanted) == 0;
  return length == layer.size() + 1 + std::strlen(wanted) && std::strncmp(name, layer.c_str(), layer.size()) == 0 &&
         name[layer.size()] == '.' && std::strcmp(name + layer.size() + 1, wanted) == 0;
}

// Owns the library's handle and finishes it on each way out. Code that finishes the handle itself
// must set it to null afterwards, as the encoder does.
class ExrContext {
 public:
  explicit ExrContext(const LOpenExrComponent& lib) : lib(lib) {}
  ~ExrContext() {
    if (context) lib.exr_finish(&context);
  }
  exr_context_t context = nullptr;

 private:
  const LOpenExrComponent& lib;
};

// Reads parts as frames. Open starts the library's context and keeps it; DecodeFrame then goes
// through DecodePart to DecodeScanlines or DecodeTiles, which call Decode for a chunk and Store to
// convert it. The int results mean 0 for success, 1 for cancelled and 2 for failure. The chunk
// block and decoding pipeline are local to a call, while the context and the error text are shared
// by all calls.
class OpenExrFrameReader : public LSystemFrameReader {
 public:
  int Open(LProgressHandler*, const LSystemInput& in) override {
    lib = GetSharedOpenExrComponent();
    if (!lib) {
      error = "The OpenEXR library is not available.";
      return 2;
    }
    // Kept as a pointer and read again during decoding, so the input must stay alive as long as
    // the reader is used.
    input = &in;
    stream.input = &in;
    stream.error = &error;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &stream;
    init.read_fn = ReadExr;
    init.size_fn = ExrSize;
    init.error_handler_fn = KeepExrError;
    init.max_image_width = init.max_image_height = kMaxEdge;
    init.max_tile_width = init.max_tile_height = kMaxTileEdge;
    context = std::make_unique<ExrContext>(*lib);
    exr_result_t code = lib->exr_start_read(&context->context, "input", &init);
    int count = 0;
    if (code == EXR_ERR_SUCCESS) code = lib->exr_get_count(context->context, &count);
    if (code != EXR_ERR_SUCCESS || count <= 0) {
      error = code != EXR_ERR_SUCCESS ? lib->exr_get_error_code_as_string(code)
                                      : "The OpenEXR file holds no part.";
      // Without a context GetFrameCount gives 0 and DecodeFrame refuses, so a failed Open leaves
      // nothing half usable.
      context.reset();
      return 2;
    }
    parts = uint64_t(count);
    return 0;
  }

  uint64_t GetFrameCount() const override { return context ? parts : 0; }

  int DecodeFrame(LProgressHandler* progress, uint64_t n, const LSystemDecodeOptions&,
                  LImageBuffer* out, int32_t* bitsPerPixel) override {
    if (bitsPerPixel) *bitsPerPixel = 0;
    // Frames are numbered from 1, while the library counts parts from 0.
    if (!context || n < 1 || n > parts || !out) return 2;
    error.clear();
    const int result = DecodePart(progress, int(n - 1), *out, bitsPerPixel);
    if (result != 0) {
      // A cancelled or failed decode may have filled some rows already; the caller gets a cleared
      // image instead. Cancelling sets no error text.
      out->Clear();
      if (result == 2 && error.empty()) error = "The OpenEXR data is damaged.";
    }
    return result;
  }

 private:
  // Turns a library result into a bool for chained conditions. The general text of the code is
  // used just where the callback has left no more precise message.
  bool Failed(exr_result_t code) {
    if (code == EXR_ERR_SUCCESS) return false;
    if (error.empty()) error = lib->exr_get_error_code_as_string(code);
    return true;
  }

  int DecodePart(LProgressHandler* progress, int part, LImageBuffer& out, int32_t* bitsPerPixel) {
    exr_context_t ctx = context->context;
    exr_storage_t storage;
    exr_attr_box2i_t window;
    const exr_attr_chlist_t* channels = nullptr;
    if (Failed(lib->exr_get_storage(ctx, part, &storage)) ||
        Failed(lib->exr_get_data_window(ctx, part, &window)) ||
        Failed(lib->exr_get_channels(ctx, part, &channels)) || !channels)
      return 2;
    if (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED) {
      error = "Deep OpenEXR parts are not supported.";
      return 2;
    }
    // The window's corners are both inclusive, so 0..1919 is 1920 pixels. The sum is done in 64
    // bits because the corners may lie at opposite ends of the int range.
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0 ||
        !CreateDecodedImage(out, uint64_t(width), uint64_t(height), input->Size(), kMaxPixelsPerByte,
                            error))
      return 2;
    // The layer: none when any plain R, G, B, A or Y exists, else the first channel's prefix.
    std::string layer;
    bool plain = false;
    int32_t bits = 0;
    for (int i = 0; i < channels->num_channels; ++i) {
      const char* name = channels->entries[i].name.str;
      // The depth reported counts all channels of the part, also those that are not shown: half R,
      // G, B, A with a 32-bit depth channel gives 96.
      bits += channels->entries[i].pixel_type == EXR_PIXEL_HALF ? 16 : 32;
      if (!std::strcmp(name, "R") || !std::strcmp(name, "G") || !std::strcmp(name, "B") ||
          !std::strcmp(name, "A") || !std::strcmp(name, "Y"))
        plain = true;
    }
    if (!plain && channels->num_channels > 0) {
      const char* first = channels->entries[0].name.str;
      // The last dot ends the prefix, so "diffuse.left.B" selects the layer "diffuse.left". If the
      // first name has no dot, the layer stays empty, no channel matches, and the picture comes
      // out black and opaque.
      if (const char* dot = std::strrchr(first, '.')) layer.assign(first, dot);
    }
    if (bitsPerPixel) *bitsPerPixel = bits;
    return storage == EXR_STORAGE_SCANLINE ? DecodeScanlines(progress, part, window, layer, out)
                                           : DecodeTiles(progress, part, window, layer, out);
  }

  // Points the decoder's channels at a half-float RGBA block of the chunk's size.
  void Route(exr_decode_pipeline_t& decoder, const std::string& layer, uint16_t* block,
             int32_t blockWidth, ChannelMap& map) {
    map = ChannelMap();
    for (int16_t c = 0; c < decoder.channel_count; ++c) {
      exr_coding_channel_info_t& channel = decoder.channels[c];
      // The library skips a channel whose target is null, so channels that are not wanted cost no
      // conversion.
      channel.decode_to_ptr = nullptr;
      // The block has one place per pixel, so a subsampled channel would not line up with it. Such
      // a channel is left out and counts as absent in the map.
      if (channel.x_samples != 1 || channel.y_samples != 1) continue;
      int slot = -1;
      if (ChannelIs(channel.channel_name, layer, "R")) slot = 0, map.red = 0;
      else if (ChannelIs(channel.channel_name, layer, "G")) slot = 1, map.green = 1;
      else if (ChannelIs(channel.channel_name, layer, "B")) slot = 2, map.blue = 2;
      else if (ChannelIs(channel.channel_name, layer, "A")) slot = 3, map.alpha = 3;
      else if (ChannelIs(channel.channel_name, layer, "Y")) slot = 4, map.luminance = 4;
      if (slot < 0) continue;
      channel.decode_to_ptr = reinterpret_cast<uint8_t*>(block + slot);
      // Strides are in bytes: five halves make 10 per pixel, and a block 64 pixels wide makes 640
      // per line. The line stride follows the block's width and not the chunk's, which keeps rows
      // where Store looks for them when an edge tile is narrower.
      channel.user_pixel_stride = 5 * 2;
      channel.user_line_stride = 5 * 2 * blockWidth;
      channel.user_bytes_per_element = 2;
      // Asks the library to convert float and integer samples to half, so that Store needs a
      // single format.
      channel.user_data_type = EXR_PIXEL_HALF;
    }
  }

  // Converts a decoded block (rows of 5 halves per pixel) into the picture at (x, y).
  static void Store(const uint16_t* block, int32_t blockWidth, const ChannelMap& map, int64_t x,
                    int64_t y, int64_t w, int64_t h, LImageBuffer& out) {
    const HalfTables& t = HalfTables::Get();
    for (int64_t r = 0; r < h; ++r) {
      const uint16_t* in = block + r * blockWidth * 5;
      uint8_t* p = out.GetWritablePixels() + uint64_t(y + r) * out.GetStride() + 4 * x;
      for (int64_t i = 0; i < w; ++i, in += 5, p += 4) {
        // Luminance serves just where no colour channel was found; a part with R and Y shows R and
        // ignores Y. The output order is B, G, R, A. A missing colour gives 0 and a missing alpha
        // 255.
        if (map.red < 0 && map.green < 0 && map.blue < 0) {
          p[0] = p[1] = p[2] = map.luminance >= 0 ? t.colour[in[4]] : 0;
        } else {
          p[2] = map.red >= 0 ? t.colour[in[0]] : 0;
          p[1] = map.green >= 0 ? t.colour[in[1]] : 0;
          p[0] = map.blue >= 0 ? t.colour[in[2]] : 0;
        }
        p[3] = map.alpha >= 0 ? t.alpha[in[3]] : 255;
      }
    }
  }

  // Decodes one chunk into block; first chooses the routines.
  bool Decode(int part, const exr_chunk_info_t& chunk, exr_decode_pipeline_t& decoder, bool& started,
              const std::string& layer, uint16_t* block, int32_t blockWidth, ChannelMap& map) {
    exr_context_t ctx = context->context;
    if (!started) {
      if (Failed(lib->exr_decoding_initialize(ctx, part, &chunk, &decoder))) return false;
      // Set as soon as there is a pipeline to destroy, so that the callers release it even if a
      // later step here fails.
      started = true;
      Route(decoder, layer, block, blockWidth, map);
      // Must follow Route, because the library picks its unpacking routines by the target types
      // and strides set there. Later chunks keep these routines and just update the pipeline.
      if (Failed(lib->exr_decoding_choose_default_routines(ctx, part, &decoder))) return false;
    } else {
      if (Failed(lib->exr_decoding_update(ctx, part, &chunk, &decoder))) return false;
      Route(decoder, layer, block, blockWidth, map);
    }
    return !Failed(lib->exr_decoding_run(ctx, part, &decoder));
  }

  int DecodeScanlines(LProgressHandler* progress, int part, const exr_attr_box2i_t& window,
                      const std::string& layer, LImageBuffer& out) {
    exr_context_t ctx = context->context;
    int32_t lines = 0;
    if (Failed(lib->exr_get_scanlines_per_chunk(ctx, part, &lines)) || lines <= 0) return 2;
    const int32_t width = window.max.x - window.min.x + 1;
    // Room for one chunk at five halves per pixel: 1920 pixels by 16 lines takes 153,600 halves.
    // The product is formed in 64 bits.
    std::unique_ptr<uint16_t[]> block(NewArrayChecked<uint16_t>(uint64_t(width) * lines * 5));
    if (!block) {
      error = "There is not enough memory for the OpenEXR picture.";
      return 2;
    }
    exr_decode_pipeline_t decoder;
    std::memset(&decoder, 0, sizeof decoder);
    bool started = false;
    int result = 0;
    ChannelMap map;
    // y runs in window coordinates and may start below zero. It is 64 bits wide so that the last
    // step past window.max.y cannot overflow.
    for (int64_t y = window.min.y; y <= window.max.y; y += lines) {
      if (progress) {
        progress->SetProgress(double(y - window.min.y) / (int64_t(window.max.y) - window.min.y + 1));
        if (progress->IsCancelled()) {
          // Leaves the loop instead of returning, so that the pipeline is still destroyed below.
          result = 1;
          break;
        }
      }
      exr_chunk_info_t chunk;
      // The block is reused, so samples left over from the last chunk would show through wherever
      // this one delivers none.
      std::memset(block.get(), 0, sizeof(uint16_t) * uint64_t(width) * lines * 5);
      if (Failed(lib->exr_read_scanline_chunk_info(ctx, part, int(y), &chunk)) ||
          !Decode(part, chunk, decoder, started, layer, block.get(), width, map)) {
        result = 2;
        break;
      }
      // Clips the chunk to the window. For rows 0..99 in chunks of 16, the last one starts at 96
      // and gives rows 96 to 99, even if its height says 16.
      const int64_t first = std::max<int64_t>(chunk.start_y, window.min.y);
      const int64_t last = std::min<int64_t>(int64_t(chunk.start_y) + chunk.height, int64_t(window.max.y) + 1);
      if (last > first)
        Store(block.get() + (first - chunk.start_y) * width * 5, width, map, 0, first - window.min.y,
              width, last - first, out);
    }
    if (started) lib->exr_decoding_destroy(ctx, &decoder);
    return result;
  }

  int DecodeTiles(LProgressHandler* progress, int part, const exr_attr_box2i_t& window,
                  const std::string& layer, LImageBuffer& out) {
    exr_context_t ctx = context->context;
    uint32_t tileWidth = 0, tileHeight = 0;
    exr_tile_level_mode_t levels;
    exr_tile_round_mode_t rounding;
    if (Failed(lib->exr_get_tile_descriptor(ctx, part, &tileWidth, &tileHeight, &levels, &rounding)) ||
        tileWidth == 0 || tileHeight == 0 || tileWidth > uint32_t(kMaxTileEdge) ||
        tileHeight > uint32_t(kMaxTileEdge))
      return 2;
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    std::unique_ptr<uint16_t[]> block(NewArrayChecked<uint16_t>(uint64_t(tileWidth) * tileHeight * 5));
    if (!block) {
      error = "There is not enough memory for the OpenEXR picture.";
      return 2;
    }
    exr_decode_pipeline_t decoder;
    std::memset(&decoder, 0, sizeof decoder);
    bool started = false;
    int result = 0;
    ChannelMap map;
    // Rounded up to take in partial tiles: a width of 100 with tiles of 64 gives 2, and the second
    // stores 36 columns.
    const int64_t across = (width + tileWidth - 1) / tileWidth;
    const int64_t down = (height + tileHeight - 1) / tileHeight;
    // The break in the inner loop leaves one row of tiles; the test of result here ends the rest.
    for (int64_t ty = 0; ty < down && result == 0; ++ty) {
      if (progress) {
        progress->SetProgress(double(ty) / down);
        if (progress->IsCancelled()) {
          result = 1;
          break;
        }
      }
      for (int64_t tx = 0; tx < across; ++tx) {
        exr_chunk_info_t chunk;
        std::memset(block.get(), 0, sizeof(uint16_t) * uint64_t(tileWidth) * tileHeight * 5);
        // Level 0, 0 is the full-size picture; reduced levels are not read. Tile numbers count
        // from the window's corner, so the position below needs no offset by window.min.
        if (Failed(lib->exr_read_tile_chunk_info(ctx, part, int(tx), int(ty), 0, 0, &chunk)) ||
            !Decode(part, chunk, decoder, started, layer, block.get(), int32_t(tileWidth), map)) {
          result = 2;
          break;
        }
        const int64_t x = tx * tileWidth, y = ty * tileHeight;
        Store(block.get(), int32_t(tileWidth), map, x, y, std::min<int64_t>(tileWidth, width - x),
              std::min<int64_t>(tileHeight, height - y), out);
      }
    }
    if (started) lib->exr_decoding_destroy(ctx, &decoder);
    return result;
  }

  const LOpenExrComponent* lib = nullptr;
  const LSystemInput* input = nullptr;
  // Declared before context because members are destroyed in reverse order: exr_finish runs while
  // the stream it was given still exists.
  ExrStream stream;
  std::unique_ptr<ExrContext> context;
  uint64_t parts = 0;
};

}  // namespace

// Tests the signature at the start of an OpenEXR file. The length test comes first, so shorter
// input gives false without being read.
bool IsOpenExrContent(const uint8_t* head, uint64_t length) {
  return length >= 4 && head[0] == 0x76 && head[1] == 0x2F && head[2] == 0x31 && head[3] == 0x01;
}

// Gives null when memory runs out; otherwise the caller owns the reader.
LSystemFrameReader* NewOpenExrFrameReader() { return new (std::nothrow) OpenExrFrameReader; }

// The library fixes the order: start, part, attributes, channels, header, then chunks from the top
// down and the finish. Success is returned from inside the loop, after the last chunk; leaving the
// loop in another way is a failure. Progress is reported, but cancelling is not checked.
bool EncodeOpenExrFile(LProgressHandler* progress, const LImageBuffer& image, LSystemOutput& out,
                       std::string& error) {
  const LOpenExrComponent* lib = GetSharedOpenExrComponent();
  if (!lib) {
    error = "The OpenEXR library is not available.";
    return false;
  }
  LImageBuffer converted;
  const LImageBuffer* bgra = AsBgra(image, converted);
  if (!bgra) {
    error = "The image could not be converted for OpenEXR.";
    return false;
  }
  const int32_t width = bgra->GetWidth(), height = bgra->GetHeight();
  const bool alpha = HasTransparency(*bgra);
  ExrStream stream;
  stream.output = &out;
  stream.error = &error;
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = &stream;
  init.write_fn = WriteExr;
  init.error_handler_fn = KeepExrError;
  ExrContext context(*lib);
  int part = 0;
  auto failed = [&](exr_result_t code) {
    if (code == EXR_ERR_SUCCESS) return false;
    if (error.empty()) error = lib->exr_get_error_code_as_string(code);
    return true;
  };
  if (failed(lib->exr_start_write(&context.context, "output", EXR_WRITE_FILE_DIRECTLY, &init)) ||
      failed(lib->exr_add_part(context.context, "rgba", EXR_STORAGE_SCANLINE, &part)) ||
      failed(lib->exr_initialize_required_attr_simple(context.context, part, width, height,
                                                      EXR_COMPRESSION_ZIP)))
    return false;
  // OpenEXR keeps its channels sorted by name, hence this order. Starting at 1 leaves out A for an
  // opaque picture.
  const char* names[4] = {"A", "B", "G", "R"};
  for (int c = alpha ? 0 : 1; c < 4; ++c) {
    if (failed(exr_result_t(lib->exr_add_channel(context.context, part, names[c], EXR_PIXEL_HALF,
                                                 EXR_PERCEPTUALLY_LINEAR, 1, 1))))
      return false;
  }
  int32_t lines = 0;
  if (failed(lib->exr_write_header(context.context)) ||
      failed(lib->exr_get_scanlines_per_chunk(context.context, part, &lines)) || lines <= 0)
    return false;
  // Four halves per pixel here, not the reader's five, since no luminance is written.
  std::unique_ptr<uint16_t[]> block(NewArrayChecked<uint16_t>(uint64_t(width) * lines * 4));
  if (!block) {
    error = "There is not enough memory for the OpenEXR file.";
    return false;
  }
  const HalfTables& t = HalfTables::Get();
  exr_encode_pipeline_t encoder;
  std::memset(&encoder, 0, sizeof encoder);
  bool started = false, ok = true;
  for (int32_t y = 0; y < height && ok; y += lines) {
    if (progress) progress->SetProgress(double(y) / height);
    const int32_t rows = std::min(lines, height - y);
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* p = bgra->GetPixels() + uint64_t(y + r) * bgra->GetStride();
      uint16_t* q = block.get() + uint64_t(r) * width * 4;
      for (int32_t x = 0; x < width; ++x, p += 4, q += 4) {
        // Swaps B, G, R in the picture to R, G, B in the block. Alpha skips the sRGB curve, as in
        // decoding; it is filled in for opaque pictures too, but then no channel reads it.
        q[0] = t.fromSrgb[p[2]], q[1] = t.fromSrgb[p[1]], q[2] = t.fromSrgb[p[0]];
        q[3] = FloatToHalf(p[3] / 255.0f);
      }
    }
    exr_chunk_info_t chunk;
    if (failed(lib->exr_write_scanline_chunk_info(context.context, part, y, &chunk))) break;
    if (!started) {
      if (failed(lib->exr_encoding_initialize(context.context, part, &chunk, &encoder))) break;
      started = true;
    } else if (failed(lib->exr_encoding_update(context.context, part, &chunk, &encoder))) {
      break;
    }
    for (int16_t c = 0; c < encoder.channel_count; ++c) {
      exr_coding_channel_info_t& channel = encoder.channels[c];
      const char* name = channel.channel_name;
      // Chosen by name, because the index of a channel shifts by one when A is absent. The last
      // case is A, the one other name added above.
      const int slot = !std::strcmp(name, "R") ? 0 : !std::strcmp(name, "G") ? 1
                       : !std::strcmp(name, "B") ? 2 : 3;
      channel.encode_from_ptr = reinterpret_cast<const uint8_t*>(block.get() + slot);
      channel.user_pixel_stride = 4 * 2;
      channel.user_line_stride = 4 * 2 * width;
      channel.user_bytes_per_element = 2;
      channel.user_data_type = EXR_PIXEL_HALF;
    }
    // Once, on the first chunk, and after the loop above, since the choice depends on the types
    // and strides set there.
    if (y == 0 && failed(lib->exr_encoding_choose_default_routines(context.context, part, &encoder)))
      ok = false;
    if (ok && failed(lib->exr_encoding_run(context.context, part, &encoder))) ok = false;
    // True for the last chunk: with 20 rows in chunks of 16, y = 0 gives 16 and goes on, y = 16
    // gives 32 and finishes.
    if (y + lines >= height && ok) {
      lib->exr_encoding_destroy(context.context, &encoder);
      started = false;
      // Finished here and not in the destructor, so that an error while closing reaches the
      // caller. The pipeline goes first because destroying it needs the live context, and the null
      // keeps the destructor from finishing twice.
      const exr_result_t finished = lib->exr_finish(&context.context);
      context.context = nullptr;
      return !failed(finished) && !out.HasFailed();
    }
  }
  // Reached after a failure; the pipeline is destroyed before the context, which goes when the
  // function returns.
  if (started) lib->exr_encoding_destroy(context.context, &encoder);
  if (error.empty()) error = "The OpenEXR file could not be written.";
  return false;
}
