// QV_ADDRESS_SANITIZER and QV_THREAD_SANITIZER: whether this source is compiled under
// AddressSanitizer or ThreadSanitizer, with either compiler (gcc defines __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__; clang answers through __has_feature).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QV_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(QV_ADDRESS_SANITIZER)
#define QV_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(QV_THREAD_SANITIZER)
#define QV_THREAD_SANITIZER 1
#endif
#endif
