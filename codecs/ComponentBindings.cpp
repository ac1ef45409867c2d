/*
 * Opens codec libraries at run time and fills objects with typed pointers to their functions. A
 * component name becomes a path, OpenKept opens it and pins it in memory,
 * ResolveComponentEntryPoints fills an array of untyped slots, and macros copy these into members;
 * the JBIG2 encoder takes a shorter way, resolving its two functions straight into members.
 * Failure shows as null pointers and a false loaded state, so users check IsLoaded before they
 * call through a binding. The RAW binding also owns a processing handle and an image, which must
 * be released while the library's functions are still bound.
 */
#include "codecs/ComponentBindings.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/files/LPath.h"
#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"

namespace {

// Lets callers pass null: the code behind it can call the handler without a check. The one silent
// handler is shared by all such calls.
LProgressHandler* OrSilent(LProgressHandler* progress) {
  static LDefaultProgressHandler silent;
  return progress ? progress : &silent;
}

int EnsureNamedComponent(LProgressHandler* progress, const char* name) {
  progress = OrSilent(progress);
  std::string path;
  const bool present = EnsureComponentAvailable(progress, name, path);
  // Cancelling wins over the search's outcome: a component that was found still gives 1 if the
  // user cancelled meanwhile.
  if (progress->IsCancelled()) return 1;
  return present ? 0 : 2;
}

bool BindComponentPath(LProgressHandler* progress, const char* name, std::string& path) {
  return EnsureComponentAvailable(OrSilent(progress), name, path);
}

// Bindings made per operation would map and unmap their library (and its dependencies) every
// time, which costs more than a small file's whole decode. The first binding of a library
// keeps one reference for the rest of the process, so later ones only count references.
void KeepLibraryMapped(const char* path) {
  static std::mutex mutex;
  // Never destroyed: bindings may still be made while the process exits.
  static auto* kept = new std::vector<std::string>;
  // Held across the search, dlopen and the insertion, so two threads binding the same library
  // cannot both add it.
  std::lock_guard<std::mutex> guard(mutex);
  for (const std::string& known : *kept) {
    if (known == path) return;
  }
  // Past 32 different paths a library is simply not pinned; its bindings still work but may map it
  // anew each time.
  if (kept->size() == 32) return;
  // This handle is dropped on purpose: never closing it is what keeps the library mapped. A
  // failure here is ignored, as the caller's own handle is already open.
  if (!dlopen(path, RTLD_LAZY | RTLD_LOCAL)) return;
  kept->emplace_back(path);
}

// Opens the library for a binding made per operation.
bool OpenKept(LComponentLibrary& library, const char* path) {
  if (!library.Open(path)) return false;
  KeepLibraryMapped(path);
  return true;
}

}  // namespace

// With names A, B, C and B missing, StopKeepOpen leaves A's address and two nulls with the library
// open; the other policies leave three nulls and a closed library. A library that never opened
// also gives nulls and false, which is why the Bind methods can ignore what OpenKept returns.
bool ResolveComponentEntryPoints(LComponentLibrary& library, const char* const* names, void** slots,
                                 size_t count, LMissingEntryPoints policy) {
  bool all = library.IsOpen();
  // Cleared first because the loop may stop early, and the callers copy all slots whatever the
  // result.
  for (size_t i = 0; i < count; ++i) slots[i] = nullptr;
  for (size_t i = 0; i < count && library.IsOpen(); ++i) {
    slots[i] = library.Resolve(names[i]);
    if (slots[i]) continue;
    all = false;
    if (policy != LMissingEntryPoints::ClearAllAndClose) break;
  }
  if (all) return true;
  if (policy != LMissingEntryPoints::StopKeepOpen) {
    // Addresses must not outlive the library they point into.
    for (size_t i = 0; i < count; ++i) slots[i] = nullptr;
    library.Close();
  }
  return false;
}

// Typed entry points resolve through void* slots: a local table of the names, then one slot per
// member, copied back into the typed members.
#define QV_NAME_OF(name) #name,
#define QV_SLOT_OF(name) nullptr,
// Expects locals named slots and index. Names, slots and stores must follow the same list in the
// same order, as only the position ties an address to its member. The bytes are copied because a
// void* does not convert implicitly to a function pointer.
#define QV_STORE(name) std::memcpy(&name, &slots[index++], sizeof(void*));

