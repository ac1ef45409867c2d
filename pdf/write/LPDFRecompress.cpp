#include "pdf/write/LPDFRecompress.h"

#include <csetjmp>
#include <cstring>
#include <mutex>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ComponentBindings.h"
#include "codecs/LMemoryOutput.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/filters/LPDFFlateFilters.h"
#include "pdf/filters/LPDFImageFilters.h"
#include "pdf/filters/LPDFJBIG2Encoder.h"
#include "pdf/write/LPDFImageEncoders.h"

namespace {

bool NameIs(const LPDFDictionary* dict, const char* key, const char* text) {
  const LPDFObject* value = dict->GetNoRef(key);
  return value && value->GetKind() == kPDFKindName &&
         static_cast<const LPDFName*>(value)->EqualsText(text);
}

// Puts the new data and the dictionary entries that describe it in place; false (stream as it
// was) when memory ran out before anything changed.
bool ReplaceData(LPDFStream* stream, LMemoryBlock& encoded, const char* filterName,
                 LPDFDictionary* decodeParms = nullptr) {
  LPDFHolder<LPDFName> filter(new (std::nothrow) LPDFName(filterName));
  LPDFHolder<LPDFInteger> length(new (std::nothrow)
                                     LPDFInteger(static_cast<int32_t>(encoded.size)));
  if (!filter || !length) return false;
  LByteBuffer bytes;
  bytes.data.Attach(encoded.bytes.Release());
  bytes.length = encoded.size;
  encoded.size = 0;
  LPDFDictionary* dict = stream->dictionary;
  if (!dict->SetValue("Length", length.Get()) || !dict->SetValue("Filter", filter.Get()))
    return false;
  if (decodeParms) {
    if (!dict->SetValue("DecodeParms", decodeParms)) return false;
  } else {
    dict->RemoveKey("DecodeParms");
  }
  // The abbreviated keys would otherwise describe data that is no longer there.
  dict->RemoveKey("DP");
  dict->RemoveKey("F");
  dict->RemoveKey("DL");
  stream->ReleaseDecodedData();
  return stream->SetRawData(bytes);
}

// The colour components of an image's colour space ("ColorSpace", else "CS"), from its family
// alone: 0 when it is missing or not understood.
int ColourComponents(const LPDFDictionary* dict) {
  LPDFObject* space = dict->GetNoRef("ColorSpace");
  if (!space) space = dict->GetNoRef("CS");
  LPDFHolder<LPDFObject> keep;
  if (space && space->GetKind() == kPDFKindReference) {
    keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(space)->Resolve());
    space = keep.Get();
  }
  if (!space) return 0;
  const LPDFObject* family = space;
  const LPDFArray* array = nullptr;
  if (space->GetKind() == kPDFKindArray) {
    array = static_cast<const LPDFArray*>(space);
    family = array->GetCount() ? array->GetAtNoRef(0) : nullptr;
  }
  if (!family || family->GetKind() != kPDFKindName) return 0;
  const auto* name = static_cast<const LPDFName*>(family);
  for (const char* one : {"DeviceGray", "G", "CalGray", "Indexed", "I", "Separation"}) {
    if (name->EqualsText(one)) return 1;
  }
  for (const char* three : {"DeviceRGB", "RGB", "CalRGB", "Lab"}) {
    if (name->EqualsText(three)) return 3;
  }
  if (name->EqualsText("DeviceCMYK") || name->EqualsText("CMYK")) return 4;
  if (!array || array->GetCount() < 2) return 0;
  LPDFObject* second = array->GetAtNoRef(1);
  LPDFHolder<LPDFObject> keepSecond;
  if (second && second->GetKind() == kPDFKindReference) {
    keepSecond = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(second)->Resolve());
    second = keepSecond.Get();
  }
  if (!second) return 0;
  if (name->EqualsText("ICCBased") && second->GetKind() == kPDFKindStream) {
    const LPDFDictionary* profile = static_cast<LPDFStream*>(second)->dictionary;
    int n = 0;
    return profile && profile->GetInt("N", &n) && (n == 1 || n == 3 || n == 4) ? n : 0;
  }
  if (name->EqualsText("DeviceN") && second->GetKind() == kPDFKindArray) {
    const uint64_t count = static_cast<LPDFArray*>(second)->GetCount();
    return count >= 1 && count <= 32 ? static_cast<int>(count) : 0;
  }
  return 0;
}

