// Bindings of the codec libraries that the program never links: each object opens its
// component's library at run time and resolves the entry points by name. A binding that could
// not load reports nothing itself; IsLoaded is false and its users take their own "component not
// available" route (a result 2).
//
// The libjpeg binding serves Debian's libjpeg-turbo (API 6.2): its users create their objects
// through CreateDecompress / CreateCompress, which pass this library's own version and structure
// sizes, never those of another libjpeg.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
#include <tiffio.h>
// clang-format on

#include "codecs/LComponentStore.h"
#include "codecs/LProcessBinding.h"

class LProgressHandler;
struct LMemoryBlock;

constexpr char kJpegComponentName[] = "libjpeg3x64";
constexpr char kZlibComponentName[] = "zlib1x64";
constexpr char kJbig2EncoderComponentName[] = "jbig2encoder";

// What happens when an entry point is missing: every name is tried and then all pointers are
// cleared and the library closed; the first missing name closes the library; or the first
// missing name stops and the library stays open, unloaded, until the binding goes.
enum class LMissingEntryPoints { ClearAllAndClose, StopAndClose, StopKeepOpen };

// Resolves names[i] into slots[i] under the policy. True when all were found.
bool ResolveComponentEntryPoints(LComponentLibrary& library, const char* const* names, void** slots,
                                 size_t count, LMissingEntryPoints policy);

// Resolves every entry point of an X-macro list into the members of the same names (typed by
// the library's header), under the policy; found becomes true when all were there.
#define QV_ENTRY_NAME_(name) #name,
#define QV_ENTRY_SLOT_(name) nullptr,
#define QV_ENTRY_STORE_(name) std::memcpy(&name, &slots_[index_++], sizeof(void*));
#define QV_RESOLVE_ENTRY_POINTS(LIST, library, policy, found)                                \
  do {                                                                                       \
    static const char* const names_[] = {LIST(QV_ENTRY_NAME_)};                              \
    void* slots_[] = {LIST(QV_ENTRY_SLOT_)};                                                 \
    found = ResolveComponentEntryPoints(library, names_, slots_, sizeof slots_ / sizeof *slots_, \
                                        policy);                                             \
    size_t index_ = 0;                                                                       \
    LIST(QV_ENTRY_STORE_)                                                                    \
  } while (0)

// One binding of the type for the whole process, made on first use and kept once it loaded; a
// binding that did not load is dropped, so a later call looks for the library again. Bindings
// hold only entry points, so every thread may share one.
template <class Binding>
const Binding* GetSharedBinding() {
  return GetProcessBinding<Binding>();
}

// 0 when the component is there (fetched when missing) and the handler was not cancelled, 1
// cancelled, 2 missing.
int EnsureJpegComponent(LProgressHandler* progress);
int EnsureJbig2EncoderComponent(LProgressHandler* progress);

// ---- libjpeg

// clang-format off
#define QV_JPEG_ENTRY_POINTS(X) \
  X(jpeg_std_error) X(jpeg_CreateDecompress) X(jpeg_CreateCompress) X(jpeg_stdio_src) \
  X(jpeg_mem_src) X(jpeg_mem_dest) X(jpeg_read_header) X(jpeg_start_decompress) \
  X(jpeg_start_compress) X(jpeg_read_scanlines) X(jpeg_write_scanlines) \
  X(jpeg_finish_decompress) X(jpeg_finish_compress) X(jpeg_destroy_decompress) \
  X(jpeg_destroy_compress) X(jpeg_set_defaults) X(jpeg_set_quality) X(jpeg_save_markers) \
  X(jpeg_write_marker) X(jpeg_calc_output_dimensions) X(jpeg_resync_to_restart) \
  X(jpeg_set_colorspace) X(jpeg_abort_decompress) X(jpeg_read_raw_data) X(jpeg_write_raw_data)
// clang-format on

class LJpegComponent {
 public:
  // Binds the "libjpeg3x64" component (fetched silently when missing).
  LJpegComponent();
  // Binds the library file at libraryPath instead.
  explicit LJpegComponent(const char* libraryPath);
  LJpegComponent(const LJpegComponent&) = delete;
  LJpegComponent& operator=(const LJpegComponent&) = delete;

  bool IsLoaded() const { return loaded; }

