#include "pdf/content/LPDFPageRenderer.h"

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/content/LPDFAnnotation.h"
#include "pdf/content/LPDFContentInterpreter.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFFormFields.h"
#include "pdf/content/LPDFPage.h"
#include "pdf/content/LPDFRasterDevice.h"
#include "pdf/core/LPDFValues.h"
#include "pdf/document/LPDFDocument.h"

namespace {

// The pixels of a page go back to a one-block slot when the page is freed, and the next page of
// about the same size takes them from there: a fresh page block costs its page faults, the
// kernel's clearing and the unmapping again for every page, a third of a text page's time.
// Blocks are mapped by themselves on a huge-page boundary, in transparent huge pages, so that
// a page faults in a few times instead of thousands (also where freed heap memory is kept,
// which hands out small pages).
constexpr uint64_t kKeptPageMost = 64ull << 20;

struct PageSlot {
  std::mutex lock;
  unsigned char* block = nullptr;
  uint64_t capacity = 0;  // the block's mapped length
};

void UnmapPageBlock(unsigned char* block, uint64_t capacity) {
  if (block) munmap(block, capacity);
}

PageSlot& Slot() {
  static PageSlot* slot = new PageSlot;  // never destroyed: pages may be freed late
  return *slot;
}

class RecycledPageStore : public LImageBufferStore {
 public:
  explicit RecycledPageStore(uint64_t size) : LImageBufferStore(KindHeap, true) {
    if (size == 0) return;
    unsigned char* old = nullptr;
    uint64_t oldCapacity = 0;
    {
      PageSlot& slot = Slot();
      std::lock_guard<std::mutex> guard(slot.lock);
      if (slot.block && slot.capacity >= size && slot.capacity / 4 * 3 <= size) {
        data = slot.block, capacity = slot.capacity;
      } else {
        old = slot.block, oldCapacity = slot.capacity;
      }
      slot.block = nullptr, slot.capacity = 0;
    }
    UnmapPageBlock(old, oldCapacity);
    // A page is written whole: its huge page comes in one call, before the caller's advice to
    // keep it out of forks splits its mapping below the huge page's size.
    if (!data && (data = MapPixelBlock(size, &capacity))) PopulatePages(data, capacity);
  }
  ~RecycledPageStore() override {
    if (!data) return;
    if (capacity <= kKeptPageMost) {
      PageSlot& slot = Slot();
      std::lock_guard<std::mutex> guard(slot.lock);
      if (!slot.block) {
        slot.block = data, slot.capacity = capacity;
        return;
      }
    }
    UnmapPageBlock(data, capacity);
  }
  bool CanReuse(int requestKind, uint64_t size) const override {
    return requestKind == KindHeap && capacity >= size && size >= capacity / 2;
  }

 private:
  uint64_t capacity = 0;
};

}  // namespace

bool CreatePagePixels(LImageBuffer& out, int width, int height) {
  const LImageFormat format(PixelFormatBGRA32, width, height);
  if (out.SetFormat(format)) return true;
  out.AttachStore(format, new (std::nothrow) RecycledPageStore(format.GetDataSize()));
  return out.HasPixelMemory();
}

