// JPEG 2000 through OpenJPEG: JP2 files and bare codestreams, decoded at a lower resolution
// level when the caller will shrink the picture; grey, RGB, sYCC and CMYK components of any
// precision and subsampling with optional alpha. Encoding writes JP2: reversible (exactly
// lossless) at quality 100, otherwise the irreversible transform at a fixed quality in dB.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/files/LByteOrder.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/OpenJpegComponent.h"
#include "codecs/imageio/SystemCodecs.h"
#include "image/model/LImageBuffer.h"

namespace {

// Wavelet coding compresses flat pictures enormously; only absurd claims are refused before the
// allocation, which is itself checked.
constexpr uint64_t kMaxPixelsPerByte = uint64_t{1} << 16;
// OpenJPEG collects this many bytes (1 MiB) between calls of the read or write functions below, so
// those run rarely and on large blocks.
constexpr OPJ_SIZE_T kStreamBuffer = 1 << 20;

// The user data behind the OpenJPEG callbacks. Decoding sets only `input` and tracks its place in
// `position`; encoding sets only `output`, which keeps its own place. Neither pointer is owned. It
// lives on the stack of the caller, so it must outlast the opj_stream_t that refers to it.
struct Stream {
  const LSystemInput* input = nullptr;
  LSystemOutput* output = nullptr;
  uint64_t position = 0;
};

// Reads at `position` and moves it by what was really read, so a short read near the end is fine.
// OpenJPEG takes -1, not 0, as the end of the stream, hence the conversion of an empty read.
OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* s = static_cast<Stream*>(user);
  const uint64_t got = s->input->ReadAt(s->position, buffer, size);
  s->position += got;
  return got ? got : static_cast<OPJ_SIZE_T>(-1);
}
// The count is relative and may be negative. A move to before the start is refused; otherwise the
// negative count, added to the unsigned position, wraps round and so subtracts.
OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (count < 0 && uint64_t(-count) > s->position) return -1;
  s->position += count;
  return count;
}
// An absolute position. The size itself is allowed, which is the place just past the last byte.
OPJ_BOOL SeekInput(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (to < 0 || uint64_t(to) > s->input->Size()) return OPJ_FALSE;
  s->position = uint64_t(to);
  return OPJ_TRUE;
}
// All or nothing: a failed write is reported as -1, the library's sign of an error.
OPJ_SIZE_T WriteStream(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* s = static_cast<Stream*>(user);
  return s->output->Write(buffer, size) ? size : static_cast<OPJ_SIZE_T>(-1);
}
// Relative to the output's own position. The sum is formed in signed arithmetic so that a move to
// before the start shows up as negative instead of as a huge offset.
OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<Stream*>(user);
  const int64_t to = int64_t(s->output->Tell()) + count;
  return to >= 0 && s->output->Seek(uint64_t(to)) ? count : -1;
}
// The JP2 writer goes back with this to fill in the length of the codestream box, which it knows
// only after encoding, so the output must be seekable.
OPJ_BOOL SeekOutput(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<Stream*>(user);
  return to >= 0 && s->output->Seek(uint64_t(to)) ? OPJ_TRUE : OPJ_FALSE;
}

// A box's header at `at` of the bytes: its size (0 when it does not fit) and type.
uint64_t BoxAt(const uint8_t* bytes, uint64_t size, uint64_t at, uint32_t* type) {
  // A box starts with a four-byte length and a four-byte type, both big-endian; without room for
  // these `type` stays untouched.
  if (at + 8 > size) return 0;
  const uint64_t length = LoadBE32(bytes + at);
  *type = LoadBE32(bytes + at + 4);
  // The length counts the header, so anything below 8 gives 0. That includes 0 and 1, which the
  // format uses for "up to the end" and for a 64-bit length. A walk that stops at 0 therefore
  // moves on by at least 8 bytes each time and cannot loop forever.
  return length >= 8 && length <= size - at ? length : 0;
}