  // jpeg_CreateDecompress / jpeg_CreateCompress with this library's version and sizes; the
  // error manager must be set first (an error leaves through it).
  void CreateDecompress(j_decompress_ptr info) const;
  void CreateCompress(j_compress_ptr info) const;
  // Quality clamped to 1..100, baseline tables forced.
  void SetQuality(j_compress_ptr info, int quality) const;
  // Releases the block jpeg_mem_dest made.
  void FreeMemDestBuffer(j_compress_ptr info, unsigned char* buffer, unsigned long size) const;

#define QV_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  QV_JPEG_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY
  // The library's own release of large blocks (not in its public header).
  void (*jpeg_free_large)(j_common_ptr info, void* block, size_t size) = nullptr;

 private:
  bool Bind(const char* path);

  bool loaded = false;
  LComponentLibrary library;
};

// The process's JPEG binding when it is loaded, else null (a later call looks again, so a library
// installed meanwhile is found). Shared by every thread: a binding holds only entry points.
const LJpegComponent* GetSharedJpegComponent();

// ---- JBIG2 encoder

class LJbig2EncoderComponent {
 public:
  LJbig2EncoderComponent();
  explicit LJbig2EncoderComponent(const char* libraryPath);
  LJbig2EncoderComponent(const LJbig2EncoderComponent&) = delete;
  LJbig2EncoderComponent& operator=(const LJbig2EncoderComponent&) = delete;

  bool IsLoaded() const { return library.IsOpen() && encode && release; }

  // Encodes one bi-level page: rows of wordsPerRow 32-bit words, 32 pixels a word, most
  // significant bit first. The encoded stream (its length in *outLength) or null; give it back
  // with Free.
  uint8_t* Encode(int width, int height, int wordsPerRow, uint8_t* pixels, int* outLength) const;
  void Free(uint8_t* stream) const;

  using EncodeFunction = uint8_t* (*)(int width, int height, int xres, int yres, int wordsPerRow,
                                      uint8_t* data, int, int, int, bool, int* length);
  using FreeFunction = void (*)(void* stream);
  EncodeFunction encode = nullptr;
  FreeFunction release = nullptr;

 private:
  LComponentLibrary library;
};

// ---- LibRaw

// The library's processing handle (opaque) and processed image record.
struct LLibRawData;
struct LLibRawProcessedImage {
  int32_t type;  // 1 JPEG, 2 bitmap
  uint16_t height, width, colors, bits;
  uint32_t dataSize;
  uint8_t data[1];
};

class LLibRawComponent {
 public:
  using MemoryErrorHandler = void (*)(void* data, const char* file, const char* where);
  using DataErrorHandler = void (*)(void* data, const char* file, const int offset);
  // Called between and inside the processing steps; a non-zero answer cancels.
  using ProgressHandler = int (*)(void* data, int stage, int iteration, int expected);

  LLibRawComponent() = default;
  ~LLibRawComponent() { Close(); }
  LLibRawComponent(const LLibRawComponent&) = delete;
  LLibRawComponent& operator=(const LLibRawComponent&) = delete;

  // Binds the RAW format's component, then makes a processing handle.
  bool Load(LProgressHandler* progress);
  bool LoadFromPath(const char* libraryPath);
  bool IsLoaded() const { return handle != nullptr; }

  // LibRaw runs its steps on an OpenMP team as large as the machine unless told otherwise; the
  // batch already decodes one file per core, so the calling thread gives it this many threads.
  void LimitThreads(int count);
  bool OpenBuffer(const void* data, size_t size);
  bool Unpack();
  bool Process();
  bool MakeImage();
  void Close();

  LLibRawProcessedImage* image = nullptr;
  LLibRawData* handle = nullptr;

  LLibRawData* (*libraw_init)(unsigned flags) = nullptr;
  void (*libraw_close)(LLibRawData*) = nullptr;
  void (*libraw_recycle)(LLibRawData*) = nullptr;
  int (*libraw_open_file)(LLibRawData*, const char*) = nullptr;
  int (*libraw_open_buffer)(LLibRawData*, const void*, size_t) = nullptr;
  int (*libraw_unpack)(LLibRawData*) = nullptr;
  int (*libraw_dcraw_process)(LLibRawData*) = nullptr;
  LLibRawProcessedImage* (*libraw_dcraw_make_mem_image)(LLibRawData*, int* error) = nullptr;
  void (*libraw_dcraw_clear_mem)(LLibRawProcessedImage*) = nullptr;
  // The library reports data and memory faults through these; its own handlers print them.
  void (*libraw_set_memerror_handler)(LLibRawData*, MemoryErrorHandler, void* data) = nullptr;
  void (*libraw_set_dataerror_handler)(LLibRawData*, DataErrorHandler, void* data) = nullptr;
  void (*libraw_set_progress_handler)(LLibRawData*, ProgressHandler, void* data) = nullptr;
  int (*libraw_get_raw_width)(LLibRawData*) = nullptr;
  int (*libraw_get_raw_height)(LLibRawData*) = nullptr;
  int (*libraw_get_iwidth)(LLibRawData*) = nullptr;
  int (*libraw_get_iheight)(LLibRawData*) = nullptr;
  // The OpenMP runtime LibRaw was built with, when it was.
  void (*omp_set_num_threads)(int) = nullptr;