int EnsureJpegComponent(LProgressHandler* progress) {
  return EnsureNamedComponent(progress, kJpegComponentName);
}
int EnsureJbig2EncoderComponent(LProgressHandler* progress) {
  return EnsureNamedComponent(progress, kJbig2EncoderComponentName);
}

// ---- libjpeg

LJpegComponent::LJpegComponent() {
  std::string path;
  if (BindComponentPath(nullptr, kJpegComponentName, path)) Bind(path.c_str());
}

LJpegComponent::LJpegComponent(const char* libraryPath) { Bind(libraryPath); }

bool LJpegComponent::Bind(const char* path) {
  // jpeg_free_large has no declaration in the public header, so it stands outside the list; it
  // must stay last in the names, the slots and the stores alike.
  static const char* const names[] = {QV_JPEG_ENTRY_POINTS(QV_NAME_OF) "jpeg_free_large"};
  void* slots[] = {QV_JPEG_ENTRY_POINTS(QV_SLOT_OF) nullptr};
  OpenKept(library, path);
  loaded = ResolveComponentEntryPoints(library, names, slots, sizeof slots / sizeof *slots,
                                       LMissingEntryPoints::ClearAllAndClose);
  size_t index = 0;
  QV_JPEG_ENTRY_POINTS(QV_STORE)
  QV_STORE(jpeg_free_large)
  return loaded;
}

void LJpegComponent::CreateDecompress(j_decompress_ptr info) const {
  // libjpeg compares the version and size with its own and raises an error through info->err when
  // they differ.
  jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
}