// Decodes the stream and encodes it again with the encoder, keeping the new data only when it
// is shorter (expectedLength, when not 0, is the decoded size the image must have).
int EncodeAgain(LProgressHandler* progress, LPDFStream* stream, LPDFStreamEncoder& encoder,
                uint64_t expectedLength = 0) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  LPDFDictionary* dict = stream->dictionary;
  // Data kept in an external file is not ours to re-encode; a stream whose filters have no
  // decoder here could not be decoded again by anyone reading the result either.
  if (dict->HasKey("F") && dict->GetNoRef("F") && dict->GetNoRef("F")->GetKind() != kPDFKindName)
    return 2;
  const uint64_t storedLength = stream->GetRawLength();
  if (storedLength == 0) return 0;
  const bool wasDecoded = stream->decodedFlag != 0;
  if (!wasDecoded && !stream->DecodeFilters()) {
    stream->ReleaseDecodedData();
    return 2;
  }
  // Rows that do not fill the image exactly would be cut or padded by the encoder.
  if (expectedLength && stream->GetDecodedLength() != expectedLength) {
    stream->ReleaseDecodedData();
    return 2;
  }
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) {
    stream->ReleaseDecodedData();
    return 1;
  }
  LMemoryBlock encoded;
  int result;
  {
    LProgressRange range(progress, 0.1, 0.5);
    result = encoder.Encode(&range, &encoded, stream->GetDecodedData(), stream->GetDecodedLength());
  }
  if (result == 0 && encoded.size > 0 && encoded.size < storedLength && encoded.size <= INT32_MAX) {
    LPDFDictionary* decodeParms = nullptr;
    encoder.MakeDecodeParms(&decodeParms);
    LPDFHolder<LPDFDictionary> keepParms(decodeParms);
    ReplaceData(stream, encoded, encoder.GetName(false), decodeParms);
  }
  stream->ReleaseDecodedData();
  return result;
}

// Flate, with the predictor of parms when given.
int DeflateAgain(LProgressHandler* progress, LPDFStream* stream, const LPDFPredictorParms* parms,
                 uint64_t expectedLength = 0) {
  LPDFFlateEncoder encoder(parms);
  return EncodeAgain(progress, stream, encoder, parms ? expectedLength : 0);
}

// Bi-level images (image masks, one 1-bit component): JBIG2, lossless, when it is shorter.
int RecompressBilevel(LProgressHandler* progress, LPDFStream* stream, int width, int height) {
  const uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
  const uint64_t expected = CheckedByteCount(rowBytes, static_cast<uint64_t>(height));
  if (expected == 0) return 2;
  LPDFJBIG2Encoder encoder(width, height);
  return EncodeAgain(progress, stream, encoder, expected);
}

// The picture as JPEG 2000 at the writer's quality (above 100: 90) into out, reporting progress
// from start over the next 0.3 (at most up to 1).
int EncodeAsJPX(LProgressHandler* progress, double start, const LImageBuffer& image, int quality,
                LMemoryBlock* out) {
  LMemoryOutput output(out);
  LJPEG2000EncodeRequest request;
  request.image = &image;
  request.output = &output;
  request.settings.SetMode(1);
  request.settings.SetQuality(quality > 100 ? 90 : quality);
  LProgressRange range(progress, start, start + 0.3 > 1 ? 1 - start : 0.3);
  return EncodeJPEG2000Stream(&range, request);
}

