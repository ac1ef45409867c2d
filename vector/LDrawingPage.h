// A drawing page (its size, view box, unit and page transform, and its items in painting
// order) and a drawing document, the pages of one vector source.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "vector/LDrawingItem.h"
#include "vector/LDrawingList.h"

class LDrawingPage {
 public:
  LDrawingPage();
  ~LDrawingPage();
  LDrawingPage(const LDrawingPage&) = delete;
  LDrawingPage& operator=(const LDrawingPage&) = delete;

  // Takes the item and paints it after every item already on the page.
  void AppendItem(LDrawingItem* item) { items.Append(item); }

  // Source units: PDF points times the page's user unit (after rotation), SVG user units.
  float width = 0;
  float height = 0;
  // The source's view box; zeros when it has none (a zero width or height stands for the page
  // size).
  float viewBoxX = 0;
  float viewBoxY = 0;
  float viewBoxWidth = 0;
  float viewBoxHeight = 0;
  // Millimetres per source unit (PDF 25.4 / 72, SVG 25.4 / 96).
  float mmPerUnitX = 1.0f;
  float mmPerUnitY = 1.0f;
  float pageTransform[16];  // applied after every item's own transform; identity
  int bitDepth = 0;         // 32 asks the raster renderer to keep transparency
  // The source's content asked more work than a page is given and was drawn only in part.
  bool incomplete = false;
  LDrawingList<LDrawingItem> items;
};

class LDrawingDocument {
 public:
  LDrawingDocument() = default;
  ~LDrawingDocument() { ReleasePages(); }
  LDrawingDocument(const LDrawingDocument&) = delete;
  LDrawingDocument& operator=(const LDrawingDocument&) = delete;

  // Deletes every page and frees the array.
  void ReleasePages();
  // Releases the pages and makes room for capacity pages, all slots empty and none in use.
  // False (no room) when memory ran out.
  bool ResetPages(uint64_t capacity);
  // Takes the page (null empties the slot) into a slot below the capacity, deleting the page it
  // held, and counts the slots up to it as in use. Out of range, the page is deleted and the
  // result is false.
  bool SetPage(uint64_t index, LDrawingPage* page);
  // Takes the page into the next slot, growing the array when full. When it cannot grow the
  // page is deleted and the result is false.
  bool AppendPage(LDrawingPage* page);
  // The page of a slot in use; null for an empty slot or an index past the count. Slots may
  // stay empty while a load is in progress.
  LDrawingPage* GetPage(uint64_t index) const {
    return index < pageCount_ ? pages_[index] : nullptr;
  }
  // Gives up the page of a slot in use, leaving the slot empty.
  LDrawingPage* TakePage(uint64_t index);
  uint64_t GetPageCount() const { return pageCount_; }
  uint64_t GetCapacity() const { return capacity_; }

 private:
  LArray<LDrawingPage*> pages_;
  uint64_t pageCount_ = 0;
  uint64_t capacity_ = 0;
};
