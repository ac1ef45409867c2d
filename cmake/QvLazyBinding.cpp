// The binding of the libraries a program loads on their first call (cmake/QvLazyBinding.cmake):
// a stub's first call lands here with its library and function; the library is loaded and the
// function found, which the stub calls from then on.
#include <dlfcn.h>
#include <errno.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// One library's record, as the generated stubs lay it out.
struct QvLazyLibrary {
  const char* soname;
  uint64_t count;
  const char* const* names;
  void** table;
};

extern "C" const QvLazyLibrary qv_lazy_libraries[];
extern "C" const uint32_t qv_lazy_library_count;

extern "C" void* qv_lazy_bind(uint32_t code) {
  // No lock of our own: the loader's calls are safe on any thread, and a lock held by a thread
  // when another forks would be held for ever in the child. Two first calls may both load the
  // library; the second load only counts it once more.
  static void* handles[16] = {};
  const uint32_t k = code >> 20, i = code & 0xFFFFF;
  if (k >= qv_lazy_library_count || k >= 16 || i >= qv_lazy_libraries[k].count) abort();
  const QvLazyLibrary& library = qv_lazy_libraries[k];
  std::atomic_ref<void*> slot(library.table[i]);
  if (void* bound = slot.load(std::memory_order_acquire)) return bound;
  std::atomic_ref<void*> loaded(handles[k]);
  void* handle = loaded.load(std::memory_order_acquire);
  if (!handle) {
    // Global, as a library the program names is: what loads later may use its symbols.
    handle = dlopen(library.soname, RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) {
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, dlerror());
      abort();
    }
    loaded.store(handle, std::memory_order_release);
  }
  void* bound = dlsym(handle, library.names[i]);
  if (!bound) {
    std::fprintf(stderr, "%s: %s has no %s\n", program_invocation_short_name, library.soname,
                 library.names[i]);
    abort();
  }
  slot.store(bound, std::memory_order_release);
  return bound;
}
