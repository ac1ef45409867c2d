// Whether this build runs under a sanitizer that maps shadow memory at start and brings its own
// allocator: QV_SHADOW_MAPPED is defined then.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SHADOW_MAPPED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QV_SHADOW_MAPPED 1
#endif
#endif
