// Which formats may be opened (mode 2) or saved (mode 3), the walk over the allowed formats, and
// the open and save file-type lists built from them. A null filter allows everything.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "codecs/LImageCodec.h"

class LImageCodecFilter {
 public:
  virtual ~LImageCodecFilter() = default;
  // The default: nothing for invalid ids or SVG; opening follows the canRead flag, saving the
  // canWrite flag; every other mode is refused. Windows offering less derive and override.
  virtual bool IsFormatAllowed(LImageCodec id, int mode);
};

// The filter's answer, or true without a filter.
inline bool IsFormatAllowedBy(LImageCodecFilter* filter, LImageCodec id, int mode) {
  return filter ? filter->IsFormatAllowed(id, mode) : true;
}

// Walks the allowed ids upward; current is 55 at the end.
class LImageCodecIterator {
 public:
  // Placed on the first allowed id for modes 2 and 3, at the end for any other mode.
  LImageCodecIterator(LImageCodecFilter* filter, int mode);
  void Next();
  bool IsAtEnd() const { return current > kImageCodecCount - 1; }
  LImageCodec GetCurrent() const { return LImageCodec(current); }

  LImageCodecFilter* filter;
  int mode;
  int32_t current;
};

// One line of a file-type list: "<description> (<pattern>)" and its pattern "*.a;*.b".
struct FormatFilterEntry {
  FormatFilterEntry* next = nullptr;
  LImageCodec id;
  LStringLongTemplate<char> text;
  LStringLongTemplate<char> pattern;
};

// The list of every allowed format but CR3 (the Canon line carries ".cr3"), sorted by text as
// strcmp does. Any list held before is freed. True when it holds at least one entry.
bool BuildFormatFilterList(FormatFilterEntry*& list, int mode, LImageCodecFilter* filter);
// The allowed extensions of one id (-1: of every id), "*.a;*.b". False, with the pattern empty,
// only when the filter refuses the id.
bool BuildFormatPattern(LStringLongTemplate<char>& pattern, int32_t id, int mode,
                        LImageCodecFilter* filter);
// One pattern over every allowed extension.
inline bool BuildFormatFilterListAll(LStringLongTemplate<char>& pattern, int mode,
                                     LImageCodecFilter* filter) {
  return BuildFormatPattern(pattern, kImageCodecNone, mode, filter);
}
// The list as text, pattern pairs, each followed by one NUL byte; entries without a pattern are
// left out.
void BuildFilterPatternText(const FormatFilterEntry* list, LStringLongTemplate<char>& text);
void FreeFileTypeList(FormatFilterEntry*& list);
