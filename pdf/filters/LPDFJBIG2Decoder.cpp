// JBIG2Decode through libjbig2dec, bound at run time from the "jbig2decoder" component and run
// in a child process on the stream's bytes (and its JBIG2Globals), with an allocator of our own
// that caps what one decode may allocate and a time limit after which the child is killed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/threads/LBoundedChild.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LComponentStore.h"
#include "codecs/LProcessBinding.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/filters/LPDFImageFilters.h"

// jbig2.h needs the fixed-width types and size_t declared before it, and it defines "inline"
// away when that is no macro (as in C++): it comes last, and the keyword is restored after it.
// clang-format off
#include <cstddef>
#include <cstdint>
#include <jbig2.h>
#undef inline
// clang-format on

namespace {

constexpr char kJbig2ComponentName[] = "jbig2decoder";

struct Jbig2Binding {
  bool loaded = false;
  LComponentLibrary library;
  bool IsLoaded() const { return loaded; }
  Jbig2Ctx* (*ctxNew)(Jbig2Allocator*, Jbig2Options, Jbig2GlobalCtx*, Jbig2ErrorCallback, void*,
                      int, int) = nullptr;
  Jbig2Allocator* (*ctxFree)(Jbig2Ctx*) = nullptr;
  Jbig2GlobalCtx* (*makeGlobal)(Jbig2Ctx*) = nullptr;
  Jbig2Allocator* (*globalFree)(Jbig2GlobalCtx*) = nullptr;
  int (*dataIn)(Jbig2Ctx*, const unsigned char*, size_t) = nullptr;
  int (*completePage)(Jbig2Ctx*) = nullptr;
  Jbig2Image* (*pageOut)(Jbig2Ctx*) = nullptr;
  void (*releasePage)(Jbig2Ctx*, Jbig2Image*) = nullptr;

  Jbig2Binding() {
    if (!library.OpenComponent(nullptr, kJbig2ComponentName)) return;
    loaded = library.Resolve("jbig2_ctx_new_imp", ctxNew) &&
             library.Resolve("jbig2_ctx_free", ctxFree) &&
             library.Resolve("jbig2_make_global_ctx", makeGlobal) &&
             library.Resolve("jbig2_global_ctx_free", globalFree) &&
             library.Resolve("jbig2_data_in", dataIn) &&
             library.Resolve("jbig2_complete_page", completePage) &&
             library.Resolve("jbig2_page_out", pageOut) &&
             library.Resolve("jbig2_release_page", releasePage);
  }
};

const Jbig2Binding* GetBinding() { return GetProcessBinding<Jbig2Binding>(); }

// An allocator that counts: a page size field can ask for any amount, so one decode gets a
// budget. Every block carries its size in front.
struct BudgetAllocator {
  Jbig2Allocator base;  // first: the library sees only this
  uint64_t used = 0;
  uint64_t limit = 0;
};

constexpr size_t kHeader = 16;

void* BudgetAlloc(Jbig2Allocator* allocator, size_t size) {
  auto* self = reinterpret_cast<BudgetAllocator*>(allocator);
  if (size > self->limit || self->used + size > self->limit) return nullptr;
  auto* block = static_cast<uint8_t*>(malloc(size + kHeader));
  if (!block) return nullptr;
  memcpy(block, &size, sizeof size);
  self->used += size;
  return block + kHeader;
}

void BudgetFree(Jbig2Allocator* allocator, void* p) {
  if (!p) return;
  auto* self = reinterpret_cast<BudgetAllocator*>(allocator);
  uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
  size_t size;
  memcpy(&size, block, sizeof size);
  self->used -= size;
  free(block);
}

void* BudgetRealloc(Jbig2Allocator* allocator, void* p, size_t size) {
  if (!p) return BudgetAlloc(allocator, size);
  auto* self = reinterpret_cast<BudgetAllocator*>(allocator);
  uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
  size_t old;
  memcpy(&old, block, sizeof old);
  if (size > old && (size - old > self->limit || self->used + (size - old) > self->limit))
    return nullptr;
  auto* grown = static_cast<uint8_t*>(realloc(block, size + kHeader));
  if (!grown) return nullptr;
  memcpy(grown, &size, sizeof size);
  self->used = self->used - old + size;
  return grown + kHeader;
}

struct ErrorSink {
  char message[260] = {0};
  // The arithmetic decoder ran past its data and made up the rest of the region: the image is
  // refused, as other readers refuse it, rather than drawn from invented pixels.
  bool overrun = false;
};

constexpr char kOverrunMessage[] = "The JBIG2 image's data ends before its region";

void OnJbig2Error(void* data, const char* message, Jbig2Severity severity, uint32_t) {
  auto* sink = static_cast<ErrorSink*>(data);
  if (severity == JBIG2_SEVERITY_WARNING && message &&
      strstr(message, "terminating marker code before end of underlying stream")) {
    sink->overrun = true;
    if (!sink->message[0]) snprintf(sink->message, sizeof sink->message, "%s", kOverrunMessage);
  }
  if (severity == JBIG2_SEVERITY_FATAL && message && !sink->message[0])
    snprintf(sink->message, sizeof sink->message, "%s", message);
}

}  // namespace

