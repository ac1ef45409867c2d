// The order in which a file manager lists the names of a folder: letters without regard to case,
// and runs of digits by the number they spell, so that "photo2" comes before "photo10".
#pragma once

#include <string_view>

// Negative, 0 or positive as a comes before, with or after b. Names that differ only in case or
// in leading zeros fall back to their bytes, so that the order is total.
int CompareFileNames(std::string_view a, std::string_view b);

inline bool FileNameLess(std::string_view a, std::string_view b) {
  return CompareFileNames(a, b) < 0;
}
