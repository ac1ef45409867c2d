// A window's controls declared as rows of a layout table, in the window's points: each control
// is a cell of its size whose creation call runs where the table puts it, and a frame (a group
// box) is a cell round the rows it holds. A row stands as tall as its tallest cell, so a field
// that the theme makes taller moves the rows under it down and grows its frame with it, without
// arithmetic in the window's code. The controls are made in the order they are declared (radio
// groups, the key-view order and the frames' stacking follow it).
//
// Placed in a box of a given size, the table gives the room beyond its own size to the cells
// declared to stretch (Stretch, Spring): across, the column that holds one is as wide as the box
// and each of its rows and frames spans it; down, a row takes the extra height when each of its
// cells stretches down. What does not stretch keeps its size, at the left and top of its room.
#pragma once

#include <functional>
#include <vector>

#include "gui/layout/LGUILayout.h"

class LControlTable {
 public:
  // Creates a control at its place (points).
  using Make = std::function<void(int x, int y, int width, int height)>;
  enum class Align { kTop, kCentre };

  LControlTable();
  ~LControlTable();
  LControlTable(const LControlTable&) = delete;
  LControlTable& operator=(const LControlTable&) = delete;

  // Opens a row under the last; cells join it from the left.
  LControlTable& Row();
  // Room between the rows of the column being declared.
  LControlTable& Space(int height);
  // An empty width in the open row.
  LControlTable& Gap(int width);
  // A control of that size in the open row, at the row's top or centred on its height.
  LControlTable& Control(int width, int height, Make make, Align align = Align::kCentre);
  // Keeps the open row at least that tall (a row sized for the model's controls).
  LControlTable& Strut(int height);
  // The last control or gap declared takes a share (its weight among the others') of the width
  // its row has beyond its size, and of the height beyond its own.
  LControlTable& Stretch(int across, int down = 0);
  // An empty width that takes the row's spare width: what follows keeps to the right.
  LControlTable& Spring();
  // The last control or gap gives up width, down to least, when the table is placed in a box
  // narrower than it; the last declared gives first.
  LControlTable& GiveWay(int least);
  // The last control is made that far off its cell: a bezel that overhangs its row, a label
  // that stands level with the text inside its neighbour.
  LControlTable& Shift(int dx, int dy, int dwidth = 0, int dheight = 0);
  // A control of that size centred over the last one and made after it: a note over a picture,
  // not a cell of its own.
  LControlTable& Over(int width, int height, Make make);
  // Whether the table fits a box that wide, what gives way at its least.
  bool Fits(int width);
  // A frame round the rows declared until EndFrame, with room inside at each side; make creates
  // the frame at its place (before what it holds).
  LControlTable& Frame(int left, int top, int right, int bottom, Make make);
  LControlTable& EndFrame();
  // A column as a cell of the open row: the rows declared until EndStack stand in it, beside the
  // row's other cells; EndStack goes on with the row.
  LControlTable& Stack();
  LControlTable& EndStack();

  // Makes every control, the table's top left corner at x, y, in a box of that size (0: the
  // table's own).
  void Place(int x, int y, int width = 0, int height = 0);
  // The table's size as placed (points).
  int Width() const { return root_->size.minWidth; }
  int Height() const { return root_->size.minHeight; }

 private:
  LGUILayoutTable* Column() const { return columns_.back(); }
  LGUILayoutTable* OpenRow();

  LGUILayoutTable* root_;
  std::vector<LGUILayoutTable*> columns_;      // the frames being declared, innermost last
  std::vector<LGUILayoutTable*> stackedRows_;  // the rows that hold the open stacks
  LGUILayoutTable* row_ = nullptr;
  LGUILayoutElement* last_ = nullptr;  // the last control or gap, which Stretch sizes
  bool spanned_ = false;
  void Span();
};