namespace {

// What the decoding process sends back ahead of the page's rows.
struct DecodedHeader {
  int32_t result = 2;  // 0 decoded, 2 failed
  uint8_t limitHit = 0;
  uint64_t bytes = 0;
  char message[260] = {0};
};

// Decodes in this (the child) process and writes the header and the rows (PDF samples, 0 black)
// to the descriptor.
void DecodeInto(int out, const Jbig2Binding* jbig2, const uint8_t* input, uint64_t inputLength,
                const uint8_t* globals, uint64_t globalsLength, uint64_t outputLimit) {
  BudgetAllocator allocator;
  allocator.base.alloc = BudgetAlloc;
  allocator.base.free = BudgetFree;
  allocator.base.realloc = BudgetRealloc;
  // The page (a bit per pixel) within the output limit, plus room for symbol dictionaries.
  allocator.limit = outputLimit + (uint64_t{64} << 20);
  ErrorSink errors;
  DecodedHeader header;
  uint8_t* rows = nullptr;

  Jbig2GlobalCtx* globalContext = nullptr;
  if (globals && globalsLength) {
    Jbig2Ctx* g = jbig2->ctxNew(&allocator.base, JBIG2_OPTIONS_EMBEDDED, nullptr, OnJbig2Error,
                                &errors, JBIG2_VERSION_MAJOR, JBIG2_VERSION_MINOR);
    if (g) {
      jbig2->dataIn(g, globals, globalsLength);
      globalContext = jbig2->makeGlobal(g);
    }
  }
  Jbig2Ctx* ctx = jbig2->ctxNew(&allocator.base, JBIG2_OPTIONS_EMBEDDED, globalContext,
                                OnJbig2Error, &errors, JBIG2_VERSION_MAJOR, JBIG2_VERSION_MINOR);
  if (ctx) {
    jbig2->dataIn(ctx, input, inputLength);
    Jbig2Image* page = jbig2->pageOut(ctx);
    if (!page) {
      // A stream without an end-of-page segment still has its page.
      jbig2->completePage(ctx);
      page = jbig2->pageOut(ctx);
    }
    if (page && errors.overrun) {
      jbig2->releasePage(ctx, page);
    } else if (page && page->width > 0 && page->height > 0 && page->data) {
      const uint64_t rowBytes = (static_cast<uint64_t>(page->width) + 7) / 8;
      const uint64_t total = rowBytes * page->height;
      if (total > outputLimit) {
        header.limitHit = 1;
      } else if ((rows = static_cast<uint8_t*>(malloc(total))) != nullptr) {
        // The library's 1 is black; the PDF samples have 0 for black.
        for (uint32_t y = 0; y < page->height; ++y) {
          const uint8_t* src = page->data + static_cast<uint64_t>(y) * page->stride;
          uint8_t* dst = rows + y * rowBytes;
          for (uint64_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
        }
        header.bytes = total;
        header.result = 0;
      }
      jbig2->releasePage(ctx, page);
    }
    jbig2->ctxFree(ctx);
  }
  if (globalContext) jbig2->globalFree(globalContext);
  if (header.result != 0) memcpy(header.message, errors.message, sizeof header.message);
  auto send = [&](const void* bytes, uint64_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
      const ssize_t n = write(out, p, count > (uint64_t{1} << 20) ? (uint64_t{1} << 20) : count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      count -= static_cast<uint64_t>(n);
    }
    return true;
  };
  if (send(&header, sizeof header) && rows) send(rows, header.bytes);
  free(rows);
}

struct DecodeJob {
  const Jbig2Binding* jbig2;
  const uint8_t* input;
  uint64_t inputLength;
  const uint8_t* globals;
  uint64_t globalsLength;
  uint64_t outputLimit;
};

int DecodeInChild(int channel, void* context) {
  const auto* job = static_cast<const DecodeJob*>(context);
  DecodeInto(channel, job->jbig2, job->input, job->inputLength, job->globals, job->globalsLength,
             job->outputLimit);
  return 0;
}

}  // namespace

int LPDFJBIG2Decoder::Decode(LProgressHandler* progress, const uint8_t* input,
                             uint64_t inputLength, LMemoryBlock* output, LPDFDictionary* parms) {
  consumed = 0;
  if (!input || inputLength == 0 || !output) return 2;
  const Jbig2Binding* jbig2 = GetBinding();
  if (!jbig2) return 2;

  // The globals stream, decoded, when DecodeParms names one.
  LPDFHolder<LPDFStream> globalsKeep;
  const uint8_t* globals = nullptr;
  uint64_t globalsLength = 0;
  if (parms) {
    LPDFObject* value = parms->GetNoRef("JBIG2Globals");
    LPDFStream* stream = nullptr;
    if (value && value->GetKind() == kPDFKindReference) {
      globalsKeep = LPDFHolder<LPDFStream>(static_cast<LPDFReference*>(value)->LoadStream());
      stream = globalsKeep.Get();
    } else if (value && value->GetKind() == kPDFKindStream) {
      stream = static_cast<LPDFStream*>(value);
    }
    if (stream && (stream->decodedFlag || stream->DecodeFilters())) {
      globals = stream->GetDecodedData();
      globalsLength = stream->GetDecodedLength();
    }
  }
  if (progress && progress->IsCancelled()) return 1;

  // The library decodes in a process of its own: some streams make it loop for ever, and only
  // a process can be stopped from outside. The page whose image it is then fails alone.
  DecodeJob job{jbig2, input, inputLength, globals, globalsLength, outputLimit};
  LChildLimits limits;
  limits.waitMs = timeLimit;
  limits.cpuSeconds = timeLimit / 1000 + 1;
  // The page and its copy for the pipe, beside what the allocator's budget already bounds.
  limits.memoryBytes = 2 * outputLimit + (uint64_t{256} << 20);
  LBoundedChild child;
  if (!child.Start(limits, DecodeInChild, &job)) return 2;
  DecodedHeader header;
  int result = child.Read(&header, sizeof header, progress);
  if (result == 0) {
    header.message[sizeof header.message - 1] = 0;
    if (header.limitHit) outputLimitHit = true;
    if (header.result != 0 || header.bytes > outputLimit) {
      result = 2;
    } else if (!output->bytes.Allocate(header.bytes)) {
      result = 2;
    } else {
      result = child.Read(output->bytes.Get(), header.bytes, progress);
      if (result == 0) {
        output->size = header.bytes;
        consumed = inputLength;
      } else {
        output->Free();
      }
    }
  }
  // Killed at once when everything was read or the wait is given up; otherwise the child's
  // end says whether a limit stopped it.
  const LChildEnd end = child.Finish(result != 2);
  const bool late = result == 3 || (result == 2 && (end == LChildEnd::kLate || end == LChildEnd::kOverTime));
  if (result == 3) result = 2;
  if (late) {
    SetErrorText("The JBIG2 image takes too long to decode");
    SetDetailText("The JBIG2 image takes too long to decode");
  } else if (result == 2 && header.message[0]) {
    SetErrorText(header.message);
    SetDetailText(header.message);
  }
  return result;
}