void LJpegComponent::CreateCompress(j_compress_ptr info) const {
  jpeg_CreateCompress(info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
}

void LJpegComponent::SetQuality(j_compress_ptr info, int quality) const {
  // 0 becomes 1 and 250 becomes 100. TRUE caps quantiser steps at 255: at quality 1 a base step of
  // 16 would otherwise scale to 800.
  jpeg_set_quality(info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
}

void LJpegComponent::FreeMemDestBuffer(j_compress_ptr info, unsigned char* buffer,
                                       unsigned long size) const {
  if (buffer) jpeg_free_large(reinterpret_cast<j_common_ptr>(info), buffer, size);
}

const LJpegComponent* GetSharedJpegComponent() { return GetSharedBinding<LJpegComponent>(); }

// ---- JBIG2 encoder

LJbig2EncoderComponent::LJbig2EncoderComponent() {
  // If either name is missing its pointer stays null, and IsLoaded, which tests both, answers
  // false.
  if (!library.OpenComponent(nullptr, kJbig2EncoderComponentName)) return;
  library.Resolve("JBIG2Encode", encode);
  library.Resolve("JBIG2Free", release);
}

LJbig2EncoderComponent::LJbig2EncoderComponent(const char* libraryPath) {
  if (!library.Open(libraryPath)) return;
  library.Resolve("JBIG2Encode", encode);
  library.Resolve("JBIG2Free", release);
}

uint8_t* LJbig2EncoderComponent::Encode(int width, int height, int wordsPerRow, uint8_t* pixels,
                                        int* outLength) const {
  // Set before the checks, so a refused call also reports length 0.
  if (outLength) *outLength = 0;
  if (!IsLoaded() || !pixels || width < 1 || height < 1 || wordsPerRow < 1) return nullptr;
  int length = 0;
  uint8_t* stream = encode(width, height, 1, 1, wordsPerRow, pixels, 0, 0, 0, false, &length);
  if (outLength) *outLength = stream ? length : 0;
  return stream;
}

void LJbig2EncoderComponent::Free(uint8_t* stream) const {
  if (stream && IsLoaded()) release(stream);
}

// ---- LibRaw

// clang-format off
#define QV_LIBRAW_ENTRY_POINTS(X) \
  X(libraw_init) X(libraw_close) X(libraw_recycle) X(libraw_open_file) X(libraw_open_buffer) \
  X(libraw_unpack) X(libraw_dcraw_process) X(libraw_dcraw_make_mem_image) \
  X(libraw_dcraw_clear_mem) X(libraw_set_memerror_handler) X(libraw_set_dataerror_handler) \
  X(libraw_set_progress_handler) X(libraw_get_raw_width) X(libraw_get_raw_height) \
  X(libraw_get_iwidth) X(libraw_get_iheight)
// clang-format on

bool LLibRawComponent::Load(LProgressHandler* progress) {
  std::string path;
  Close();
  return EnsureFormatComponent(kImageCodecRAW, OrSilent(progress), path) && Bind(path.c_str());
}

bool LLibRawComponent::LoadFromPath(const char* libraryPath) {
  Close();
  return Bind(libraryPath);
}

bool LLibRawComponent::Bind(const char* path) {
  static const char* const names[] = {QV_LIBRAW_ENTRY_POINTS(QV_NAME_OF)};
  void* slots[] = {QV_LIBRAW_ENTRY_POINTS(QV_SLOT_OF)};
  OpenKept(library, path);
  ResolveComponentEntryPoints(library, names, slots, sizeof slots / sizeof *slots,
                              LMissingEntryPoints::StopAndClose);
  size_t index = 0;
  QV_LIBRAW_ENTRY_POINTS(QV_STORE)
  if (!library.IsOpen()) return false;
  // The handle is what IsLoaded tests, so a library whose handle cannot be made is closed again
  // and counts as not loaded.
  handle = libraw_init(0);
  if (!handle) {
    Close();
    return false;
  }
  // RTLD_NOLOAD finds the OpenMP runtime only if it is already in the process, and never loads it.
  // The dlclose gives back just this lookup's reference; the pointer relies on the runtime staying
  // mapped by whoever loaded it.
  if (void* openmp = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
    omp_set_num_threads = reinterpret_cast<void (*)(int)>(dlsym(openmp, "omp_set_num_threads"));
    dlclose(openmp);
  }
  // The library's own handlers print each fault to standard error; its callers get results.
  libraw_set_memerror_handler(handle, [](void*, const char*, const char*) {}, nullptr);
  libraw_set_dataerror_handler(handle, [](void*, const char*, const int) {}, nullptr);
  return true;
}

void LLibRawComponent::LimitThreads(int count) {
  // OpenMP keeps this setting per calling thread, so call it after loading, on the thread that
  // will run the processing steps. A count of 0 or less changes nothing.
  if (omp_set_num_threads && count > 0) omp_set_num_threads(count);
}

bool LLibRawComponent::OpenBuffer(const void* data, size_t size) {
  if (!handle || !data || size == 0) return false;
  // LibRaw reads from the caller's memory, not a copy, so data must stay valid until Unpack is
  // done. A buffer it refuses closes the whole binding, which then needs a new Load; null or empty
  // input leaves it as it was.
  if (libraw_open_buffer(handle, data, size) == 0) return true;
  Close();
  return false;
}

// The steps run in the order OpenBuffer, Unpack, Process, MakeImage. A failure here keeps the
// handle, unlike one in OpenBuffer.
bool LLibRawComponent::Unpack() { return handle && libraw_unpack(handle) == 0; }

bool LLibRawComponent::Process() { return handle && libraw_dcraw_process(handle) == 0; }

bool LLibRawComponent::MakeImage() {
  if (!handle) return false;
  // The object owns one image at a time: a pointer taken from the previous call is invalid from
  // here on.
  ClearImage();
  int error = 0;
  image = libraw_dcraw_make_mem_image(handle, &error);
  return image != nullptr;
}

void LLibRawComponent::ClearImage() {
  if (image && libraw_dcraw_clear_mem) libraw_dcraw_clear_mem(image);
  image = nullptr;
}

// The order matters: the image and the handle are freed by the library's own functions, so both go
// before it closes and the pointers are cleared. The null checks allow this on an object that
// never loaded.
void LLibRawComponent::Close() {
  ClearImage();
  if (handle && libraw_close) libraw_close(handle);
  handle = nullptr;
  library.Close();
#define QV_CLEAR(name) name = nullptr;
  QV_LIBRAW_ENTRY_POINTS(QV_CLEAR)
#undef QV_CLEAR
  omp_set_num_threads = nullptr;
}

// ---- libtiff

// clang-format off
#define QV_TIFF_ENTRY_POINTS(X) \
  X(TIFFOpen) X(TIFFClose) X(TIFFSetDirectory) X(TIFFReadDirectory) X(TIFFReadRGBAImage) \
  X(TIFFGetField)
// clang-format on
// clang-format off
#define QV_TIFF_OPTIONAL_ENTRY_POINTS(X) \
  X(TIFFFdOpen) X(TIFFFdOpenExt) X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree) \
  X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFSetErrorHandler) X(TIFFSetWarningHandler) X(TIFFIsTiled) X(TIFFNumberOfStrips) \
  X(TIFFNumberOfTiles) X(TIFFScanlineSize64) X(TIFFStripSize64) X(TIFFTileSize64) \
  X(TIFFGetStrileOffset) X(TIFFGetStrileByteCount) X(TIFFReadEncodedStrip) \
  X(TIFFReadEncodedTile)
