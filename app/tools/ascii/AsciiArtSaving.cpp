/*
 * Turns a list of pictures into ASCII-art files, one per picture. SaveAsciiArtFiles builds the
 * generator's tables once, then loads, converts, names and writes each picture in turn. A picture
 * that fails is counted and passed over, while cancelling ends the loop. The RTF form is made from
 * the same art just before writing.
 */
#include "app/tools/ascii/AsciiArtSaving.h"

#include <unistd.h>

#include "app/tools/rtf/LRtfDocument.h"
#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "conversion/job/OutputNaming.h"
#include "effects/EffectsLoading.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"

namespace {

// The bytes into a temporary file beside path, moved over it when complete.
bool WriteIntoPlace(const std::string& path, const std::string& bytes) {
  // The temporary file goes into the target's own folder, so a broken write never touches an
  // existing file at path.
  const std::string folder = GetPathFolder(path);
  std::string temp;
  const int fd = CreateTemporaryFileIn(folder.empty() ? "." : folder.c_str(),
                                       GetPathExtension(GetPathFileName(path)).c_str(), temp);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from done; an error or a zero
  // result leaves done short, which counts as incomplete.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // The bytes are flushed to disk before the move, so the old file is not given up for data that
  // is not yet stored.
  const bool complete = done == bytes.size() && fsync(fd) == 0;
  close(fd);
  if (!complete || !MoveFileOntoTarget(temp.c_str(), path.c_str())) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

const char* AsciiArtFontName(int choice) {
  switch (choice) {
    case 1: return "Lucida Console";
    case 2: return "Consolas";
    default: return "Courier New";
  }
}

std::string AsciiArtToRtf(const std::string& art, const char* family, int halfPoints) {
  LRtfDocument document;
  document.SetText(art);
  // The font must be added first, because the attribute refers to it by the index AddFont returns.
  // Sizes are half-points: 5 means 2.5 points.
  const size_t font = document.AddFont(family);
  document.AddAttribute(kRtfFont, 0, int32_t(font));
  document.AddAttribute(kRtfFontSize, 0, halfPoints);
  std::string rtf;
  WriteRtfDocument(document, rtf);
  return rtf;
}

QVAsciiSaveResult SaveAsciiArtFiles(LProgressHandler& progress,
                                    const std::vector<std::string>& sources,
                                    const std::string& folder, QVAsciiSaveFormat format,
                                    const QVASCIIImageOptions& options,
                                    const ConversionOptions& conversion) {
  QVAsciiSaveResult result;
  if (sources.empty()) return result;
  QVASCIIImageGenerator generator;
  generator.SetOptions(options);
  const int built = generator.BuildTables(progress);
  if (built != 0) {
    // Without tables no picture can be converted, so every source counts as failed, also after a
    // cancel.
    result.cancelled = built == 1 && progress.IsCancelled();
    result.failed = int(sources.size());
    return result;
  }
  const char* extension = format == QVAsciiSaveFormat::kRtf ? ".rtf" : ".txt";
  for (size_t i = 0; i < sources.size(); ++i) {
    if (progress.IsCancelled()) {
      result.cancelled = true;
      break;
    }
    progress.SetProgress(double(i) / double(sources.size()));
    LImageBuffer image;
    {
      // Loading gets the first half of a picture's share: with 4 sources, the second starts at
      // 0.25 and its loading spans 0.125. The block ends the range before the conversion uses
      // progress directly.
      LProgressRange range(&progress, double(i) / double(sources.size()),
                           0.5 / double(sources.size()));
      // A picture without effects to apply loads with a result of its own: the pixels decide.
      LoadImageWithEffects(range, sources[i].c_str(), image, conversion, true);
      if (!image.IsValid() || image.GetWidth() < 1 || image.GetHeight() < 1) {
        ++result.failed;
        continue;
      }
    }
    std::string art;
    if (generator.Convert(progress, image, art) != 0) {
      ++result.failed;
      continue;
    }
    std::string path = JoinPath(folder, GetPathFileTitle(GetPathFileName(sources[i])), extension);
    QVOutputReservation reservation;
    const int32_t named = ResolveOutputFileName(path, conversion, nullptr, &reservation);
    // 13 means the overwrite rules skip this picture and 9 that no name could be had; other
    // results go on to the write.
    if (named == 13) {
      ++result.skipped;
      continue;
    }
    if (named == 9) {
      ++result.failed;
      continue;
    }
    const std::string bytes = format == QVAsciiSaveFormat::kRtf
                                  ? AsciiArtToRtf(art, options.fontName.c_str())
                                  : art;
    if (!WriteIntoPlace(path, bytes)) {
      // Gives the reserved name back, since no file was written under it.
      ReleaseOutputName(path, reservation, nullptr);
      ++result.failed;
      continue;
    }
    ++result.written;
    if (result.lastSavedPath.empty()) result.lastSavedPath = path;
  }
  progress.SetProgress(1.0);
  return result;
}