// Packs four characters in the order LoadBE32 reads them, so the result compares directly with a
// box type. The array of 5 is four characters and the closing zero, which makes a name of another
// length a compile error.
constexpr uint32_t Fourcc(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]);
}

// The header's colour box of method 1 (an enumerated space) replaced by one of method 2 holding
// the profile; the header box grows by the difference and every byte after it moves along.
bool PutProfileIntoColourBox(LSystemOutput& out, const LColourProfile& profile) {
  // Only the first 1024 bytes are searched. BoxAt measures against the bytes really read, so a
  // header box that reaches beyond them is not found and the function returns false before
  // anything has been written.
  uint8_t head[1024];
  const uint64_t size = out.Size();
  const uint64_t got = out.ReadAt(0, head, sizeof head);
  uint64_t header = 0, headerLength = 0, colour = 0, colourLength = 0;
  uint32_t type = 0;
  for (uint64_t at = 0, length; (length = BoxAt(head, got, at, &type)) != 0; at += length) {
    if (type != Fourcc("jp2h")) continue;
    header = at;
    headerLength = length;
    break;
  }
  // The boxes inside the header box follow its own 8 bytes. `headerLength` is tested first, so
  // nothing is searched when no header box was found.
  for (uint64_t at = header + 8, length;
       headerLength && at < header + headerLength && (length = BoxAt(head, got, at, &type)) != 0;
       at += length) {
    if (type != Fourcc("colr")) continue;
    colour = at;
    colourLength = length;
    break;
  }
  // Method 1 and a four-byte space: the box the encoder writes.
  if (!colourLength || colourLength != 15 || head[colour + 8] != 1) return false;
  // 8 bytes of box header, 3 of method, precedence and approximation, then the profile. A profile
  // of 3144 bytes makes a box of 3155, so 3140 more than the 15 it replaces; a header box of 45
  // becomes 3185.
  const uint64_t boxLength = 11 + profile.Size();
  // The header box's length field has only four bytes.
  if (headerLength - colourLength + boxLength > 0xFFFFFFFFu) return false;
  const uint64_t grown = boxLength - colourLength;
  // From the end backwards, so that nothing is overwritten before it has moved.
  std::vector<uint8_t> chunk(1 << 20);
  // `end` runs down from the file's end to the first byte after the old colour box. Each block
  // goes through `chunk`, so source and target may overlap. A failure on the way leaves the file
  // partly moved, which is why the caller has to treat false as a failed encoding.
  for (uint64_t end = size; end > colour + colourLength;) {
    const uint64_t n = std::min<uint64_t>(chunk.size(), end - (colour + colourLength));
    end -= n;
    if (out.ReadAt(end, chunk.data(), n) != n || !out.WriteAt(end + grown, chunk.data(), n))
      return false;
  }
  // The vector starts as zeros, so bytes 9 and 10, precedence and approximation, stay 0.
  std::vector<uint8_t> box(11);
  StoreBE32(box.data(), uint32_t(boxLength));
  StoreBE32(box.data() + 4, Fourcc("colr"));
  box[8] = 2;  // method: a restricted ICC profile
  box.insert(box.end(), profile.Data(), profile.Data() + profile.Size());
  uint8_t length[4];
  StoreBE32(length, uint32_t(headerLength + grown));
  // The tail has moved by now, so the larger box fits in the gap. The header box's length is its
  // first four bytes and is replaced in place. The final seek leaves the output at its new end.
  return out.WriteAt(colour, box.data(), box.size()) && out.WriteAt(header, length, 4) &&
         out.Seek(size + grown);
}

// Installed for information and warnings, so that these never reach the error text.
void IgnoreMessage(const char*, void*) {}
// Keeps only the first message, without its trailing newline and spaces. The string must be empty
// beforehand, or the library's message is dropped.
void KeepError(const char* text, void* user) {
  auto* error = static_cast<std::string*>(user);
  if (error->empty() && text) {
    *error = text;
    while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
  }
}