// 8-bit colour images in lossy mode: decoded to RGB (soft mask not applied) and encoded as
// JPEG 2000 at the writer's quality; -1 when the image is not one for this (its samples are then
// compressed without loss).
int RecompressAsJPX(LProgressHandler* progress, LPDFStream* stream, int quality) {
  LPDFDictionary* dict = stream->dictionary;
  // A colour key names values of the old colour space, which the RGB samples no longer have.
  LPDFObject* mask = dict->GetNoRef("Mask");
  if (mask && mask->GetKind() != kPDFKindReference) return -1;
  LPDFImage image(stream->file);
  if (!image.LoadFromStream(stream) || image.IsImageMask() || !image.GetColorMap()) return -1;
  image.SetApplySoftMask(false);
  LImageBuffer pixels;
  int result;
  {
    LProgressRange range(progress, 0, 0.3);
    result = image.Decode(&range, pixels);
  }
  if (result == 1) return 1;
  if (result != 0 || !pixels.IsValid()) return 2;
  LMemoryBlock encoded;
  result = EncodeAsJPX(progress, 0.3, pixels, quality, &encoded);
  if (progress->IsCancelled()) return 1;
  if (result != 0) return 2;
  if (encoded.size == 0 || encoded.size >= stream->GetRawLength() || encoded.size > INT32_MAX)
    return 0;
  LPDFHolder<LPDFName> rgb(new (std::nothrow) LPDFName("DeviceRGB"));
  if (!rgb || !ReplaceData(stream, encoded, "JPXDecode")) return 0;
  // The new samples are RGB as decoded: the old space, its depth and its Decode mapping are
  // behind them.
  dict->SetValue("ColorSpace", rgb.Get());
  dict->RemoveKey("CS");
  dict->RemoveKey("BitsPerComponent");
  dict->RemoveKey("BPC");
  dict->RemoveKey("Decode");
  dict->RemoveKey("D");
  return 0;
}

// Images that are neither JPEG, JPEG 2000 nor JBIG2: bi-level ones as JBIG2, in lossy mode 8-bit
// colour ones (DeviceCMYK aside) as JPEG 2000, the rest Flate with the PNG predictors over their
// rows.
int RecompressSamples(LProgressHandler* progress, LPDFStream* stream, bool lossy, int quality) {
  const LPDFDictionary* dict = stream->dictionary;
  bool mask = false;
  if (!dict->GetBool("ImageMask", &mask)) dict->GetBool("IM", &mask);
  int width = 0, height = 0, bits = 0;
  if ((!dict->GetInt("Width", &width) && !dict->GetInt("W", &width)) ||
      (!dict->GetInt("Height", &height) && !dict->GetInt("H", &height)))
    return 2;
  if (width < 1 || height < 1) return 2;
  if (mask) return RecompressBilevel(progress, stream, width, height);
  if (!dict->GetInt("BitsPerComponent", &bits) && !dict->GetInt("BPC", &bits)) return 2;
  const int components = ColourComponents(dict);
  if (components < 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) return 2;
  if (bits == 1 && components == 1) return RecompressBilevel(progress, stream, width, height);
  // DeviceCMYK stays CMYK: turning press colours into RGB is no choice to make for the user.
  LPDFObject* space = dict->GetNoRef("ColorSpace");
  if (!space) space = dict->GetNoRef("CS");
  const bool deviceCMYK = space && space->GetKind() == kPDFKindName &&
                          (static_cast<LPDFName*>(space)->EqualsText("DeviceCMYK") ||
                           static_cast<LPDFName*>(space)->EqualsText("CMYK"));
  if (lossy && bits == 8 && components >= 3 && !deviceCMYK) {
    const int result = RecompressAsJPX(progress, stream, quality);
    if (result >= 0) return result;
  }
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * components * bits + 7) / 8;
  const uint64_t expected = CheckedByteCount(rowBytes, static_cast<uint64_t>(height));
  if (expected == 0) return 2;
  LPDFPredictorParms parms;
  parms.predictor = 15;
  parms.colours = components;
  parms.bitsPerComponent = bits;
  parms.columns = width;
  return DeflateAgain(progress, stream, &parms, expected);
}

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the call that is running. Only plain data lives across those calls.
struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf leave;
};

void LeaveOnJpegError(j_common_ptr info) {
  longjmp(reinterpret_cast<JpegErrors*>(info->err)->leave, 1);
}
void DropJpegMessage(j_common_ptr) {}

// The decoded samples of one JPEG; pixels is pixel memory owned by the caller afterwards.
struct JpegSamples {
  unsigned char* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
};

