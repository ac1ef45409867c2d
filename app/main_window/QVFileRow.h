// A row of the main window's file list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// How a listed row reads until a conversion reaches it, before the output format's name.
inline constexpr char kReadyStatusPrefix[] = "Ready for conversion to ";
inline bool IsReadyStatus(const std::string& status) { return status.rfind(kReadyStatusPrefix, 0) == 0; }

// One listed file's row state; its path is the file list's path at the same index. Rows are shown in
// this order; cells left empty are filled from the path when the row is first shown.
struct QVFileRow {
  QVFileRow() = default;
  QVFileRow(std::string status, int32_t image, bool selected)
      : status(std::move(status)), image(image), selected(selected) {}
  QVFileRow(std::string status, int32_t image, int32_t statusCode, bool selected)
      : status(std::move(status)), image(image), statusCode(statusCode), selected(selected) {}

  std::string status;  // the "Status" cell
  int32_t image = 0;   // 0 none, 1 in progress, 2 finished, 3 not converted
  int32_t statusCode = -1;  // the last conversion status shown (FileStatus), -1 none yet
  bool selected = false;
  std::string format;  // the "Format" cell
  std::string size;    // the "Size" cell
  std::string detail;  // more than the status says (why an original was kept), for the row's tip
};
