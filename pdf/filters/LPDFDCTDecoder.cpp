// DCTDecode through the libjpeg component.
#include <csetjmp>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "codecs/ComponentBindings.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/filters/LPDFImageFilters.h"

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// setjmp of the decode, keeping the library's message. Only plain data lives across the jump.
struct DctErrors {
  jpeg_error_mgr manager;
  jmp_buf leave;
  char message[JMSG_LENGTH_MAX];
};

void LeaveWithMessage(j_common_ptr info) {
  auto* errors = reinterpret_cast<DctErrors*>(info->err);
  errors->manager.format_message(info, errors->message);
  longjmp(errors->leave, 1);
}
void IgnoreWarning(j_common_ptr) {}

// Rows decoded straight into a memory block, one after another.
class BlockRows final : public LPDFDCTRowReceiver {
 public:
  BlockRows(LMemoryBlock* block, uint64_t byteLimit) : output(block), limit(byteLimit) {}
  bool Begin(int width, int height, int components) override {
    rowBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(components);
    const uint64_t total = rowBytes * static_cast<uint64_t>(height);
    if (total == 0 || total > limit || !output->bytes.Allocate(total)) return false;
    output->size = total;
    at = output->bytes.Get();
    return true;
  }
  uint8_t* NextRow() override { return at; }
  bool Row(const uint8_t*) override {
    at += rowBytes;
    return true;
  }

 private:
  LMemoryBlock* output;
  uint64_t limit;
  uint64_t rowBytes = 0;
  uint8_t* at = nullptr;
};

}  // namespace

int LPDFDCTDecoder::Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
                           LMemoryBlock* output, LPDFDictionary* parms) {
  if (!output) return 2;
  BlockRows rows(output, outputLimit);
  const int result = DecodeRows(progress, input, inputLength, parms, 1, rows);
  if (result != 0) output->Free();
  return result == 3 ? 2 : result;
}

int LPDFDCTDecoder::DecodeRows(LProgressHandler* progress, const uint8_t* input,
                               uint64_t inputLength, LPDFDictionary* parms, int reduction,
                               LPDFDCTRowReceiver& receiver) {
  consumed = 0;
  if (!input || inputLength == 0 || inputLength > 0xFFFFFFFFu) return 2;
  if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8) return 2;
  // The process's one binding: binding the library for every image would cost more than
  // decoding a small one.
  const LJpegComponent* jpeg = GetSharedJpegComponent();
  if (!jpeg) return 2;
  // A "ColorTransform" of 0 says three components are RGB, not YCbCr.
  int32_t colourTransform = -1;
  ReadDictionaryInteger(parms, "ColorTransform", &colourTransform);

  jpeg_decompress_struct info;
  DctErrors errors;
  errors.message[0] = 0;
  info.err = jpeg->jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveWithMessage;
  errors.manager.output_message = IgnoreWarning;
  if (setjmp(errors.leave)) {
    jpeg->jpeg_destroy_decompress(&info);
    SetDetailText(errors.message);
    SetErrorText(errors.message);
    return 2;
  }
  jpeg->CreateDecompress(&info);
  jpeg->jpeg_mem_src(&info, input, static_cast<unsigned long>(inputLength));
  jpeg->jpeg_read_header(&info, TRUE);
  if (colourTransform == 0 && info.num_components == 3 && !info.saw_Adobe_marker)
    info.jpeg_color_space = JCS_RGB;
  // The header's size decides the output (and the library's own buffers): refused beyond the
  // output limit before anything is allocated.
  const uint64_t pixels = static_cast<uint64_t>(info.image_width) * info.image_height;
  if (pixels == 0 || pixels * static_cast<uint64_t>(info.num_components) > outputLimit) {
    outputLimitHit = pixels != 0;
    jpeg->jpeg_destroy_decompress(&info);
    return 2;
  }
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned int>(reduction);
  jpeg->jpeg_start_decompress(&info);
  const uint64_t rowBytes =
      static_cast<uint64_t>(info.output_width) * static_cast<uint64_t>(info.output_components);
  if (rowBytes == 0 || info.output_height == 0 ||
      !receiver.Begin(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                      info.output_components)) {
    jpeg->jpeg_destroy_decompress(&info);
    return 3;
  }
  // The library's own row: freed with it, whichever way the decode ends.
  JSAMPARRAY row = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                          static_cast<JDIMENSION>(rowBytes), 1);
  while (info.output_scanline < info.output_height) {
    if ((info.output_scanline & 63) == 0 && progress) {
      progress->SetProgress(static_cast<double>(info.output_scanline) / info.output_height);
      if (progress->IsCancelled()) {
        jpeg->jpeg_destroy_decompress(&info);
        return 1;
      }
    }
    JSAMPROW into = receiver.NextRow();
    if (!into) into = row[0];
    if (jpeg->jpeg_read_scanlines(&info, &into, 1) != 1) break;
    if (!receiver.Row(into)) {
      jpeg->jpeg_destroy_decompress(&info);
      return 1;
    }
  }
  if (info.output_scanline < info.output_height) {
    // Rows the library could not give stay black; the rows read are kept.
    for (JDIMENSION y = info.output_scanline; y < info.output_height; ++y) {
      uint8_t* into = receiver.NextRow();
      if (!into) into = row[0];
      memset(into, 0, rowBytes);
      if (!receiver.Row(into)) {
        jpeg->jpeg_destroy_decompress(&info);
        return 1;
      }
    }
  } else {
    jpeg->jpeg_finish_decompress(&info);
  }
  consumed = inputLength - (info.src ? info.src->bytes_in_buffer : 0);
  jpeg->jpeg_destroy_decompress(&info);
  return 0;
}
