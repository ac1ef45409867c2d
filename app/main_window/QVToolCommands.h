// The tools family of the main window's commands: the viewer, Compress (PDF, SVG and the output's
// compression), Vectorize, Combine and the photo tools. The handlers work on the
// window's parts: its file list, output panel, preview, conversion run and info bar.
#pragma once

#include <string>

struct QVMainParts;
struct QVCommandFamily;

class QVToolCommands final {
 public:
  static const QVCommandFamily& Family();
  // The output format's compression window over the first selected picture, then, with
  // convertAfter, the conversion of the selection. The encoder settings button opens it too
  // (fromMenu: a selection of PDFs is not sent to Compress PDF).
  static void RunCompress(QVMainParts& parts, bool convertAfter, bool fromMenu);
  // The viewer on the first selected file, with the effects it will be converted with.
  static void OpenImageViewer(QVMainParts& parts);
  // The selected files combined into one document, as the combine window sets them out.
  static void RunCombine(QVMainParts& parts);
};