// 0 decoded, 1 cancelled, 2 failed.
int DecodeJpegSamples(const LJpegComponent& jpeg, LProgressHandler* progress, const uint8_t* data,
                      uint64_t length, JpegSamples* samples) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg.jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveOnJpegError;
  errors.manager.output_message = DropJpegMessage;
  if (setjmp(errors.leave)) {
    jpeg.jpeg_destroy_decompress(&info);
    return 2;
  }
  jpeg.CreateDecompress(&info);
  jpeg.jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
  jpeg.jpeg_read_header(&info, TRUE);
  // Only the models whose meaning survives a plain re-encoding: grey, and YCbCr read back as RGB
  // and written again as YCbCr with a JFIF marker.
  if (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1) {
    info.out_color_space = JCS_GRAYSCALE;
  } else if (info.jpeg_color_space == JCS_YCbCr && info.num_components == 3 &&
             info.saw_JFIF_marker) {
    info.out_color_space = JCS_RGB;
  } else {
    jpeg.jpeg_destroy_decompress(&info);
    return 2;
  }
  jpeg.jpeg_start_decompress(&info);
  const uint64_t rowBytes =
      static_cast<uint64_t>(info.output_width) * static_cast<uint64_t>(info.output_components);
  const uint64_t total = CheckedByteCount(rowBytes, info.output_height);
  if (rowBytes == 0 || total == 0 || !(samples->pixels = AllocatePixelMemory(total))) {
    jpeg.jpeg_destroy_decompress(&info);
    return 2;
  }
  samples->width = info.output_width;
  samples->height = info.output_height;
  samples->components = info.output_components;
  samples->space = info.out_color_space;
  while (info.output_scanline < info.output_height) {
    if ((info.output_scanline & 63) == 0) {
      progress->SetProgress(0.5 * info.output_scanline / info.output_height);
      if (progress->IsCancelled()) {
        jpeg.jpeg_destroy_decompress(&info);
        return 1;
      }
    }
    JSAMPROW row = samples->pixels + rowBytes * info.output_scanline;
    if (jpeg.jpeg_read_scanlines(&info, &row, 1) != 1) {
      jpeg.jpeg_destroy_decompress(&info);
      return 2;
    }
  }
  jpeg.jpeg_finish_decompress(&info);
  jpeg.jpeg_destroy_decompress(&info);
  return 0;
}

int EncodeJpegSamples(const LJpegComponent& jpeg, LProgressHandler* progress,
                      const JpegSamples& samples, int quality, LMemoryBlock* out) {
  jpeg_compress_struct info;
  JpegErrors errors;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg.jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveOnJpegError;
  errors.manager.output_message = DropJpegMessage;
  if (setjmp(errors.leave)) {
    jpeg.FreeMemDestBuffer(&info, buffer, size);
    jpeg.jpeg_destroy_compress(&info);
    return 2;
  }
  jpeg.CreateCompress(&info);
  jpeg.jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = samples.width;
  info.image_height = samples.height;
  info.input_components = samples.components;
  info.in_color_space = samples.space;
  jpeg.jpeg_set_defaults(&info);
  jpeg.SetQuality(&info, quality);
  jpeg.jpeg_start_compress(&info, TRUE);
  const uint64_t rowBytes = static_cast<uint64_t>(samples.width) * samples.components;
  while (info.next_scanline < info.image_height) {
    if ((info.next_scanline & 63) == 0) {
      progress->SetProgress(0.5 + 0.5 * info.next_scanline / info.image_height);
      if (progress->IsCancelled()) {
        jpeg.FreeMemDestBuffer(&info, buffer, size);
        jpeg.jpeg_destroy_compress(&info);
        return 1;
      }
    }
    JSAMPROW row = samples.pixels + rowBytes * info.next_scanline;
    jpeg.jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg.jpeg_finish_compress(&info);
  int result = 2;
  if (buffer && size > 0) {
    LMemoryOutput output(out);
    result = output.Write(buffer, size) ? 0 : 2;
  }
  jpeg.FreeMemDestBuffer(&info, buffer, size);
  jpeg.jpeg_destroy_compress(&info);
  return result;
}

// The single filter name of a dictionary ("Filter" a name or an array of one name), else "".
const char* SingleFilter(const LPDFDictionary* dict) {
  const LPDFObject* filter = dict->GetNoRef("Filter");
  if (filter && filter->GetKind() == kPDFKindArray) {
    const auto* array = static_cast<const LPDFArray*>(filter);
    filter = array->GetCount() == 1 ? array->GetAtNoRef(0) : nullptr;
  }
  if (!filter || filter->GetKind() != kPDFKindName) return "";
  const auto* name = static_cast<const LPDFName*>(filter);
  for (const char* known : {"DCTDecode", "JPXDecode", "JBIG2Decode"}) {
    if (name->EqualsText(known)) return known;
  }
  return "";
}

}  // namespace

