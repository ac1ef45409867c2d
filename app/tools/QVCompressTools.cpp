/*
 * Rewrites lists of PDF or SVG files into smaller ones and picks the names and folders their
 * output takes. Both loops take the sources in order, settle a target name, have one file written
 * and record it with NoteOutput. The first failure, refusal or cancellation ends a loop, and the
 * outcome still lists what was finished before it. A PDF is written under a free name and moved
 * over an existing file only once it is complete.
 */
#include "app/tools/QVCompressTools.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "pdf/write/LPDFWriter.h"
#include "vector/writers/LSvgReducer.h"

namespace {

// Moves from over to; across file systems by copying. The source is gone afterwards either way
// only when the target holds its bytes.
bool MoveReplacing(const std::string& from, const std::string& to) {
  // rename replaces the target in one step but only within one file system. EXDEV alone is
  // answered with a copy; after any other error, or a failed copy, from stays where it was.
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV || !CopyFileReplacing(from.c_str(), to.c_str())) return false;
  unlink(from.c_str());
  return true;
}

// Keeps count equal to written.size(), while outputFolders takes each folder once. Files in /a, /b
// and /a again give a count of 3 and the folders /a and /b.
void NoteOutput(QVCompressOutcome& o, const std::string& path) {
  o.lastOutputFile = path;
  o.written.push_back(path);
  const std::string folder = GetPathFolder(path);
  if (std::find(o.outputFolders.begin(), o.outputFolders.end(), folder) == o.outputFolders.end())
    o.outputFolders.push_back(folder);
  ++o.count;
}

}  // namespace

bool OutputFormatSupportsCompression(int32_t formatId) {
  const LImageCodec codec(formatId);
  // PNG's window sets lossless filters only: nothing to compress and preview.
  const LFormatSettingsWindow window = codec.GetSettingsWindow();
  return codec.CanWrite() && window != LFormatSettingsWindow::kNone &&
         window != LFormatSettingsWindow::kPng;
}

bool CompressAcceptsOutput(int32_t formatId, bool convertAfter, bool svgAlways) {
  // GIF and SVG are decided by their options window alone; other formats depend on their settings
  // window.
  switch (LImageCodec(formatId).GetOptionsWindow()) {
    case LFormatOptionsWindow::kGifFrames:
      return !convertAfter;
    case LFormatOptionsWindow::kSvg:
      return !convertAfter || svgAlways;
    case LFormatOptionsWindow::kNone:
      break;
  }
  return OutputFormatSupportsCompression(formatId);
}

int CompressFollowUp(int32_t formatId) {
  const LImageCodec codec(formatId);
  if (codec.GetOptionsWindow() == LFormatOptionsWindow::kGifFrames) return -1;
  return codec.GetSettingsWindow() == LFormatSettingsWindow::kIcns ? 0 : 1;
}

bool MakeNumberedFileName(std::string& out, const std::string& path) {
  const std::string folder = GetPathFolder(path), title = GetPathFileTitle(path),
                    ext = GetPathExtension(path);
  for (int n = 1; n <= 99999; ++n) {
    // The name grows by the hyphen and the digits. A 257-byte path can take -1 to -9 (259 bytes),
    // but -10 would make 260, so the search ends there.
    if (std::to_string(n).size() + path.size() + 1 > 259) break;
    out = JoinPath(folder, title + "-" + std::to_string(n), ext);
    // Only ENOENT shows that the name is free; after any other error the name counts as taken.
    if (access(out.c_str(), F_OK) != 0 && errno == ENOENT) return true;
  }
  out.clear();
  return false;
}

