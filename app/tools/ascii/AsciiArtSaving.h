// Saving the ASCII art of pictures as text or RTF files in a chosen folder, named after each
// picture, under the conversion's overwrite rules; and the RTF form of a piece of art.
#pragma once

#include <string>
#include <vector>

#include "app/tools/ascii/QVASCIIImageGenerator.h"

class ConversionOptions;
class LProgressHandler;

enum class QVAsciiSaveFormat { kText, kRtf };

// The monospaced family of the tool's font choice: 0 "Courier New", 1 "Lucida Console",
// 2 "Consolas"; any other value "Courier New".
const char* AsciiArtFontName(int choice);

// The art in the family at a font size in half-points (the saved files take 5, the clipboard
// copy 3), as RTF.
std::string AsciiArtToRtf(const std::string& art, const char* family, int halfPoints = 5);

struct QVAsciiSaveResult {
  int written = 0;
  int skipped = 0;  // the overwrite rules said skip
  int failed = 0;   // not loaded, no art, or not written
  bool cancelled = false;
  std::string lastSavedPath;  // the first file written; empty when none was
  // The notice for the tool: "Save Successful" only when a file was written.
  const char* Notice() const { return written > 0 ? "Save Successful" : "Save failed"; }
};

// Each source loaded with its effects, turned into art with options (the glyph tables are built
// once) and written to folder/<title>.txt or .rtf through a temporary file moved into place.
QVAsciiSaveResult SaveAsciiArtFiles(LProgressHandler& progress,
                                    const std::vector<std::string>& sources,
                                    const std::string& folder, QVAsciiSaveFormat format,
                                    const QVASCIIImageOptions& options,
                                    const ConversionOptions& conversion);
