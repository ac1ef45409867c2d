// The libdeflate binding (Debian's libdeflate 1.14): whole-buffer zlib streams, several times
// faster than zlib at a like ratio. One per process, typed by the library's own header; without
// it the PNG writer deflates through libpng as before.
#pragma once

#include <libdeflate.h>

#include "codecs/ComponentBindings.h"

constexpr char kDeflateComponentName[] = "libdeflate0x64";

// clang-format off
#define QV_DEFLATE_ENTRY_POINTS(X) \
  X(libdeflate_alloc_compressor) X(libdeflate_free_compressor) X(libdeflate_zlib_compress) \
  X(libdeflate_zlib_compress_bound) X(libdeflate_deflate_compress) X(libdeflate_adler32)
// clang-format on

class LDeflateComponent {
 public:
  // Binds the "libdeflate0x64" component (the system's libdeflate.so.0 unless the user has a copy).
  LDeflateComponent();
  explicit LDeflateComponent(const char* libraryPath);
  LDeflateComponent(const LDeflateComponent&) = delete;
  LDeflateComponent& operator=(const LDeflateComponent&) = delete;

  bool IsLoaded() const { return loaded; }

#define QV_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  QV_DEFLATE_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY

 private:
  bool Bind(const char* path);

  bool loaded = false;
  LComponentLibrary library;
};

// The process's binding when it is loaded, else null (looked for again by a later call).
const LDeflateComponent* GetSharedDeflateComponent();
