/*
 * Builds the chooser's type list as pairs of NUL-ended texts and patterns, first an entry over
 * several formats, then the single formats. The filter and the function for the preferred pattern
 * are kept in file-wide pointers, which the caller owns and must keep alive.
 */
#include "app/settings/QVWatermarkFileFilter.h"

#include "codecs/LImageCodecFilter.h"

namespace {

LImageCodecFilter* watermarkFormats = nullptr;
void (*preferredWatermarkTypes)(std::string*) = nullptr;

// "All images" with "*.bmp;*.gif" is appended as 10 + 1 + 11 + 1 = 23 bytes.
void AppendEntry(std::string& out, const char* text, const char* pattern, size_t patternLength) {
  out += text;
  out.push_back('\0');
  out.append(pattern, patternLength);
  out.push_back('\0');
}

}  // namespace

void SetWatermarkChooserFormats(LImageCodecFilter* filter, void (*preferredTypes)(std::string*)) {
  watermarkFormats = filter;
  preferredWatermarkTypes = preferredTypes;
}

bool BuildWatermarkFileFilter(std::string& out) {
  LImageCodecFilter openable;
  LImageCodecFilter* filter = watermarkFormats ? watermarkFormats : &openable;
  FormatFilterEntry* list = nullptr;
  if (!BuildFormatFilterList(list, 2, filter)) {
    FreeFileTypeList(list);
    return false;
  }
  LStringLongTemplate<char> all;
  BuildFormatFilterListAll(all, 2, filter);
  // A pattern of 259 characters still goes in whole; at 260 the preferred one replaces it, and
  // without one the list starts with the single formats.
  if (all.Length() > 259) {
    std::string preferred;
    if (preferredWatermarkTypes) preferredWatermarkTypes(&preferred);
    if (!preferred.empty()) AppendEntry(out, "Preferred images", preferred.data(), preferred.size());
  } else if (all.Length() > 0) {
    AppendEntry(out, "All images", all.CStr(), size_t(all.Length()));
  }
  LStringLongTemplate<char> entries;
  BuildFilterPatternText(list, entries);
  out.append(entries.CStr(), size_t(entries.Length()));
  FreeFileTypeList(list);
  return !out.empty();
}
