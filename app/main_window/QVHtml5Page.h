// The HTML5 output: one page that shows every selected picture, written in place of a batch when
// the output format is HTML5.
#pragma once

#include <string>

struct QVMainParts;

class QVHtml5Page final {
 public:
  // The page of every selected picture (all, when none is) in the folder, or in the last
  // picture's own with "same as source"; false when nothing was written.
  static bool Write(QVMainParts& parts, const std::string& folderText);
};