// One component's sample as 8 bits.
struct Component {
  // Points into the opj_image_t and is not owned, so the image must outlive this object.
  const OPJ_INT32* data = nullptr;
  uint32_t width = 0, height = 0;
  int32_t offset = 0;  // added to signed samples
  uint32_t maximum = 255;

  // Maps output coordinates to the component's own grid by scaling down to the nearest lower
  // sample: with 5 output columns and 3 chroma columns, x = 4 reads column 4 * 3 / 5 = 2. Since x
  // is below outWidth, the result stays below width.
  uint8_t At(uint64_t x, uint64_t y, uint32_t outWidth, uint32_t outHeight) const {
    const uint64_t cx = width == outWidth ? x : x * width / outWidth;
    const uint64_t cy = height == outHeight ? y : y * height / outHeight;
    int64_t v = int64_t(data[cy * width + cx]) + offset;
    // Samples outside the nominal range are clamped at both ends. Between them the value is scaled
    // with rounding: at 12 bits the maximum is 4095 and 2048 gives (2048 * 255 + 2047) / 4095 =
    // 128. A one-bit sample becomes 0 or 255 by the clamps alone.
    if (v <= 0) return 0;
    if (v >= int64_t(maximum)) return 255;
    return maximum == 255 ? uint8_t(v) : uint8_t((v * 255 + maximum / 2) / maximum);
  }
};

// The number of levels to leave out so that the picture still covers the asked size.
uint32_t ChooseReduction(uint32_t width, uint32_t height, uint32_t levels, int32_t minWidth,
                         int32_t minHeight) {
  // Without a wanted size, or with a single resolution in the data, the picture is decoded in
  // full.
  if ((minWidth <= 0 && minHeight <= 0) || levels <= 1) return 0;
  uint32_t reduce = 0;
  // `levels` counts the full size too, so at most levels - 1 can be left out. Sizes round up, as
  // the wavelet levels do. For 4000 x 3000 with at least 900 x 600 wanted, 2000 x 1500 and 1000 x
  // 750 pass but 500 x 375 does not, so the result is 2. A side whose minimum is 0 never stops the
  // loop.
  while (reduce + 1 < levels && reduce < 5) {
    const uint32_t next = reduce + 1;
    const uint64_t w = (uint64_t{width} + (1u << next) - 1) >> next;
    const uint64_t h = (uint64_t{height} + (1u << next) - 1) >> next;
    if (int64_t(w) < minWidth || int64_t(h) < minHeight) break;
    reduce = next;
  }
  return reduce;
}

// Open checks the signature and remembers the input; DecodeFrame does all the OpenJPEG work and
// hands the decoded components to Convert. Results are 0 for success, 1 for cancelled and 2 for
// failure with a text in `error`.
class Jpeg2000FrameReader : public LSystemFrameReader {
 public:
  int Open(LProgressHandler*, const LSystemInput& in) override {
    uint8_t head[12];
    if (!in.ReadExactly(0, head, 12) || !IsJpeg2000Content(head, 12)) {
      error = "The data is not a JPEG 2000 file.";
      return 2;
    }
    // Only the address is kept, so the input must stay alive until the last DecodeFrame.
    input = &in;
    // The two accepted signatures differ in their first byte, so it alone tells a JP2 file from a
    // bare codestream. DecodeFrame picks the codec by this.
    boxed = head[0] == 0;
    return 0;
  }
  uint64_t GetFrameCount() const override { return input ? 1 : 0; }
  int DecodeFrame(LProgressHandler* progress, uint64_t n, const LSystemDecodeOptions& options,
                  LImageBuffer* out, int32_t* bitsPerPixel) override;

 private:
  int Convert(opj_image_t* image, LImageBuffer* out, int32_t* bitsPerPixel);

  const LSystemInput* input = nullptr;
  bool boxed = false;
};

