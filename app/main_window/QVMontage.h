// Many listed images laid out on white pages for "Print Many Images on a Page", and every
// frame of the selected files loaded with their effects for the HTML5 output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/model/LImageBuffer.h"

class ConversionOptions;
class LProgressHandler;

// The longer side of a montage page never exceeds this.
constexpr int kMontagePageLimit = 8000;

struct QVMontageGrid {
  int columns = 0, rows = 0;  // rows of the whole montage
  int rowsPerPage = 0, pages = 0;
  int cellWidth = 0, cellHeight = 0;
  int gap = 0;  // scaled with the cells when the page was capped
  int pageWidth = 0, pageHeight = 0;
};

// The layout of n images whose sizes span [minW, maxW] x [minH, maxH]; pages of zero size when
// n is 0.
QVMontageGrid ComputeMontageGrid(int n, int minWidth, int maxWidth, int minHeight, int maxHeight,
                                 int gap);

// Decodes one listed file as the conversion would; 0 done, 1 cancelled, 2 failed.
using QVListedImageLoader =
    std::function<int(LProgressHandler& progress, const std::string& path, LImageBuffer& out)>;

// 0 done, 1 cancelled, 2 failed (nothing loaded, or an image operation failed). pages is
// replaced only on 0. Files that fail to load take no cell.
int BuildMontagePages(LProgressHandler& progress, const std::vector<std::string>& paths,
                      std::vector<LImageBuffer>& pages, int gap, const QVListedImageLoader& load);

// The images of the HTML5 output: one buffer per expected frame, counted beforehand.
struct QVHtml5ImageSet {
  explicit QVHtml5ImageSet(size_t count) : images(count) {}
  int32_t widest = 0, tallest = 0;
  std::vector<LImageBuffer> images;
  size_t filled = 0;  // buffers written, never more than images.size()
  // The files none of whose frames is on the page: the page must not pass them off as written.
  std::vector<std::string> unread;
};

// Every frame of the files, each with the file's effects, into the set in order. A file that
// does not open is skipped (named in unread); frames beyond the counted buffers (a file that
// grew since it was counted) are left out. 0 done, else the result of the failing effects run
// or a cancel (1).
int LoadSelectedImages(LProgressHandler& progress, const std::vector<std::string>& paths,
                       const ConversionOptions& options, QVHtml5ImageSet& set);

// The buffers the HTML5 output needs: every frame of the files that can hold several, one for
// each other file; a multi-frame file that does not open counts nothing.
size_t CountHtml5Frames(const std::vector<std::string>& paths);

// One HTML5 page of the images in a new dated folder under folder, the canvas width x height.
// 0 written (pageFolder names it), 1 cancelled, 2 failed.
int WriteHtml5Output(LProgressHandler& progress, QVHtml5ImageSet& set, const std::string& folder,
                     int width, int height, const ConversionOptions& options,
                     std::string* pageFolder);
