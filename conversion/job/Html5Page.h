// A set of images as a folder that a web browser plays as a slide show on a canvas: index.html,
// one PNG per image, the project description data.js and the player script.js.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/LImageEncodeSettings.h"

class LImageBuffer;
class LProgressHandler;

struct Html5PageRecord {
  std::string folder;
  int32_t width = 0;  // the canvas
  int32_t height = 0;
  std::vector<const LImageBuffer*> images;  // in playing order
  LImageEncodeSettings encodeSettings;      // for the PNG files
};

// 0 written, 1 cancelled, 2 failed (what was written so far stays).
int WriteHtml5Page(const Html5PageRecord& record, LProgressHandler& progress);

// Whether a file can be created, locked and removed in the folder.
bool CheckFolderWritable(const std::string& folder);

// The folder of the player's script files (resources/js of the program's resources); tests may
// point it elsewhere. Empty restores the default.
void SetHtml5ScriptFolder(const std::string& folder);
