// A window's controls declared as rows of a layout table, in the window's points: each control
// is a cell of its size whose creation call runs where the table puts it, and a frame (a group
// box) is a cell round the rows it holds. A row stands as tall as its tallest cell, so a field
// that the theme makes taller moves the rows under it down and grows its frame with it, without
// arithmetic in the window's code. The controls are made in the order they are declared (radio
// groups, the key-view order and the frames' stacking follow it).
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
  // A frame round the rows declared until EndFrame, with room inside at each side; make creates
  // the frame at its place (before what it holds).
  LControlTable& Frame(int left, int top, int right, int bottom, Make make);
  LControlTable& EndFrame();
  // A column as a cell of the open row: the rows declared until EndStack stand in it, beside the
  // row's other cells; EndStack goes on with the row.
  LControlTable& Stack();
  LControlTable& EndStack();

  // Makes every control, the table's top left corner at x, y.
  void Place(int x, int y);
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
};
