// The OpenJPEG binding (Debian's libopenjp2 2.5): one per process, typed by the library's own
// header. The route of the system image services reads and writes JPEG 2000 through it.
#pragma once

#include <openjpeg.h>

#include "codecs/ComponentBindings.h"

constexpr char kOpenJpegComponentName[] = "openjpeg2x64";

// clang-format off
#define QV_OPENJPEG_ENTRY_POINTS(X) \
  X(opj_version) X(opj_create_decompress) X(opj_create_compress) X(opj_destroy_codec) \
  X(opj_set_default_decoder_parameters) X(opj_set_default_encoder_parameters) \
  X(opj_setup_decoder) X(opj_setup_encoder) X(opj_set_info_handler) X(opj_set_warning_handler) \
  X(opj_set_error_handler) X(opj_stream_create) X(opj_stream_destroy) \
  X(opj_stream_set_read_function) X(opj_stream_set_write_function) \
  X(opj_stream_set_skip_function) X(opj_stream_set_seek_function) X(opj_stream_set_user_data) \
  X(opj_stream_set_user_data_length) X(opj_read_header) X(opj_decode) X(opj_end_decompress) \
  X(opj_image_create) X(opj_image_destroy) X(opj_start_compress) X(opj_encode) \
  X(opj_end_compress) X(opj_set_decoded_resolution_factor) X(opj_get_cstr_info) \
  X(opj_destroy_cstr_info)
// clang-format on

class LOpenJpegComponent {
 public:
  LOpenJpegComponent();
  explicit LOpenJpegComponent(const char* libraryPath);
  LOpenJpegComponent(const LOpenJpegComponent&) = delete;
  LOpenJpegComponent& operator=(const LOpenJpegComponent&) = delete;

  bool IsLoaded() const { return loaded; }

#define QV_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  QV_OPENJPEG_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY

 private:
  bool Bind(const char* path);

  bool loaded = false;
  LComponentLibrary library;
};

const LOpenJpegComponent* GetSharedOpenJpegComponent();
