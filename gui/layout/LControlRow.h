// A row of controls placed from both of its ends: controls of fixed width go in from the left
// and from the right, each after its gap, and what lies between them takes the room left over.
// Pure arithmetic in device pixels (widths and gaps measured at the window's scale), so that a
// window computes each control's place in one function, used when it is built and on every
// resize alike.
#pragma once

#include <algorithm>

class LControlRow {
 public:
  LControlRow(int left, int right) : left_(left), right_(right) {}

  // The x of a control of that width, gap after what is already at the left.
  int FromLeft(int width, int gap) {
    const int x = left_ + gap;
    left_ = x + width;
    return x;
  }
  // The x of a control of that width, gap before what is already at the right.
  int FromRight(int width, int gap) {
    right_ -= gap + width;
    return right_;
  }
  // The width between the two sides with a gap kept at each; never negative.
  int Room(int gap) const { return std::max(0, right_ - left_ - 2 * gap); }
  int Left() const { return left_; }
  int Right() const { return right_; }

 private:
  int left_, right_;
};
