// One binding of a run-time library for the whole process: made when first asked for and kept
// for the life of the process; a library that did not load is looked for again on the next
// call (the component may have been installed meanwhile).
#pragma once

#include <mutex>
#include <new>

// Binding: default-constructible (it binds itself) with IsLoaded(). Null while not loaded.
template <class Binding>
const Binding* GetProcessBinding() {
  static std::mutex lock;
  static Binding* bound = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (!bound) {
    auto* binding = new (std::nothrow) Binding;
    if (binding && binding->IsLoaded())
      bound = binding;
    else
      delete binding;
  }
  return bound;
}
