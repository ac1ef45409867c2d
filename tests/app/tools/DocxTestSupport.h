// Checks of DOCX packages by independent readers: unzip, xmllint and python3-docx.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "../../conversion/ConversionFixtures.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LMemoryOutput.h"
#include "tests/support/TestSupport.h"

namespace qvtest {

// A picture of the conversion fixtures encoded as PNG.
inline std::vector<uint8_t> PngBytes(int width, int height, int seed) {
  LImageBuffer image;
  MakePicture(image, width, height, seed, false);
  LMemoryBlock block;
  if (EncodeImageToMemory(&image, &block, 7) != 0) return {};
  return std::vector<uint8_t>(block.GetData(), block.GetData() + block.GetSize());
}

inline void ListFilesBelow(const std::string& folder, std::vector<std::string>& out) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (entry->d_type == DT_DIR) {
      ListFilesBelow(path, out);
    } else {
      out.push_back(path);
    }
  }
  closedir(dir);
}

// "" when the archive tests sound and every XML part is well formed; else what failed. The
// parts are left in `into`.
inline std::string CheckDocxPackage(const std::string& docx, const std::string& into) {
  const std::string unzip = FindTool("unzip"), xmllint = FindTool("xmllint");
  if (unzip.empty() || xmllint.empty()) return "unzip or xmllint missing";
  ToolResult tested = RunTool({unzip, "-t", docx});
  if (tested.exitCode != 0) return "unzip -t: " + tested.output;
  if (RunTool({unzip, "-o", "-q", docx, "-d", into}).exitCode != 0) return "unzip failed";
  std::vector<std::string> files;
  ListFilesBelow(into, files);
  std::string errors;
  int xmlParts = 0;
  for (const std::string& file : files) {
    const bool xml = file.size() > 4 && (file.compare(file.size() - 4, 4, ".xml") == 0 ||
                                         file.compare(file.size() - 5, 5, ".rels") == 0);
    if (!xml) continue;
    ++xmlParts;
    ToolResult linted = RunTool({xmllint, "--noout", file});
    if (linted.exitCode != 0) errors += file + ": " + linted.errorOutput;
  }
  if (xmlParts < 11) errors += "only " + std::to_string(xmlParts) + " XML parts";
  return errors;
}

// Runs a python3 script with arguments; its standard output, or "" when it failed.
inline ToolResult RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {FindTool("python3"), "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv);
}

// Whether python3-docx can be imported.
inline bool HavePythonDocx() {
  return !FindTool("python3").empty() && RunPython("import docx", {}).exitCode == 0;
}

}  // namespace qvtest
