#include "gui/layout/LControlTable.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Rows and frames keep to the left and top of their room: a narrower row does not centre.
template <class T>
T* Flush(T* cell) {
  cell->size.hAlign = 0;
  cell->size.vAlign = 0;
  return cell;
}

// An empty cell; the weights let a row or column that stretches take it along: a room under
// rows spans its column, a frame's side stands as tall as what it frames.
LGUILayoutElement* Fixed(int width, int height, int across = 0, int down = 0) {
  auto* spacer = new LGUILayoutSpacerCell();
  spacer->size.minWidth = width;
  spacer->size.minHeight = height;
  spacer->size.hWeight = across;
  spacer->size.vWeight = down;
  return spacer;
}

class MakeCell : public LGUILayoutElement {
 public:
  MakeCell(int width, int height, LControlTable::Make make, int vAlign) : make_(std::move(make)) {
    size.minWidth = width;
    size.minHeight = height;
    size.vAlign = vAlign;
  }
  void Place(LWindow*, int x, int y, int width, int height) override {
    x += shift[0];
    y += shift[1];
    width += shift[2];
    height += shift[3];
    make_(x, y, width, height);
    for (const Over& o : over)
      o.make(x + (width - o.width) / 2, y + (height - o.height) / 2, o.width, o.height);
  }
  LGUILayoutElement* Clone() const override {
    auto* copy = new MakeCell(*this);
    copy->next = nullptr;
    return copy;
  }

  int shift[4] = {};
  struct Over {
    int width, height;
    LControlTable::Make make;
  };
  std::vector<Over> over;

 private:
  LControlTable::Make make_;
};

// A table of three rows and columns round its middle cell, the column it frames; the frame is
// made before the controls inside it.
class FrameCell : public LGUILayoutTable {
 public:
  FrameCell(int left, int top, int right, int bottom, LControlTable::Make make)
      : LGUILayoutTable(nullptr), make_(std::move(make)) {
    Flush(this);
    NewRow();
    AddCell(Fixed(0, top, 1, 0));
    NewRow();
    AddCell(Fixed(left, 0, 0, 1));
    inner = Flush(new LGUILayoutVerticalBox<LWindow>(nullptr));
    AddCell(inner);
    AddCell(Fixed(right, 0, 0, 1));
    NewRow();
    AddCell(Fixed(0, bottom, 1, 0));
    EndRow();
  }
  void Layout(LWindow* owner, int x, int y, int width, int height) override {
    make_(x, y, width, height);
    LGUILayoutTable::Layout(owner, x, y, width, height);
  }
  // A copy's inner column is its own copy's, not found again here: copies are not declared into.
  LGUILayoutElement* Clone() const override { return new FrameCell(*this); }

  LGUILayoutTable* inner = nullptr;

 private:
  LControlTable::Make make_;
};

// The engine stretches a column only when each of its cells stretches: in a column that holds a
// stretching cell, every row that holds none is given an empty cell that takes its spare width,
// and every frame is spread so. Answers whether the column stretches.
bool SpanRows(LGUILayoutTable* column, bool spread) {
  auto stretches = [](LGUILayoutElement* cell) {
    if (auto* frame = dynamic_cast<FrameCell*>(cell)) return SpanRows(frame->inner, false);
    if (auto* stack = dynamic_cast<LGUILayoutVerticalBox<LWindow>*>(cell)) return SpanRows(stack, false);
    return cell->size.hWeight > 0;
  };
  std::vector<LGUILayoutTable*> rows;
  std::vector<FrameCell*> frames;
  bool any = spread;
  column->ForEachCell([&](LGUILayoutElement* cell) {
    if (auto* frame = dynamic_cast<FrameCell*>(cell)) {
      if (!stretches(frame)) frames.push_back(frame);
      else any = true;
    } else if (auto* row = dynamic_cast<LGUILayoutHorizontalBox<LWindow>*>(cell)) {
      bool stretching = false;
      row->ForEachCell([&](LGUILayoutElement* c) { stretching = stretches(c) || stretching; });
      if (!stretching) rows.push_back(row);
      else any = true;
    }
  });
  if (!any) return false;
  for (LGUILayoutTable* row : rows) row->AddCell(Fixed(0, 0, 1, 1));
  for (FrameCell* frame : frames) SpanRows(frame->inner, true);
  return true;
}

}  // namespace