 private:
  bool Bind(const char* path);
  void ClearImage();

  LComponentLibrary library;
};

// ---- libtiff


class LTiffComponent {
 public:
  using ErrorHandlerExtR = int (*)(TIFF*, void* context, const char* module, const char* format,
                                   va_list arguments);
  using ErrorHandler = void (*)(const char* module, const char* format, va_list arguments);

  LTiffComponent() = default;
  LTiffComponent(const LTiffComponent&) = delete;
  LTiffComponent& operator=(const LTiffComponent&) = delete;

  // Binds the TIFF format's component through the caller's handler.
  bool Load(LProgressHandler* progress);
  bool LoadFromPath(const char* libraryPath);
  bool IsLoaded() const { return loaded; }
  void Unload();

  // Required.
  TIFF* (*TIFFOpen)(const char* path, const char* mode) = nullptr;
  void (*TIFFClose)(TIFF*) = nullptr;
  int (*TIFFSetDirectory)(TIFF*, uint32_t index) = nullptr;
  int (*TIFFReadDirectory)(TIFF*) = nullptr;
  int (*TIFFReadRGBAImage)(TIFF*, uint32_t width, uint32_t height, uint32_t* raster,
                           int stopOnError) = nullptr;
  int (*TIFFGetField)(TIFF*, uint32_t tag, ...) = nullptr;
  // Present in the libraries that have them (null otherwise): opening an open descriptor, and
  // error handlers per open file instead of process-wide ones.
  TIFF* (*TIFFFdOpen)(int fd, const char* name, const char* mode) = nullptr;
  TIFF* (*TIFFFdOpenExt)(int fd, const char* name, const char* mode,
                         TIFFOpenOptions* options) = nullptr;
  TIFFOpenOptions* (*TIFFOpenOptionsAlloc)() = nullptr;
  void (*TIFFOpenOptionsFree)(TIFFOpenOptions*) = nullptr;
  void (*TIFFOpenOptionsSetErrorHandlerExtR)(TIFFOpenOptions*, ErrorHandlerExtR,
                                             void* context) = nullptr;
  void (*TIFFOpenOptionsSetWarningHandlerExtR)(TIFFOpenOptions*, ErrorHandlerExtR,
                                               void* context) = nullptr;
  ErrorHandler (*TIFFSetErrorHandler)(ErrorHandler) = nullptr;
  ErrorHandler (*TIFFSetWarningHandler)(ErrorHandler) = nullptr;
  // The strip and tile layout of the current directory, for checking that a page's data can
  // describe its pixels before they are allocated (with the strip interface below).
  uint64_t (*TIFFScanlineSize64)(TIFF*) = nullptr;
  uint64_t (*TIFFGetStrileOffset)(TIFF*, uint32_t strile) = nullptr;
  uint64_t (*TIFFGetStrileByteCount)(TIFF*, uint32_t strile) = nullptr;

  // The strip and tile interface that reads and writes pages in their own sample layout, with
  // client procedures over any byte source; all present or all null (HasStripInterface).
#define QV_TIFF_STRIP_ENTRY_POINTS(X)                                                            \
  X(TIFFClientOpenExt) X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFNumberOfDirectories)         \
  X(TIFFGetFieldDefaulted) X(TIFFSetField) X(TIFFIsTiled) X(TIFFStripSize64) X(TIFFTileSize64)   \
  X(TIFFNumberOfStrips) X(TIFFNumberOfTiles) X(TIFFReadEncodedStrip) X(TIFFReadEncodedTile)      \
  X(TIFFWriteEncodedStrip) X(TIFFWriteDirectory) X(TIFFRGBAImageOK) X(TIFFRGBAImageBegin)         \
  X(TIFFRGBAImageGet) X(TIFFRGBAImageEnd) X(TIFFFlush)
#define QV_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  QV_TIFF_STRIP_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY
  bool HasStripInterface() const { return TIFFClientOpenExt != nullptr; }

 private:
  bool Bind(const char* path);

  bool loaded = false;
  LComponentLibrary library;
};

// The process's libtiff binding with its strip interface, else null (looked for again later).
const LTiffComponent* GetSharedTiffComponent();