// clang-format on

bool LTiffComponent::Load(LProgressHandler* progress) {
  std::string path;
  Unload();
  return EnsureFormatComponent(kImageCodecTIFF, OrSilent(progress), path) && Bind(path.c_str());
}

bool LTiffComponent::LoadFromPath(const char* libraryPath) {
  Unload();
  return Bind(libraryPath);
}

// Three levels: a missing required name fails the binding, a missing optional one leaves only its
// own member null, and the strip set is stored only when complete.
bool LTiffComponent::Bind(const char* path) {
  static const char* const names[] = {QV_TIFF_ENTRY_POINTS(QV_NAME_OF)};
  void* slots[] = {QV_TIFF_ENTRY_POINTS(QV_SLOT_OF)};
  OpenKept(library, path);
  loaded = ResolveComponentEntryPoints(library, names, slots, sizeof slots / sizeof *slots,
                                       LMissingEntryPoints::StopAndClose);
  size_t index = 0;
  QV_TIFF_ENTRY_POINTS(QV_STORE)
  if (!loaded) return false;
#define QV_OPTIONAL(name) library.Resolve(#name, name);
  QV_TIFF_OPTIONAL_ENTRY_POINTS(QV_OPTIONAL)
#undef QV_OPTIONAL
  // The strip interface comes whole or not at all.
  static const char* const stripNames[] = {QV_TIFF_STRIP_ENTRY_POINTS(QV_NAME_OF)};
  void* stripSlots[] = {QV_TIFF_STRIP_ENTRY_POINTS(QV_SLOT_OF)};
  // Found addresses wait in the local table until the whole set is known. TIFFClientOpenExt is in
  // no other list, so HasStripInterface can test it alone; names also in the optional list, such
  // as TIFFIsTiled, keep the value stored above when the set is incomplete.
  bool whole = true;
  for (size_t i = 0; i < sizeof stripSlots / sizeof *stripSlots; ++i) {
    stripSlots[i] = library.Resolve(stripNames[i]);
    whole = whole && stripSlots[i];
  }
  if (whole) {
    size_t index = 0;
#define QV_STORE_STRIP(name) std::memcpy(&name, &stripSlots[index++], sizeof(void*));
    QV_TIFF_STRIP_ENTRY_POINTS(QV_STORE_STRIP)
#undef QV_STORE_STRIP
  }
  return true;
}

namespace {

// The shared binding loads the component and is usable only with its strip interface.
struct LSharedTiffComponent : LTiffComponent {
  LSharedTiffComponent() { Load(nullptr); }
  // Hides the base's method without being virtual, so it counts only where the object is used as
  // this type, as the shared binding does.
  bool IsLoaded() const { return LTiffComponent::IsLoaded() && HasStripInterface(); }
};

}  // namespace

const LTiffComponent* GetSharedTiffComponent() { return GetSharedBinding<LSharedTiffComponent>(); }

// Files opened through this binding must be closed first, since TIFFClose is cleared here too.
void LTiffComponent::Unload() {
  loaded = false;
  library.Close();
#define QV_CLEAR(name) name = nullptr;
  QV_TIFF_ENTRY_POINTS(QV_CLEAR)
  QV_TIFF_OPTIONAL_ENTRY_POINTS(QV_CLEAR)
  QV_TIFF_STRIP_ENTRY_POINTS(QV_CLEAR)
#undef QV_CLEAR
}

#undef QV_STORE