LControlTable::LControlTable() : root_(Flush(new LGUILayoutVerticalBox<LWindow>(nullptr))) {
  columns_.push_back(root_);
}

LControlTable::~LControlTable() { delete root_; }

LControlTable& LControlTable::Row() {
  row_ = Flush(Column()->AddHorizontalBox(nullptr));
  return *this;
}

LGUILayoutTable* LControlTable::OpenRow() {
  if (!row_) Row();
  return row_;
}

LControlTable& LControlTable::Space(int height) {
  row_ = nullptr;
  Column()->AddCell(Fixed(0, height, 1, 0));
  return *this;
}

LControlTable& LControlTable::Gap(int width) {
  last_ = OpenRow()->AddCell(Fixed(width, 0));
  return *this;
}

LControlTable& LControlTable::Spring() { return Gap(0).Stretch(1, 1); }

LControlTable& LControlTable::Stretch(int across, int down) {
  if (last_) {
    last_->size.hWeight = across;
    last_->size.vWeight = down;
  }
  return *this;
}

LControlTable& LControlTable::GiveWay(int least) {
  if (last_) last_->size.giveWidth = std::max(0, last_->size.minWidth - least);
  return *this;
}

LControlTable& LControlTable::Shift(int dx, int dy, int dwidth, int dheight) {
  if (auto* cell = dynamic_cast<MakeCell*>(last_)) {
    cell->shift[0] = dx;
    cell->shift[1] = dy;
    cell->shift[2] = dwidth;
    cell->shift[3] = dheight;
  }
  return *this;
}

LControlTable& LControlTable::Over(int width, int height, Make make) {
  if (auto* cell = dynamic_cast<MakeCell*>(last_))
    cell->over.push_back({width, height, std::move(make)});
  return *this;
}

void LControlTable::Span() {
  if (spanned_) return;
  SpanRows(root_, false);
  spanned_ = true;
}

bool LControlTable::Fits(int width) {
  Span();
  root_->ComputeGrid(2.0);
  return root_->size.minWidth - root_->size.giveWidth <= width;
}

LControlTable& LControlTable::Strut(int height) {
  OpenRow()->AddCell(Fixed(0, height));
  return *this;
}

LControlTable& LControlTable::Control(int width, int height, Make make, Align align) {
  last_ = OpenRow()->AddCell(new MakeCell(width, height, std::move(make), align == Align::kCentre ? 1 : 0));
  return *this;
}

LControlTable& LControlTable::Frame(int left, int top, int right, int bottom, Make make) {
  row_ = nullptr;
  auto* frame = new FrameCell(left, top, right, bottom, std::move(make));
  Column()->AddCell(frame);
  columns_.push_back(frame->inner);
  return *this;
}

LControlTable& LControlTable::EndFrame() {
  if (columns_.size() > 1) columns_.pop_back();
  row_ = nullptr;
  return *this;
}

LControlTable& LControlTable::Stack() {
  auto* column = Flush(new LGUILayoutVerticalBox<LWindow>(nullptr));
  stackedRows_.push_back(OpenRow());
  row_->AddCell(column);
  columns_.push_back(column);
  row_ = nullptr;
  return *this;
}

LControlTable& LControlTable::EndStack() {
  if (stackedRows_.empty()) return *this;
  columns_.pop_back();
  row_ = stackedRows_.back();
  stackedRows_.pop_back();
  return *this;
}

void LControlTable::Place(int x, int y, int width, int height) {
  Span();
  root_->Layout(nullptr, x, y, width, height);
}