std::string Html5PageFolderName(const std::tm& t, int n) {
  char text[64];
  if (n == 0)
    snprintf(text, sizeof text, "html5 %.4d-%.2d-%.2d %.2d-%.2d-%.2d", t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  else
    snprintf(text, sizeof text, "html5 %.4d-%.2d-%.2d %.2d-%.2d-%.2d %d", t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, n);
  return text;
}

std::string ChooseHtml5PageFolder(const std::string& folder) {
  // Pages made within one second share the time text, so the rising n tells them apart: the second
  // try ends in " 1".
  for (int n = 0;; ++n) {
    const time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string path = JoinPath(folder, Html5PageFolderName(local, n));
    // Anything of that name, not only a folder, keeps the page from being written there.
    if (access(path.c_str(), F_OK) != 0) return path;
  }
}

std::string MirrorTargetPreview(const std::string& outputFolder, const std::string& baseFolder) {
  std::string parent = GetPathFolder(baseFolder);
  // For /home/a/pics the parent is /home/a and the rest /pics. For /pics the parent is / itself,
  // and cutting it off would lose the separator, so the whole path is kept.
  std::string rest = parent == "/" ? baseFolder : baseFolder.substr(std::min(parent.size(), baseFolder.size()));
  // An output folder of /out/ brings its own separator: with /pics it gives /out/pics, not
  // /out//pics.
  if (!outputFolder.empty() && IsPathSeparator(outputFolder.back()) && !rest.empty() &&
      IsPathSeparator(rest.front()))
    rest.erase(0, 1);
  return outputFolder + rest;
}

void QVPdfCompressionChoices::Load(const std::string& defaultFolder) {
  // Stored numbers are forced into range: a type of 0 becomes 1, a type of 7 becomes 2, and a
  // quality of 250 becomes 100.
  type = ReadSetting(CompressionKeys::kType) < 2 ? 1 : 2;
  saveLocation = ReadSetting(CompressionKeys::kSaveLocation) < 2 ? 1 : 2;
  appendNumber = ReadSetting(CompressionKeys::kAppendName);
  quality = std::clamp(ReadSetting(CompressionKeys::kQuality), 1, 100);
  folderPath = ReadSetting(CompressionKeys::kFolderPath);
  if (folderPath.empty()) folderPath = defaultFolder;
  // Save does not store this flag, so each load brings the overwrite question back when
  // appendNumber is off.
  warned = false;
}

void QVPdfCompressionChoices::Save() const {
  WriteSetting(CompressionKeys::kType, type);
  WriteSetting(CompressionKeys::kSaveLocation, saveLocation);
  WriteSetting(CompressionKeys::kQuality, quality);
  WriteSetting(CompressionKeys::kAppendName, appendNumber);
  WriteSetting(CompressionKeys::kFolderPath, folderPath);
}

int CompressPdfFile(LProgressHandler& progress, const std::string& source, const std::string& out,
                    bool lossy, int quality, const std::string& password, std::string* reason) {
  LPDFCompressWriter writer(source, out, lossy, quality);
  if (!password.empty()) writer.SetPassword(password.c_str());
  const int r = writer.Save(&progress);
  // A cancelled or failed run leaves no partial file, so out must be a file the caller can lose,
  // never the source.
  if (r != 0) unlink(out.c_str());
  if (reason) *reason = r == 2 ? writer.errorText : "";
  return r;
}

QVCompressOutcome CompressPdfFiles(const std::vector<std::string>& sources,
                                   const QVPdfCompressionChoices& choices,
                                   QVCompressQuestions& questions) {
  QVCompressOutcome o;
  const std::string location = choices.saveLocation == 2 ? choices.folderPath : kSameAsSourceText;
  const bool lossy = choices.type == 1;
  const int quality = lossy ? choices.quality : 100;
  // Numbered names replace nothing, and warned means the user chose overwriting in the dialog, so
  // neither case needs the question.
  const bool skipQuestion = choices.warned || choices.appendNumber;
  bool doForAll = false;
  LDefaultProgressHandler silent;
  for (const std::string& src : sources) {
    std::string out, target;
    bool sameFolder = false, targetExisted = false;
    if (strcasecmp(location.c_str(), kSameAsSourceText) == 0 ||
        strcasecmp(location.c_str(), kSameFolderAsOriginalText) == 0) {
      sameFolder = true;
      // Even when the source is to be replaced, the writer gets a free name beside it: the source
      // is its input and must survive a failure.
      if (!MakeNumberedFileName(out, src)) {
        o.kind = QVCompressOutcome::kFailed;
        return o;
      }
    } else {
      target = JoinPath(location, GetPathFileName(src));
      if (FileExists(target.c_str())) {
        targetExisted = true;
        if (!MakeNumberedFileName(out, target)) {
          o.kind = QVCompressOutcome::kFailed;
          return o;
        }
      } else {
        out = target;
      }
    }
    // Asked before this file is written, so a refusal leaves it untouched. doForAll lives outside
    // the loop and, once set, silences the question for the remaining files.
    if ((targetExisted || sameFolder) && !doForAll && !skipQuestion &&
        !questions.AskOverwrite(&doForAll)) {
      o.kind = QVCompressOutcome::kStopped;
      return o;
    }
    std::string password;
    if (!questions.EnsurePdfPassword(src, &password)) {
      o.kind = QVCompressOutcome::kStopped;
      return o;
    }
    std::string why;
    if (CompressPdfFile(silent, src, out, lossy, quality, password, &why) != 0) {
      o.kind = QVCompressOutcome::kFailed;
      if (!why.empty()) o.reason = GetPathFileName(src) + ": " + why;
      return o;
    }
    std::string final = out;
    // Otherwise out already is the final name. When doc.pdf is to be replaced, doc-1.pdf is
    // written first and then renamed to doc.pdf.
    if (!choices.appendNumber && (sameFolder || targetExisted)) {
      final = sameFolder ? src : target;
      if (!MoveReplacing(out, final)) {
        unlink(out.c_str());
        o.kind = QVCompressOutcome::kFailed;
        return o;
      }
    }
    NoteOutput(o, final);
  }
  return o;
}

QVCompressOutcome CompressSvgFiles(const std::vector<std::string>& sources,
                                   const std::string& outputFolder, int32_t overwriteMode) {
  QVCompressOutcome o;
  if (overwriteMode == 0) {
    o.kind = QVCompressOutcome::kSkipped;
    return o;
  }
  LDefaultProgressHandler silent;
  for (const std::string& src : sources) {
    const std::string folder = outputFolder.empty() ? GetPathFolder(src) : outputFolder;
    const std::string target = JoinPath(folder, GetPathFileName(src));
    std::string out = target;
    // Modes 2 and 3 act alike. With no output folder the target is the source itself, so a.svg
    // gives a-1.svg if that is free.
    if ((overwriteMode == 2 || overwriteMode == 3) && FileExists(target.c_str()) &&
        !MakeNumberedFileName(out, target)) {
      o.kind = QVCompressOutcome::kFailed;
      return o;
    }
    const int r = ReduceSvgFile(&silent, src.c_str(), out.c_str());
    if (r == 1) {
      o.kind = QVCompressOutcome::kCancelled;
      return o;
    }
    if (r != 0) {
      o.kind = QVCompressOutcome::kFailed;
      return o;
    }
    NoteOutput(o, out);
  }
  return o;
}
