// The libheif binding: one per process, made on first use and kept until the process ends. Its
// entry points are typed by the library's own header (Debian's libheif 1.15); the structure
// layouts callers use are that version's, and option records come from the library's own
// allocators, which fill in the version they know.
#pragma once

#include <libheif/heif.h>

#include "codecs/LComponentStore.h"

constexpr char kHeifComponentName[] = "libheif";

// clang-format off
#define QV_HEIF_ENTRY_POINTS(X) \
  X(heif_get_version) X(heif_init) X(heif_context_alloc) X(heif_context_free) \
  X(heif_context_read_from_memory_without_copy) X(heif_context_read_from_reader) \
  X(heif_context_set_maximum_image_size_limit) X(heif_context_get_number_of_top_level_images) \
  X(heif_context_get_list_of_top_level_image_IDs) X(heif_context_get_primary_image_ID) \
  X(heif_context_get_image_handle) X(heif_context_get_primary_image_handle) \
  X(heif_image_handle_release) X(heif_image_handle_get_width) X(heif_image_handle_get_height) \
  X(heif_image_handle_has_alpha_channel) X(heif_image_handle_get_luma_bits_per_pixel) \
  X(heif_decoding_options_alloc) X(heif_decoding_options_free) X(heif_decode_image) \
  X(heif_image_release) X(heif_image_get_plane_readonly) X(heif_image_get_plane) \
  X(heif_image_get_width) X(heif_image_get_height) X(heif_image_create) X(heif_image_add_plane) \
  X(heif_image_set_nclx_color_profile) X(heif_nclx_color_profile_alloc) \
  X(heif_nclx_color_profile_free) X(heif_context_get_encoder_for_format) X(heif_encoder_release) \
  X(heif_encoder_set_lossy_quality) X(heif_encoder_set_lossless) \
  X(heif_encoder_set_parameter_string) X(heif_encoder_set_logging_level) \
  X(heif_encoding_options_alloc) X(heif_encoding_options_free) X(heif_context_encode_image) \
  X(heif_context_set_primary_image) X(heif_context_write) X(heif_have_decoder_for_format) \
  X(heif_have_encoder_for_format) X(heif_image_handle_get_raw_color_profile_size) \
  X(heif_image_handle_get_raw_color_profile) X(heif_image_set_raw_color_profile) \
  X(heif_context_add_exif_metadata) X(heif_context_add_XMP_metadata)
// clang-format on

class LHeifComponent {
 public:
  // Binds the "libheif" component (fetched silently when missing).
  LHeifComponent();
  explicit LHeifComponent(const char* libraryPath);
  LHeifComponent(const LHeifComponent&) = delete;
  LHeifComponent& operator=(const LHeifComponent&) = delete;

  bool IsLoaded() const { return loaded; }

#define QV_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  QV_HEIF_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY

 private:
  bool Bind(const char* path);

  bool loaded = false;
  LComponentLibrary library;
};

// The process's binding when it is loaded, else null (a later call tries again, so a component
// installed meanwhile is found).
LHeifComponent* GetHeifComponent();