int Jpeg2000FrameReader::DecodeFrame(LProgressHandler* progress, uint64_t n,
                                     const LSystemDecodeOptions& options, LImageBuffer* out,
                                     int32_t* bitsPerPixel) {
  if (bitsPerPixel) *bitsPerPixel = 0;
  if (!input || n != 1 || !out) return 2;
  const LOpenJpegComponent* lib = GetSharedOpenJpegComponent();
  if (!lib) {
    error = "The JPEG 2000 library is not available.";
    return 2;
  }
  // KeepError writes only into an empty string, so a text from an earlier call would hide the new
  // one.
  error.clear();
  opj_codec_t* codec = lib->opj_create_decompress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_stream_t* stream = lib->opj_stream_create(kStreamBuffer, OPJ_TRUE);
  opj_image_t* image = nullptr;
  Stream state;
  state.input = input;
  int result = 2;
  if (codec && stream) {
    lib->opj_set_info_handler(codec, IgnoreMessage, nullptr);
    lib->opj_set_warning_handler(codec, IgnoreMessage, nullptr);
    lib->opj_set_error_handler(codec, KeepError, &error);
    // No function to free the user data is given, because `state` is a local variable.
    lib->opj_stream_set_user_data(stream, &state, nullptr);
    // The library works out from this length how many bytes are left when it checks the sizes
    // claimed in the data.
    lib->opj_stream_set_user_data_length(stream, input->Size());
    lib->opj_stream_set_read_function(stream, ReadStream);
    lib->opj_stream_set_skip_function(stream, SkipInput);
    lib->opj_stream_set_seek_function(stream, SeekInput);
    opj_dparameters_t parameters;
    lib->opj_set_default_decoder_parameters(&parameters);
    if (lib->opj_setup_decoder(codec, &parameters) && lib->opj_read_header(stream, codec, &image) &&
        image) {
      const uint64_t width = image->x1 > image->x0 ? image->x1 - image->x0 : 0;
      const uint64_t height = image->y1 > image->y0 ? image->y1 - image->y0 : 0;
      // The decoder allocates the full picture itself: its claim is checked first.
      const uint64_t samples = width * height * (image->numcomps ? image->numcomps : 1);
      // Up to 192 Mi samples pass whatever the input's size. Above that each input byte may stand
      // for at most 65536 samples: 20000 x 20000 with three components is 1.2 billion samples and
      // needs at least 18310 bytes. The limit on each side also keeps the int32_t casts below in
      // range.
      if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
          image->numcomps > 64 ||
          (samples > (uint64_t{192} << 20) && samples / kMaxPixelsPerByte > input->Size())) {
        error = "The image is larger than its data can describe.";
      } else {
        // Stays 1 when the codestream gives no information, and ChooseReduction then answers 0.
        uint32_t levels = 1;
        if (opj_codestream_info_v2_t* info = lib->opj_get_cstr_info(codec)) {
          if (info->m_default_tile_info.tccp_info)
            levels = info->m_default_tile_info.tccp_info[0].numresolutions;
          lib->opj_destroy_cstr_info(&info);
        }
        // The rule, when there is one, works out the least size from the full size and can replace
        // the fixed minimum.
        int32_t minWidth = options.minWidth, minHeight = options.minHeight;
        if (options.sizeRule)
          options.sizeRule->GetLeastSize(int32_t(width), int32_t(height), &minWidth, &minHeight);
        const uint32_t reduce =
            ChooseReduction(uint32_t(width), uint32_t(height), levels, minWidth, minHeight);
        if (progress) progress->SetProgress(0.1);
        // The last chance to stop: once opj_decode has started, nothing here asks about cancelling
        // again.
        if (progress && progress->IsCancelled()) {
          // The reduction has to be set after the header is read and before decoding starts.
          result = 1;
        } else if ((reduce == 0 || lib->opj_set_decoded_resolution_factor(codec, reduce)) &&
                   lib->opj_decode(codec, stream, image) && lib->opj_end_decompress(codec, stream)) {
          if (progress) progress->SetProgress(0.9);
          result = Convert(image, out, bitsPerPixel);
          // The same picture now has fewer pixels, so its resolution falls with it: 300 with two
          // levels left out becomes 75. When a size rule is in use the resolution is left as it
          // is.
          if (result == 0 && reduce > 0 && !options.sizeRule) {
            out->SetResolutionX(out->GetResolutionX() >> reduce);
            out->SetResolutionY(out->GetResolutionY() >> reduce);
          }
        }
      }
    }
  }
  // Reached on success, failure and cancelling alike. Convert has copied the pixels by now, so the
  // library's image can go.
  if (image) lib->opj_image_destroy(image);
  if (stream) lib->opj_stream_destroy(stream);
  if (codec) lib->opj_destroy_codec(codec);
  // A failure leaves no half-filled picture behind; cancelling comes before `out` has been
  // touched.
  if (result == 2) {
    if (error.empty()) error = "The JPEG 2000 data is damaged.";
    out->Clear();
  }
  return result;
}

