// The file-list tools that make files smaller (Compress PDF, Compress SVG) and the names and
// folders the tools and the HTML5 output choose, without any window: the main window supplies
// its questions through QVCompressQuestions and shows the outcome.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class LProgressHandler;

// folder/title-n.ext for the first n = 1 .. 99999 that names no file; false and an empty out
// when none is free or the name would not fit in 259 bytes.
bool MakeNumberedFileName(std::string& out, const std::string& path);

// The Compress command's outputs (registry formats): those whose settings window sets an
// encoder to preview, GIF's frame options only without converting afterwards, and SVG's
// tracing without converting or with svgAlways set.
bool OutputFormatSupportsCompression(int32_t formatId);
bool CompressAcceptsOutput(int32_t formatId, bool convertAfter, bool svgAlways);
// After the output's window is accepted with convertAfter: -1 no conversion (GIF), else the
// conversion's compressMode (0 for ICNS, 1 for the others).
int CompressFollowUp(int32_t formatId);

// "html5 YYYY-MM-DD hh-mm-ss", with " n" appended for n > 0.
std::string Html5PageFolderName(const std::tm& local, int n);
// The first page-folder path under folder whose name is free (the local time taken on each try).
std::string ChooseHtml5PageFolder(const std::string& folder);

// Where the mirror dialog says the folder structure will be copied: the output folder followed
// by the base folder's own name (one separator between them).
std::string MirrorTargetPreview(const std::string& outputFolder, const std::string& baseFolder);

// The choices of the "PDF Compression Settings" dialog, kept in the settings section
// "Compression".
struct QVPdfCompressionChoices {
  int32_t type = 1;          // 1 lossy, 2 lossless
  int32_t saveLocation = 2;  // 1 same as source file, 2 folder
  int32_t quality = 70;
  bool appendNumber = true;
  bool warned = false;  // the user unticked appendNumber in the dialog
  std::string folderPath;

  // From the settings; an empty folder falls back to defaultFolder.
  void Load(const std::string& defaultFolder);
  void Save() const;
};

constexpr const char kSameAsSourceText[] = "[Same as source file]";
constexpr const char kSameFolderAsOriginalText[] = "[Same folder as the original file]";

// What the main window answers while a compress tool runs.
class QVCompressQuestions {
 public:
  virtual ~QVCompressQuestions() = default;
  // "Overwrite it": true to go on; doForAll is the check box's state, kept between calls.
  virtual bool AskOverwrite(bool* doForAll) = 0;
  // The PDF's password when it needs one (empty when it needs none); false ends the command.
  virtual bool EnsurePdfPassword(const std::string& path, std::string* password) = 0;
};

struct QVCompressOutcome {
  enum Kind { kDone, kStopped, kFailed, kCancelled, kSkipped };
  Kind kind = kDone;
  int count = 0;
  std::string lastOutputFile;
  std::vector<std::string> outputFolders;  // first written first
  std::vector<std::string> written;
  // Why a file failed, naming it, when the writer said ("" otherwise).
  std::string reason;
};

// One PDF rewritten into out with its images re-encoded: 0 done, 1 cancelled, 2 failed (why, in
// reason when given and known; the source is never changed).
int CompressPdfFile(LProgressHandler& progress, const std::string& source, const std::string& out,
                    bool lossy, int quality, const std::string& password,
                    std::string* reason = nullptr);

// The Compress PDF loop over the selected PDFs.
QVCompressOutcome CompressPdfFiles(const std::vector<std::string>& sources,
                                   const QVPdfCompressionChoices& choices,
                                   QVCompressQuestions& questions);

// The Compress SVG loop: size-reduced copies into outputFolder (the source's folder when empty);
// overwriteMode 0 skips everything, 1 writes over, 2 and 3 number the name when it is taken.
QVCompressOutcome CompressSvgFiles(const std::vector<std::string>& sources,
                                   const std::string& outputFolder, int32_t overwriteMode);
