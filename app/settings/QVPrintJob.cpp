/*
 * Turns a laid-out set of images into printed pages. RunPrintJob wraps the images and the layout
 * in a job, describes the paper in a setup and hands both to PrintWithPanel. PageCount and
 * PrintPages take their slots from the same SlotRects, so the page total and the drawing agree.
 * The job borrows the image array and the progress handler as raw pointers, so both must outlive
 * it.
 */
#include "app/settings/QVPrintJob.h"

#include <cmath>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

// Inches become points at 72 to the inch, truncated: a left of 0.25 gives 18. The first slot is
// added unconditionally, so the count is at least 1 and PageCount can divide by it.
int QVPrintJob::SlotRects(float rects[4][4]) const {
  const QVPrintLayout& l = layout_;
  const float x1 = l.left + l.imageWidth + l.gap, y1 = l.top + l.imageHeight + l.gap;
  int n = 0;
  auto add = [&](float x, float y) {
    rects[n][0] = std::trunc(x * 72), rects[n][1] = std::trunc(y * 72);
    rects[n][2] = std::trunc(l.imageWidth * 72), rects[n][3] = std::trunc(l.imageHeight * 72);
    ++n;
  };
  add(l.left, l.top);
  if (l.copiesPerPage == 4) {
    add(x1, l.top);
    add(l.left, y1);
    add(x1, y1);
  } else if (l.copiesPerPage == 2 && l.paperHeight > 0) {
    IsTwoAcross(l) ? add(x1, l.top) : add(l.left, y1);
  }
  return n;
}

int QVPrintJob::PageCount() const {
  if (count_ <= 1) return count_;
  float rects[4][4];
  const int slots = SlotRects(rects);
  // Rounds up: 5 images in 2 slots take (5 + 1) / 2 = 3 pages, the last one partly filled.
  return (count_ + slots - 1) / slots;
}

void QVPrintJob::PrintPages(LPrintPaintTarget* target) {
  LDefaultProgressHandler nobody;
  LProgressHandler* progress = progress_ ? progress_ : &nobody;
  progress->SetStatusText("Printing Image", 0);
  progress->SetProgress(0);
  float rects[4][4];
  const int slots = SlotRects(rects);
  const bool oneImage = count_ == 1;
  const int pages = PageCount();
  int next = 0;
  for (int page = 0; page < pages; ++page) {
    // Cancelling is honoured between pages only, so no page is ever left begun and not ended.
    if (progress->IsCancelled()) return;
    // The page's pictures flattened on white first: a picture that cannot be read stops the job
    // before its page is begun.
    LImageBuffer flat[4];
    int used = 0;
    for (int s = 0; s < slots && next < count_; ++s) {
      const LImageBuffer& image = images_[oneImage ? 0 : next];
      if (!image.IsValid() || !image.FlattenAlphaInto(flat[s], 0xFFFFFFFF)) return;
      ++used;
      if (!oneImage) ++next;
    }
    // A single image is read from index 0 for every slot, so next moves only here.
    if (oneImage) next = count_;
    if (!target->BeginPage()) return;
    for (int s = 0; s < used; ++s) {
      target->GetContext()->DrawImageBuffer(&flat[s], rects[s][0], rects[s][1], rects[s][2],
                                            rects[s][3], 1.0f);
    }
    target->EndPage();
    progress->SetProgress(double(page + 1) / pages);
  }
}

LPrintSetup MakePrintSetup(const QVPrintLayout& l) {
  LPrintSetup setup;
  float w = l.paperWidth * 25.4f, h = l.paperHeight * 25.4f;
  // An 11 x 8.5 landscape record is sent as 215.9 x 279.4 mm.
  if (l.orientation == 1) std::swap(w, h);  // portrait order with the orientation beside it
  setup.paperWidthMm = setup.imageableWidthMm = w;
  setup.paperHeightMm = setup.imageableHeightMm = h;
  setup.paperKnown = setup.imageableKnown = true;
  setup.orientation = l.orientation;
  setup.paperId = 44;
  setup.copies = 1;
  setup.firstPage = 1;
  setup.lastPage = 65535;
  return setup;
}

bool RunPrintJob(AKWindow* parent, const LImageBuffer* images, int count, const QVPrintLayout& layout,
                 LProgressHandler* progress, const std::string& exportPath) {
  if (!images || count <= 0) return false;
  QVPrintJob job(images, count, layout, progress);
  LPrintSetup setup = MakePrintSetup(layout);
  return PrintWithPanel(nullptr, &setup, &job, parent, exportPath);
}