int Jpeg2000FrameReader::Convert(opj_image_t* image, LImageBuffer* out, int32_t* bitsPerPixel) {
  const uint32_t count = image->numcomps;
  if (count == 0 || !image->comps) return 2;
  Component comps[4];
  const uint32_t used = count < 4 ? count : 4;
  int32_t bits = 0;
  // The reported depth sums the precision of all components, also those beyond the fourth that are
  // not used: three of 8 bits give 24.
  for (uint32_t i = 0; i < count; ++i) bits += int32_t(image->comps[i].prec);
  for (uint32_t i = 0; i < used; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    // A precision of at most 31 keeps the maximum and the offset within 32 bits.
    if (!c.data || c.w == 0 || c.h == 0 || c.prec == 0 || c.prec > 31) return 2;
    comps[i].data = c.data;
    comps[i].width = c.w;
    comps[i].height = c.h;
    comps[i].maximum = uint32_t((uint64_t{1} << c.prec) - 1);
    // Moves signed samples up to start at 0: at 12 bits the offset is 2048, so -2048..2047 becomes
    // 0..4095.
    comps[i].offset = c.sgnd ? int32_t(1u << (c.prec - 1)) : 0;
  }
  // The first component sets the output size, already reduced if levels were left out; the others
  // are stretched to it by Component::At.
  const uint32_t width = comps[0].width, height = comps[0].height;
  if (!CreateDecodedImage(*out, width, height, input->Size(), kMaxPixelsPerByte, error)) return 2;
  const bool cmyk = image->color_space == OPJ_CLRSPC_CMYK && used == 4;
  const bool ycc = (image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC) &&
                   used >= 3;
  // The alpha component: the one marked so, else the second of two or the fourth of four.
  int alpha = -1;
  for (uint32_t i = 0; i < used; ++i) {
    if (image->comps[i].alpha) alpha = int(i);
  }
  if (alpha < 0 && !cmyk && (used == 2 || used == 4)) alpha = int(used) - 1;
  const bool colour = used >= 3;
  uint8_t* pixels = out->GetWritablePixels();
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = pixels + uint64_t(y) * out->GetStride();
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      const uint8_t a = comps[0].At(x, y, width, height);
      // 255 is full ink. Each colour is the light its ink lets through times that of black,
      // rounded: no cyan with black 55 gives k = 200 and red (255 * 200 + 127) / 255 = 200. Pixels
      // are stored as blue, green, red, alpha, so cyan goes to p[2].
      if (cmyk) {
        const uint32_t k = 255 - comps[3].At(x, y, width, height);
        p[0] = uint8_t(((255 - comps[2].At(x, y, width, height)) * k + 127) / 255);
        p[1] = uint8_t(((255 - comps[1].At(x, y, width, height)) * k + 127) / 255);
        p[2] = uint8_t(((255 - a) * k + 127) / 255);
        p[3] = 255;
        continue;
      }
      if (!colour) {
        p[0] = p[1] = p[2] = a;
      } else if (ycc) {
        // At has already brought chroma to 0..255, also when stored signed, so 128 is neutral
        // here: grey has cb = cr = 0 and all three colours equal Y.
        const double Y = a, cb = comps[1].At(x, y, width, height) - 128.0,
                     cr = comps[2].At(x, y, width, height) - 128.0;
        auto clamp = [](double v) { return uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5); };
        p[2] = clamp(Y + 1.402 * cr);
        p[1] = clamp(Y - 0.344136 * cb - 0.714136 * cr);
        p[0] = clamp(Y + 1.772 * cb);
      } else {
        p[2] = a;
        p[1] = comps[1].At(x, y, width, height);
        p[0] = comps[2].At(x, y, width, height);
      }
      // A component that already serves as grey or as a colour is not used as alpha even if marked
      // so; the pixel is then opaque.
      p[3] = alpha >= 0 && (colour ? alpha >= 3 : alpha >= 1) ? comps[alpha].At(x, y, width, height)
                                                                : 255;
    }
  }
  // The profile describes the RGB the components give; CMYK was turned into RGB above.
  if (colour && !cmyk && image->icc_profile_buf)
    out->SetColourProfile(
        LColourProfile::RgbFromBytes(image->icc_profile_buf, image->icc_profile_len));
  if (bitsPerPixel) *bitsPerPixel = bits;
  return 0;
}

