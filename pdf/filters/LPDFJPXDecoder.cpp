// JPXDecode through OpenJPEG, through the process's one binding of the OpenJPEG component. The image's
// colour channels come out as 8-bit interleaved samples: precision scaled to 8 bits, signed
// samples offset, subsampled channels brought to full size, YCC turned into RGB and alpha
// channels left out (the PDF image's own masks apply instead).
#include <cstring>
#include <new>

#include "base/threads/LProgressHandler.h"
#include "codecs/OpenJpegComponent.h"
#include "pdf/filters/LPDFImageFilters.h"

namespace {

struct MemorySource {
  const uint8_t* data;
  uint64_t length;
  uint64_t position;
};

OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* s = static_cast<MemorySource*>(user);
  if (s->position >= s->length) return static_cast<OPJ_SIZE_T>(-1);
  const uint64_t n = s->length - s->position < size ? s->length - s->position : size;
  memcpy(buffer, s->data + s->position, n);
  s->position += n;
  return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T SkipSource(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemorySource*>(user);
  if (count < 0) {
    const uint64_t back = static_cast<uint64_t>(-count);
    s->position = back > s->position ? 0 : s->position - back;
  } else {
    const uint64_t ahead = static_cast<uint64_t>(count);
    s->position = ahead > s->length - s->position ? s->length : s->position + ahead;
  }
  return count;
}

OPJ_BOOL SeekSource(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<MemorySource*>(user);
  if (to < 0 || static_cast<uint64_t>(to) > s->length) return OPJ_FALSE;
  s->position = static_cast<uint64_t>(to);
  return OPJ_TRUE;
}

struct Messages {
  char error[260] = {0};
};

void OnError(const char* message, void* user) {
  auto* m = static_cast<Messages*>(user);
  if (!m->error[0] && message) {
    snprintf(m->error, sizeof m->error, "%s", message);
    const size_t n = strlen(m->error);
    if (n && m->error[n - 1] == '\n') m->error[n - 1] = 0;
  }
}
void Ignore(const char*, void*) {}

// A sample of a channel at full-resolution pixel (x, y), as 8 bits.
inline uint8_t Sample8(const opj_image_comp_t& c, uint32_t x, uint32_t y, uint32_t x0,
                       uint32_t y0) {
  const uint32_t dx = c.dx ? c.dx : 1, dy = c.dy ? c.dy : 1;
  // Channel coordinates of the image pixel, within the channel's grid.
  uint64_t cx = (static_cast<uint64_t>(x0) + x) / dx, cy = (static_cast<uint64_t>(y0) + y) / dy;
  const uint64_t ox = c.x0, oy = c.y0;
  cx = cx > ox ? cx - ox : 0;
  cy = cy > oy ? cy - oy : 0;
  if (cx >= c.w) cx = c.w ? c.w - 1 : 0;
  if (cy >= c.h) cy = c.h ? c.h - 1 : 0;
  int32_t v = c.data[cy * c.w + cx];
  if (c.sgnd && c.prec > 0 && c.prec <= 31) v += 1 << (c.prec - 1);
  if (c.prec > 8 && c.prec <= 31)
    v >>= (c.prec - 8);
  else if (c.prec > 0 && c.prec < 8)
    v = v * 255 / ((1 << c.prec) - 1);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

}  // namespace

int LPDFJPXDecoder::Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
                           LMemoryBlock* output, LPDFDictionary*) {
  consumed = 0;
  if (!input || inputLength < 12 || !output) return 2;
  const LOpenJpegComponent* opj = GetSharedOpenJpegComponent();
  if (!opj) return 2;
  // A JP2 file begins with its signature box; anything else is taken as a bare codestream.
  static const uint8_t kJp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87,
                                          0x0A};
  const OPJ_CODEC_FORMAT format =
      memcmp(input, kJp2Signature, sizeof kJp2Signature) == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  opj_codec_t* codec = opj->opj_create_decompress(format);
  if (!codec) return 2;
  Messages messages;
  opj->opj_set_error_handler(codec, OnError, &messages);
  opj->opj_set_warning_handler(codec, Ignore, nullptr);
  opj->opj_set_info_handler(codec, Ignore, nullptr);
  opj_dparameters_t parameters;
  opj->opj_set_default_decoder_parameters(&parameters);
  MemorySource source{input, inputLength, 0};
  opj_stream_t* stream = opj->opj_stream_create(1 << 16, OPJ_TRUE);
  opj_image_t* image = nullptr;
  int result = 2;
  if (stream && opj->opj_setup_decoder(codec, &parameters)) {
    opj->opj_stream_set_user_data(stream, &source, nullptr);
    opj->opj_stream_set_user_data_length(stream, inputLength);
    opj->opj_stream_set_read_function(stream, ReadSource);
    opj->opj_stream_set_skip_function(stream, SkipSource);
    opj->opj_stream_set_seek_function(stream, SeekSource);
    if (opj->opj_read_header(stream, codec, &image) && image && image->numcomps > 0) {
      const uint64_t width = image->x1 > image->x0 ? image->x1 - image->x0 : 0;
      const uint64_t height = image->y1 > image->y0 ? image->y1 - image->y0 : 0;
      // The header's size (times the library's 32-bit samples) is checked before decoding.
      const uint64_t samples = width * height * image->numcomps;
      if (width == 0 || height == 0 || samples * 4 > outputLimit) {
        outputLimitHit = width && height;
      } else if (progress && progress->IsCancelled()) {
        result = 1;
      } else if (opj->opj_decode(codec, stream, image)) {
        opj->opj_end_decompress(codec, stream);
        // Colour channels: those not marked as alpha, at most four.
        int channels[4];
        int count = 0;
        for (uint32_t i = 0; i < image->numcomps && count < 4; ++i) {
          if (!image->comps[i].alpha && image->comps[i].data) channels[count++] = static_cast<int>(i);
        }
        // Extra channels not marked as alpha: grey and one more, or RGB and one more.
        if (count == 2) count = 1;
        if (count == 4 && (image->color_space == OPJ_CLRSPC_SRGB ||
                           image->color_space == OPJ_CLRSPC_SYCC))
          count = 3;
        const bool ycc = (image->color_space == OPJ_CLRSPC_SYCC ||
                          image->color_space == OPJ_CLRSPC_EYCC) &&
                         count == 3;
        const uint64_t total = width * height * static_cast<uint64_t>(count);
        if (count > 0 && total <= outputLimit && output->bytes.Allocate(total)) {
          output->size = total;
          uint8_t* out = output->bytes.Get();
          for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x, out += count) {
              for (int k = 0; k < count; ++k)
                out[k] = Sample8(image->comps[channels[k]], x, y, image->x0, image->y0);
              if (ycc) {
                const double yy = out[0], cb = out[1] - 128.0, cr = out[2] - 128.0;
                out[0] = Clamp(yy + 1.402 * cr);
                out[1] = Clamp(yy - 0.344136 * cb - 0.714136 * cr);
                out[2] = Clamp(yy + 1.772 * cb);
              }
            }
          }
          consumed = inputLength;
          result = 0;
        }
      }
    }
  }
  if (image) opj->opj_image_destroy(image);
  if (stream) opj->opj_stream_destroy(stream);
  opj->opj_destroy_codec(codec);
  if (result == 2 && messages.error[0]) {
    SetErrorText(messages.error);
    SetDetailText(messages.error);
  }
  return result;
}