int RecompressJPEG2000(LProgressHandler* progress, const uint8_t* data, uint64_t length, int width,
                       int height, int quality, LMemoryBlock* out) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  if (!data || length == 0 || !out || width < 1 || height < 1) return 2;
  progress->SetProgress(0.1);
  LPDFJPXDecoder decoder;
  LMemoryBlock samples;
  int result;
  {
    LProgressRange range(progress, 0.1, 0.4);
    result = decoder.Decode(&range, data, length, &samples, nullptr);
  }
  if (result != 0) return result;
  // Only RGB pictures are written again: the encoder writes RGB, and grey or CMYK ones would
  // change their meaning.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (samples.size != pixels * 3) return 2;
  LImageBuffer image;
  if (!image.Create(width, height, PixelFormatBGR24) || !image.GetWritablePixels()) return 2;
  const uint8_t* in = samples.GetData();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetWritablePixels() + image.GetStride() * static_cast<uint64_t>(y);
    for (int x = 0; x < width; ++x, in += 3) {
      row[3 * x] = in[2];
      row[3 * x + 1] = in[1];
      row[3 * x + 2] = in[0];
    }
  }
  samples.Free();
  if (progress->IsCancelled()) return 1;
  return EncodeAsJPX(progress, 0.5, image, quality, out);
}

int RecompressJPEG(LProgressHandler* progress, const uint8_t* data, uint64_t length, int quality,
                   LMemoryBlock* out) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  if (!data || length == 0 || length > 0xFFFFFFFFu || !out) return 2;
  const LJpegComponent* jpegLibrary = GetSharedJpegComponent();
  if (!jpegLibrary) return 2;
  JpegSamples samples;
  int result = DecodeJpegSamples(*jpegLibrary, progress, data, length, &samples);
  if (result == 0) result = EncodeJpegSamples(*jpegLibrary, progress, samples, quality, out);
  FreePixelMemory(samples.pixels);
  return result;
}

int RecompressStream(LProgressHandler* progress, LPDFStream* stream, bool lossy, int quality,
                     LPDFDocument* /*document*/) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  if (!stream || !stream->dictionary) return 2;
  LPDFDictionary* dict = stream->dictionary;
  if (NameIs(dict, "Subtype", "Image")) {
    const char* filter = SingleFilter(dict);
    if (strcmp(filter, "JBIG2Decode") == 0) return 0;
    if (strcmp(filter, "JPXDecode") == 0) {
      // Like JPEG, JPEG 2000 pictures are re-encoded only where losing detail was asked for;
      // an alpha channel kept in the data, decode parameters or a colour space other than RGB
      // would change what the new data means.
      int width = 0, height = 0, smaskInData = 0;
      dict->GetInt("SMaskInData", &smaskInData);
      LPDFObject* space = dict->GetNoRef("ColorSpace");
      if (!lossy || smaskInData != 0 || dict->GetNoRef("DecodeParms") || dict->GetNoRef("Decode") ||
          (space && ColourComponents(dict) != 3) || !dict->GetInt("Width", &width) ||
          !dict->GetInt("Height", &height))
        return 0;
      LMemoryBlock encoded;
      const int result = RecompressJPEG2000(progress, stream->GetRawData(), stream->GetRawLength(),
                                            width, height, quality, &encoded);
      if (result == 1) return 1;
      if (result == 0 && encoded.size > 0 && encoded.size < stream->GetRawLength() &&
          encoded.size <= INT32_MAX)
        ReplaceData(stream, encoded, filter);
      return result == 0 ? 0 : 2;
    }
    if (strcmp(filter, "DCTDecode") != 0)
      return RecompressSamples(progress, stream, lossy, quality);
    // A JPEG encoded again loses detail: lossless compression leaves it as it is.
    if (!lossy) return 0;
    // Decode parameters (a colour transform) would change what the new data means.
    if (dict->GetNoRef("DecodeParms")) return 2;
    LMemoryBlock encoded;
    const int result =
        RecompressJPEG(progress, stream->GetRawData(), stream->GetRawLength(), quality, &encoded);
    if (result != 0) return result;
    if (encoded.size > 0 && encoded.size < stream->GetRawLength() && encoded.size <= INT32_MAX)
      ReplaceData(stream, encoded, filter);
    return 0;
  }
  if (NameIs(dict, "Filter", "Standard") ||
      (NameIs(dict, "Type", "Metadata") && NameIs(dict, "Subtype", "XML")))
    return 0;
  return DeflateAgain(progress, stream, nullptr);
}
