// A library bound at run time: opened from a file or by name through the system's library
// path, its entry points looked up by name, closed with the object.
#pragma once

class LSharedLibrary {
 public:
  LSharedLibrary() = default;
  ~LSharedLibrary() { Close(); }
  LSharedLibrary(const LSharedLibrary&) = delete;
  LSharedLibrary& operator=(const LSharedLibrary&) = delete;

  // Opens the library file at path (closing one held before); false when the path names no
  // regular file or the library does not load.
  bool Open(const char* path);
  // Opens the library the system finds under the file name ("libz.so.1").
  bool OpenByName(const char* fileName);
  // The entry point's address; null when none is open or the name is not there.
  void* Resolve(const char* symbol) const;
  template <class Fn>
  bool Resolve(const char* symbol, Fn*& out) const {
    out = reinterpret_cast<Fn*>(Resolve(symbol));
    return out != nullptr;
  }
  void Close();
  bool IsOpen() const { return handle != nullptr; }

  void* handle = nullptr;
};

// A library's table of functions for the rest of the process: the library opened by name and the
// table filled by resolve; null when either fails. Never closed (the table points into it).
template <class Functions>
const Functions* BindLibraryForProcess(const char* fileName,
                                       bool (*resolve)(const LSharedLibrary&, Functions&)) {
  struct Bound {
    LSharedLibrary library;
    Functions functions;
  };
  auto* made = new Bound;
  if (made->library.OpenByName(fileName) && resolve(made->library, made->functions))
    return &made->functions;
  delete made;
  return nullptr;
}