// The target quality of the irreversible transform: from about 20 dB at 1 to about 50 dB at 99.
float QualityToDecibels(int quality) {
  // Quality 75 gives 42.5 dB. 100 and above do not get here from the encoder, which then writes
  // losslessly.
  if (quality < 1) quality = 1;
  return 20.0f + 0.3f * float(quality);
}

}  // namespace

// The length is tested before each comparison, so a short or empty head is never read past its
// end. With 4 to 11 bytes only a bare codestream can be recognised.
bool IsJpeg2000Content(const uint8_t* head, uint64_t length) {
  static const uint8_t kBox[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const uint8_t kCodestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  return (length >= 12 && std::memcmp(head, kBox, 12) == 0) ||
         (length >= 4 && std::memcmp(head, kCodestream, 4) == 0);
}

LSystemFrameReader* NewJpeg2000FrameReader() { return new (std::nothrow) Jpeg2000FrameReader; }

// Copies the picture into OpenJPEG's planes, encodes it to `out` and, for an RGB profile, rewrites
// the colour box afterwards. `error` must be empty on entry, since any text in it at the end
// counts as failure.
bool EncodeJpeg2000File(LProgressHandler* progress, const LImageBuffer& image, int quality,
                        LSystemOutput& out, std::string& error) {
  const LOpenJpegComponent* lib = GetSharedOpenJpegComponent();
  if (!lib) {
    error = "The JPEG 2000 library is not available.";
    return false;
  }
  LImageBuffer converted;
  const LImageBuffer* bgra = AsBgra(image, converted);
  if (!bgra) {
    error = "The image could not be converted for JPEG 2000.";
    return false;
  }
  const bool alpha = HasTransparency(*bgra);
  const uint32_t width = uint32_t(bgra->GetWidth()), height = uint32_t(bgra->GetHeight());
  const uint32_t count = alpha ? 4 : 3;
  opj_image_cmptparm_t parameters[4];
  std::memset(parameters, 0, sizeof parameters);
  for (uint32_t i = 0; i < count; ++i) {
    parameters[i].dx = parameters[i].dy = 1;
    parameters[i].w = width;
    parameters[i].h = height;
    parameters[i].prec = 8;
    parameters[i].sgnd = 0;
  }
  opj_image_t* picture = lib->opj_image_create(count, parameters, OPJ_CLRSPC_SRGB);
  if (!picture) {
    error = "There is not enough memory for the JPEG 2000 file.";
    return false;
  }
  // opj_image_create sets up the components only; the picture's area has to be filled in
  // separately.
  picture->x0 = picture->y0 = 0;
  picture->x1 = width;
  picture->y1 = height;
  // Marks the fourth component as opacity, the same mark Convert looks for when reading.
  if (alpha) picture->comps[3].alpha = 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* p = bgra->GetPixels() + uint64_t(y) * bgra->GetStride();
    const uint64_t row = uint64_t(y) * width;
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      // The planes are in the order red, green, blue, while the pixels are stored blue first.
      picture->comps[0].data[row + x] = p[2];
      picture->comps[1].data[row + x] = p[1];
      picture->comps[2].data[row + x] = p[0];
      if (alpha) picture->comps[3].data[row + x] = p[3];
    }
  }
  opj_cparameters_t settings;
  lib->opj_set_default_encoder_parameters(&settings);
  settings.tcp_numlayers = 1;
  // Turns on the transform across the first three components, which are always present here and
  // equal in size.
  settings.tcp_mct = 1;
  if (quality >= 100) {
    settings.irreversible = 0;
    settings.cp_disto_alloc = 1;
    settings.tcp_rates[0] = 0;  // every bit: lossless
  } else {
    settings.irreversible = 1;
    // The dB figure in tcp_distoratio takes effect only with this switch, as tcp_rates does only
    // with cp_disto_alloc.
    settings.cp_fixed_quality = 1;
    settings.tcp_distoratio[0] = QualityToDecibels(quality);
  }
  // Each level halves the picture: small pictures get fewer.
  int levels = 1;
  while (levels < 6 && (std::min(width, height) >> levels) >= 1) ++levels;
  // The count includes the full size. A shorter side of 5 gives 5 >> 1 = 2, 5 >> 2 = 1 and 5 >> 3
  // = 0, so 3 resolutions; from 32 up it is the limit of 6, and a side of 1 gets 1.
  settings.numresolution = levels;
  opj_codec_t* codec = lib->opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* stream = lib->opj_stream_create(kStreamBuffer, OPJ_FALSE);
  Stream state;
  state.output = &out;
  bool ok = false;
  if (codec && stream) {
    lib->opj_set_info_handler(codec, IgnoreMessage, nullptr);
    lib->opj_set_warning_handler(codec, IgnoreMessage, nullptr);
    lib->opj_set_error_handler(codec, KeepError, &error);
    lib->opj_stream_set_user_data(stream, &state, nullptr);
    lib->opj_stream_set_write_function(stream, WriteStream);
    lib->opj_stream_set_skip_function(stream, SkipOutput);
    lib->opj_stream_set_seek_function(stream, SeekOutput);
    if (progress) progress->SetProgress(0.1);
    // The order is fixed by the library, and the first failing step skips the rest.
    ok = lib->opj_setup_encoder(codec, &settings, picture) &&
         lib->opj_start_compress(codec, picture, stream) && lib->opj_encode(codec, stream) &&
         lib->opj_end_compress(codec, stream);
  }
  if (stream) lib->opj_stream_destroy(stream);
  if (codec) lib->opj_destroy_codec(codec);
  lib->opj_image_destroy(picture);
  // The library of this release asserts (or, built without assertions, writes an empty
  // profile) when its picture names one: it never copies the bytes into its colour box. The
  // file is written as sRGB and its colour box then made to hold the profile.
  const LColourProfileRef& profile = image.GetColourProfile();
  // Runs only once the stream is closed and the file complete, because it moves everything behind
  // the colour box. A profile that is not RGB is left out, since the file holds RGB samples.
  if (ok && !out.HasFailed() && profile && profile->IsRgb() &&
      !PutProfileIntoColourBox(out, *profile))
    error = "The colour profile could not be written into the JPEG 2000 file.";
  if ((!ok || out.HasFailed()) && error.empty()) error = "The JPEG 2000 file could not be written.";
  // An error message from the library or from the profile step makes the result false even when
  // every encoding call succeeded.
  return ok && error.empty() && !out.HasFailed();
}
