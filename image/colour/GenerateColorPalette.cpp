/*
 * Checks a palette request, works out how many colours may be used and runs one of two quantizers.
 * The tree path reads the image row by row, sums the fully transparent pixels, feeds the tree, and
 * writes the palette only after the last row. The box path reads the image itself and applies the
 * same transparency rule, so it gets the reduced count together with the original flag.
 */
#include "image/colour/GenerateColorPalette.h"

#include <algorithm>
#include <memory>
#include <new>

#include "base/threads/LProgressHandler.h"
#include "image/colour/ColorOctree.h"
#include "image/colour/ColorPalette.h"
#include "image/colour/MedianCutQuantizer.h"
#include "image/model/LImageBuffer.h"

namespace {

int GenerateWithTree(LProgressHandler* progress, const PaletteSourceRows& rows, uint64_t colours,
                     bool countTransparency, ColorPalette& palette) {
  ColorOctree tree(colours);
  TransparentColourSums transparent;
  const int width = rows.GetWidth(), height = rows.GetHeight();
  std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[width]);
  if (!words) return 2;
  for (int y = 0; y < height; ++y) {
    if (progress->IsCancelled()) return 1;
    progress->SetProgress(static_cast<double>(y) / height);
    rows.ReadRow(y, words.get());
    if (countTransparency) {
      for (int x = 0; x < width; ++x) {
        // A word up to 0x00FFFFFF has alpha 0. The pixel still goes into the tree with its row.
        if (words[x] <= 0x00FFFFFF) transparent.Add(words[x]);
      }
    }
    if (!tree.AddRow(words.get(), width)) return 2;
  }
  return tree.BuildPalette(palette, transparent) ? 0 : 2;
}

}  // namespace

int GenerateColorPalette(LProgressHandler* progress, const PaletteRequest& request) {
  // Stands in for a null progress, so the code below need not test the pointer.
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  progress->SetStatusText("Generating color palette", 0);
  if (!request.image || !request.image->IsValid() || !request.palette) {
    progress->ShowMessage("Invalid source image");
    return 2;
  }
  const PaletteSourceRows rows(*request.image);
  if (!rows.IsValid()) {
    progress->ShowMessage("Invalid source image");
    return 2;
  }
  // Room for the transparent entry, so the palette stays within the count asked for; formats
  // without alpha never have one.
  const bool countTransparency = !request.ignoreTransparency && rows.HasAlpha();
  // With transparency counted, 256 wanted entries leave 255 colours; the max keeps a request for 0
  // at 0 instead of wrapping round.
  const uint64_t colours =
      countTransparency ? std::max<uint64_t>(request.colourCount, 1) - 1 : request.colourCount;

  if (request.method == PaletteRequest::MethodBoxSplitting) {
    MedianCutQuantizer quantizer;
    quantizer.image = request.image;
    quantizer.maxColors = colours;
    quantizer.ignoreTransparency = request.ignoreTransparency;
    return quantizer.Generate(progress, *request.palette);
  }
  return GenerateWithTree(progress, rows, colours, countTransparency, *request.palette);
}
