// The alignment, wrapping and trimming request of every text operation.
#pragma once

struct LDrawTextFormat {
  enum : int { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };  // other values: natural
  enum : int { kAlignTop = 0, kAlignMiddle = 1, kAlignBottom = 2 };
  enum : int { kTrimNone = 0, kTrimCharacter = 1, kTrimWord = 2, kTrimEllipsis = 3 };

  int horizontalAlignment = kAlignLeft;
  int verticalAlignment = kAlignTop;
  int wordWrap = 0;  // non-zero: wrap at word boundaries; 0: one line per paragraph
  int trimming = kTrimNone;
  // Carried for callers; measuring and drawing do not read them.
  int reservedInt = 0;
  bool reservedFlag = true;
  float reservedFloat = 0;
};
