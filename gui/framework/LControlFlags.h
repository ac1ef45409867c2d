// Creation flags of the framework's controls, in the layout application code fills them in.
#pragma once

#include <cstdint>

#include "graphics/LGuiColor.h"

struct LButtonFlags {
  int32_t imageMode = 0;  // 1 or 2: the button shows an image
  uint8_t unused1[2] = {};
  bool toggle = false;
  uint8_t unused2 = 0;
  int32_t unused3 = 0;
  int32_t textPosition = 1;  // 0 left-aligned, 1 default, 2 below the image
};

struct LTrackBarFlags {
  bool valueToolTip = false;  // shows the value while dragging
};

struct LStaticTextFlags {
  int32_t ellipsis = 0;           // 0 none, 1 middle, 2 end
  int32_t horizontalAlign = -1;   // 0 left, 1 centre, 2 right
  int32_t verticalAlign = 0;
  int32_t unused = 0;
};

struct LTextInputFlags {
  bool unused1 = false;
  bool password = false;
  bool unused2 = false, unused3 = false;
  bool numbersOnly = false;
  bool readOnly = false;
  bool unused4[6] = {};
  int32_t horizontalAlign = -1;  // 0 left, 1 centre, 2 right
};

struct LEditFlags {
  bool autoSize = false, lowerCase = false, upperCase = false, digitsOnly = false,
       readOnly = false, border = false, hScroller = false, vScroller = false,
       singleLine = false, richText = false, linkDetection = false, unused = false;
  int32_t alignment = -1;  // 0 left, 1 centre, 2 right
};

struct LListFlags {
  bool sortable = false;
  bool unused1 = true;
  bool unused2 = false;
  bool editable = false;
  bool singleSelection = false;
  bool keepSelection = false;
  bool noHorizontalScroller = false;
};

// One column of a list's description; a record with a null title ends the description.
struct LVColDynamicGlobal {
  const char* pszTitle = nullptr;
  int nWidth = 0;          // the minimum width in average characters
  uint64_t nAlign = 0;     // 0 left, 1 right, 2 centre
  bool bAutoSize = false;  // the column shares the free width of the list
};
