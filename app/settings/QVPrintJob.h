// The print job: the laid-out images drawn page by page into the desktop's print operation.
// One image prints its copies on each page; several images fill the page's slots in turn.
#pragma once

#include <string>

#include "app/settings/QVPrintLayout.h"
#include "gui/windows/LPrinting.h"

class AKWindow;
class LImageBuffer;
class LProgressHandler;

class QVPrintJob : public LPrintJobCallbacks {
 public:
  QVPrintJob(const LImageBuffer* images, int count, const QVPrintLayout& layout,
             LProgressHandler* progress)
      : images_(images), count_(count), layout_(layout), progress_(progress) {}

  void PrintPages(LPrintPaintTarget* target) override;
  bool PreparePrint(void*, LPrintSetup*) override { return true; }

  // Pages the images take: one image on every page, or the slots of each page filled in turn.
  int PageCount() const;

 private:
  // The slot rectangles of one page in points, from the paper's top-left corner.
  int SlotRects(float rects[4][4]) const;

  const LImageBuffer* images_;
  int count_;
  QVPrintLayout layout_;
  LProgressHandler* progress_;
};

// The print request of a layout: the paper in millimetres (portrait order) and its orientation.
LPrintSetup MakePrintSetup(const QVPrintLayout& layout);
// Runs the print panel (or, with exportPath, writes a PDF file without one); false when the user
// cancelled the panel or printing failed.
bool RunPrintJob(AKWindow* parent, const LImageBuffer* images, int count, const QVPrintLayout& layout,
                 LProgressHandler* progress, const std::string& exportPath = {});
