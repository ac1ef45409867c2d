// The rows of the combine dialog's image list, made without any window: for each source its
// name, format, folder and page count, read on the list-filling task's thread; and the row
// moves of the list's reordering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ConversionOptions;
class LProgressHandler;

struct QVCombineImageRow {
  std::string path;
  std::string name;    // the file name without its extension
  std::string format;  // the format's display name ("HEIC" for HEIF files named .heic)
  std::string folder;  // "/" when the path has none
  uint64_t pages = 0;  // 0: the reader refused the file, which the run then leaves out
};

// The row of one file, inserted at position row of rows (appended when beyond the end): the
// format from the extension, or from the contents when the extension names none; the page count
// from the file for formats that hold several (0 when the reader refuses the file). 0 done, 1
// cancelled, 2 failed (a missing, unidentifiable or irregular file).
int AddImageFileToList(LProgressHandler& progress, const std::string& path, uint64_t row,
                       const char* password, std::vector<QVCombineImageRow>& rows);

// The rows of every file in order, each read with the password of its effect settings; rows is
// replaced. The first failure or cancellation ends the work with its result.
int AddImageFilesToList(LProgressHandler& progress, const std::vector<std::string>& files,
                        const ConversionOptions& options, std::vector<QVCombineImageRow>& rows);

// How far the selected row moves when dropped on dropRow (clamped to 0..count): one less than
// the distance when the drop lies below it, as the row itself leaves its place.
int GetListDropOffset(int count, int dropRow, int selectedRow);

// Moves the row at index by offset; false (nothing moved) when either end lies outside.
bool MoveImageRow(std::vector<QVCombineImageRow>& rows, int index, int offset);

// The size shown beside the previewed file: megabytes ((bytes >> 10) / 1024) with two decimals,
// "0.01" below that, "-" for an empty or unknown size.
std::string FormatCombineFileSize(uint64_t bytes);

// The bytes of every listed file that exists: what the document will need at most, for the
// free-space check of the chosen folder.
uint64_t SumExistingFileSizes(const std::vector<std::string>& files);

// "Move up" and "Move down": with one row selected, up unless it is the first and down unless
// it is the last; with none or several, neither.
void GetMoveButtonStates(int selectedCount, int selectedRow, int rowCount, bool* up, bool* down);
