// The OpenEXR binding: the library's C interface (Debian's libOpenEXRCore 3.1), one per
// process, typed by the library's own header. The C interface needs no C++ runtime of the
// library's and no shim of ours, and reads through callbacks at offsets, so files and memory
// blocks are read in place.
#pragma once

#include <openexr.h>

#include "codecs/ComponentBindings.h"

constexpr char kOpenExrComponentName[] = "openexr2";

// clang-format off
#define QV_OPENEXR_ENTRY_POINTS(X) \
  X(exr_get_library_version) X(exr_get_user_data) X(exr_start_read) X(exr_start_write) X(exr_finish) \
  X(exr_get_error_code_as_string) X(exr_get_count) X(exr_get_storage) X(exr_get_data_window) \
  X(exr_get_channels) X(exr_get_scanlines_per_chunk) X(exr_get_tile_descriptor) \
  X(exr_get_tile_levels) X(exr_get_pixel_aspect_ratio) X(exr_read_scanline_chunk_info) \
  X(exr_read_tile_chunk_info) X(exr_decoding_initialize) X(exr_decoding_choose_default_routines) \
  X(exr_decoding_update) X(exr_decoding_run) X(exr_decoding_destroy) X(exr_add_part) \
  X(exr_initialize_required_attr_simple) X(exr_add_channel) X(exr_write_header) \
  X(exr_write_scanline_chunk_info) X(exr_encoding_initialize) \
  X(exr_encoding_choose_default_routines) X(exr_encoding_update) X(exr_encoding_run) \
  X(exr_encoding_destroy) X(exr_get_chunk_count)
// clang-format on

class LOpenExrComponent {
 public:
  LOpenExrComponent();
  explicit LOpenExrComponent(const char* libraryPath);
  LOpenExrComponent(const LOpenExrComponent&) = delete;
  LOpenExrComponent& operator=(const LOpenExrComponent&) = delete;

  bool IsLoaded() const { return loaded; }

#define QV_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  QV_OPENEXR_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY

 private:
  bool Bind(const char* path);

  bool loaded = false;
  LComponentLibrary library;
};

const LOpenExrComponent* GetSharedOpenExrComponent();
