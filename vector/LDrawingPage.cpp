/*
 * Keeps a document's pages in one owned array of slots, with null marking an empty slot.
 * AppendPage grows the array and then stores through SetPage, so deleting a replaced page and
 * raising the count happen there alone.
 */
#include "vector/LDrawingPage.h"

#include <algorithm>

#include "vector/LDrawingMatrix.h"

LDrawingPage::LDrawingPage() { SetDrawingMatrixIdentity(pageTransform); }

LDrawingPage::~LDrawingPage() = default;

void LDrawingDocument::ReleasePages() {
  // Runs to the capacity rather than the count; delete ignores the empty slots.
  for (uint64_t i = 0; i < capacity_; ++i) delete pages_[i];
  pages_.Free();
  pageCount_ = 0;
  capacity_ = 0;
}

bool LDrawingDocument::ResetPages(uint64_t capacity) {
  ReleasePages();
  if (capacity == 0) return true;
  LDrawingPage** slots = pages_.Allocate(capacity);
  if (!slots) return false;
  std::fill_n(slots, capacity, nullptr);
  capacity_ = capacity;
  return true;
}

bool LDrawingDocument::SetPage(uint64_t index, LDrawingPage* page) {
  if (index >= capacity_) {
    delete page;
    return false;
  }
  // Storing the page a slot already holds must not delete it.
  if (pages_[index] != page) delete pages_[index];
  pages_[index] = page;
  pageCount_ = std::max(pageCount_, index + 1);
  return true;
}

bool LDrawingDocument::AppendPage(LDrawingPage* page) {
  if (pageCount_ == capacity_) {
    const uint64_t grown = capacity_ ? capacity_ * 2 : 4;
    LDrawingPage** slots = NewArrayChecked<LDrawingPage*>(grown);
    if (!slots) {
      delete page;
      return false;
    }
    std::copy_n(pages_.Get(), capacity_, slots);
    std::fill_n(slots + capacity_, grown - capacity_, nullptr);
    pages_.Attach(slots);
    // Must precede SetPage, whose range check would otherwise delete the page: 4 full slots become
    // 8, and index 4 fits.
    capacity_ = grown;
  }
  return SetPage(pageCount_, page);
}

LDrawingPage* LDrawingDocument::TakePage(uint64_t index) {
  if (index >= pageCount_) return nullptr;
  LDrawingPage* page = pages_[index];
  pages_[index] = nullptr;
  return page;
}
