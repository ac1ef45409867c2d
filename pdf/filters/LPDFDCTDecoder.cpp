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

}  // namespace

int LPDFDCTDecoder::Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
                           LMemoryBlock* output, LPDFDictionary* parms) {
  consumed = 0;
  if (!input || inputLength == 0 || inputLength > 0xFFFFFFFFu || !output) return 2;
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
    output->Free();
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
  jpeg->jpeg_start_decompress(&info);
  const uint64_t rowBytes =
      static_cast<uint64_t>(info.output_width) * static_cast<uint64_t>(info.output_components);
  const uint64_t total = rowBytes * info.output_height;
  if (total == 0 || total > outputLimit || !output->bytes.Allocate(total)) {
    jpeg->jpeg_destroy_decompress(&info);
    output->Free();
    return 2;
  }
  output->size = total;
  uint8_t* pixelsOut = output->bytes.Get();
  while (info.output_scanline < info.output_height) {
    if ((info.output_scanline & 63) == 0 && progress) {
      progress->SetProgress(static_cast<double>(info.output_scanline) / info.output_height);
      if (progress->IsCancelled()) {
        jpeg->jpeg_destroy_decompress(&info);
        output->Free();
        return 1;
      }
    }
    JSAMPROW row = pixelsOut + rowBytes * info.output_scanline;
    if (jpeg->jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  if (info.output_scanline < info.output_height) {
    // Rows the library could not give stay black; the rows read are kept.
    memset(pixelsOut + rowBytes * info.output_scanline, 0,
           rowBytes * (info.output_height - info.output_scanline));
  } else {
    jpeg->jpeg_finish_decompress(&info);
  }
  consumed = inputLength - (info.src ? info.src->bytes_in_buffer : 0);
  jpeg->jpeg_destroy_decompress(&info);
  return 0;
}