namespace {

// out as a width x height BGRA page, white, or transparent (clear): then the page's blend modes
// mix with nothing where it has drawn nothing, and the page is laid on white when drawn.
bool CreateBlankPage(LImageBuffer& out, int width, int height, bool clear) {
  const uint32_t blank = clear ? 0 : 0xFFFFFFFFu;
  return CreatePagePixels(out, width, height) && out.Fill(&blank) == 0;
}

// Whether graphics states in the resources, or in those of the forms and patterns they name (a
// few levels down, a bounded number of dictionaries), blend in a mode other than Normal. A page
// drawn over nothing costs a pass and slower painting; only such pages need it.
bool NamesBlendModes(LPDFObject* resourcesValue, int depth, int* budget) {
  LPDFHolder<LPDFObject> keepResources;
  LPDFDictionary* resources = AsPDFDictionary(ResolvePDFValue(resourcesValue, keepResources));
  if (!resources || depth > 4) return false;
  for (const char* kind : {"ExtGState", "XObject", "Pattern"}) {
    LPDFHolder<LPDFObject> keepKind;
    LPDFDictionary* named = AsPDFDictionary(ResolvePDFValue(resources->GetNoRef(kind), keepKind));
    for (LPDFDictionaryEntry* e = named ? named->entries : nullptr; e; e = e->next) {
      if (--*budget < 0) return false;
      LPDFHolder<LPDFObject> keepEntry;
      LPDFObject* value = ResolvePDFValue(e->holder ? e->holder->value : nullptr, keepEntry);
      LPDFDictionary* dict = AsPDFDictionary(value);
      if (LPDFStream* stream = AsPDFStream(value)) dict = stream->dictionary;
      if (!dict) continue;
      if (kind[0] == 'E') {
        LPDFHolder<LPDFObject> keepMode;
        LPDFObject* mode = ResolvePDFValue(dict->GetNoRef("BM"), keepMode);
        if (LPDFArray* modes = AsPDFArray(mode)) mode = modes->GetAtNoRef(0);
        if (mode && !IsPDFName(mode, "Normal") && !IsPDFName(mode, "Compatible")) return true;
      } else if (NamesBlendModes(dict->GetNoRef("Resources"), depth + 1, budget)) {
        return true;
      }
    }
  }
  return false;
}

void DrawWidget(const LPDFAnnotation& widget, const LPDFFormFieldList& fields, LPDFPage& page,
                LPDFGraphicsDevice& device, const LPDFMatrix& pageMatrix) {
  if (widget.IsHidden()) return;
  LPDFDictionary* dict = widget.GetDictionary();
  LPDFStream* stream = GetWidgetAppearance(
      widget, dict ? fields.FindForObject(dict->objectNumber, dict->generation) : nullptr);
  if (!stream) return;
  double rect[4];  // left, top, right, bottom
  widget.GetRect(rect);
  LPDFDictionary* form = stream->dictionary;
  double box[4];
  if (form && form->GetNumberArray(box, 4, "BBox")) {
    double m[6] = {1, 0, 0, 1, 0, 0};
    form->GetNumberArray(m, 6, "Matrix");
    const LPDFMatrix formMatrix(m);
    // The box as the form's matrix places it, fitted into the annotation's rectangle.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const double xs[2] = {box[0], box[2]}, ys[2] = {box[1], box[3]};
    for (double x : xs)
      for (double y : ys) {
        double tx, ty;
        formMatrix.Apply(x, y, &tx, &ty);
        minX = std::fmin(minX, tx), maxX = std::fmax(maxX, tx);
        minY = std::fmin(minY, ty), maxY = std::fmax(maxY, ty);
      }
    const double left = std::fmin(rect[0], rect[2]), right = std::fmax(rect[0], rect[2]);
    const double bottom = std::fmin(rect[1], rect[3]), top = std::fmax(rect[1], rect[3]);
    if (maxX > minX && maxY > minY && right > left && top > bottom) {
      const double sx = (right - left) / (maxX - minX), sy = (top - bottom) / (maxY - minY);
      const LPDFMatrix fit(sx, 0, 0, sy, left - minX * sx, bottom - minY * sy);
      if (device.SaveState()) {
        device.GetState()->ctm = fit.Then(pageMatrix);
        device.MatrixChanged();
        LPDFContentInterpreter interpreter(&device);
        interpreter.SetResources(&page.GetResources());
        interpreter.DrawFormXObject(stream);
        device.RestoreState();
      }
    }
  }
  ReleaseRef(&stream);
}

}  // namespace

int DrawPageWidgets(LProgressHandler* progress, LPDFDocument& document, LPDFPage& page,
                    LPDFGraphicsDevice& device, const LPDFMatrix& pageMatrix) {
  if (page.GetAnnotations().size == 0) return 0;
  LPDFFormFieldList fields;
  fields.Load(document);
  fields.RegisterWidgets(page.GetAnnotations());
  for (LPDFAnnotation* widget : page.GetAnnotations()) {
    if (progress && progress->IsCancelled()) return 1;
    DrawWidget(*widget, fields, page, device, pageMatrix);
  }
  return 0;
}

int RenderPDFPage(LProgressHandler* progress, LPDFDocument& document, uint64_t number,
                  const LPDFRenderOptions& options, LImageBuffer& out, LPDFFontProvider* fonts,
                  bool* incomplete) {
  return RenderPDFPageWithLosses(progress, document, number, options, out, fonts, incomplete,
                                 nullptr);
}

int RenderPDFPageWithLosses(LProgressHandler* progress, LPDFDocument& document, uint64_t number,
                            const LPDFRenderOptions& options, LImageBuffer& out,
                            LPDFFontProvider* fonts, bool* incomplete, LPDFRenderLosses* losses) {
  if (incomplete) *incomplete = false;
  if (losses) *losses = LPDFRenderLosses();
  LDefaultProgressHandler quiet;
  if (!progress) progress = &quiet;
  // Without the caller's fonts (kept across the pages of a document) the page loads its own.
  std::unique_ptr<LPDFDocumentFonts> own;
  if (!fonts) {
    own.reset(new (std::nothrow) LPDFDocumentFonts(document.GetFile()));
    fonts = own.get();
  }

  LPDFPage page(&document, fonts);
  int result = page.Load(progress, number);
  if (result != 0) {
    if (result == 2 && document.errorText.IsEmpty())
      document.errorText.AssignCString("The PDF Document is corrupted");
    return result;
  }
  LPDFPageBoxes& boxes = page.GetBoxes();
  const double dpiY = options.dpiY > 0 ? options.dpiY : options.dpi;
  if (!(options.dpi > 0) || options.dpi > 10000 || dpiY > 10000) {
    document.errorText.AssignCString("Invalid resolution");
    return 2;
  }
  // A quarter turn puts the page's width across the picture's height.
  int q = (boxes.GetRotation() / 90) % 4;
  if (q < 0) q += 4;
  int width = 0, height = 0;
  if (!boxes.GetPixelSize(q % 2 == 1 ? dpiY : options.dpi, q % 2 == 1 ? options.dpi : dpiY, &width,
                          &height) ||
      width < 1 || height < 1 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > options.maxPixels) {
    document.errorText.AssignCString(kPDFPageTooLargeText);
    return 2;
  }
  const PDFRectangle crop = boxes.GetCropBox();
  double x = crop.left, y = crop.bottom, w = crop.right - crop.left, h = crop.top - crop.bottom;
  const double scaleX = boxes.GetScale(options.dpi), scaleY = boxes.GetScale(dpiY);
  double m[6];
  ComputePageMatrix(boxes.GetRotation(), true, &x, &y, &w, &h, scaleX, scaleY, m);
  // A rotated page swaps its pixel size.
  if (q % 2 == 1) std::swap(width, height);
  int budget = 4096;
  const bool clear = page.GetDictionary() &&
                     NamesBlendModes(page.GetDictionary()->GetNoRef("Resources"), 0, &budget);
  if (!CreateBlankPage(out, width, height, clear)) {
    document.errorText.AssignCString("Not enough memory");
    return 2;
  }
  LPDFRasterDevice device(out, fonts);
  if (!device.IsUsable()) {
    document.errorText.AssignCString("Not enough memory");
    return 2;
  }
  const LPDFMatrix pageMatrix(m);
  device.SetPageMatrix(pageMatrix);
  result = page.Interpret(progress, &device);
  if (options.drawWidgets && page.GetAnnotations().size > 0 && result == 0) {
    device.ResetToPage(pageMatrix);
    if (DrawPageWidgets(progress, document, page, device, pageMatrix) == 1) result = 1;
  }
  if (clear) device.LayOverWhite();
  if (incomplete) *incomplete = page.IsIncomplete();
  if (losses) {
    losses->images = page.GetLostImages();
    CopyStringBounded(losses->firstImage, sizeof losses->firstImage, page.GetLostImageName());
  }
  if (result == 2) {
    document.errorText.AssignCString(page.GetErrorText());
    return 2;
  }
  if (result == 1) return 1;
  return progress->IsCancelled() ? 1 : 0;
}
