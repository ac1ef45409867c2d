// Packs the parts of a document package into a ZIP archive (libzip) in a temporary file beside
// the target, and renames it onto the target when complete.
#pragma once

#include <vector>

struct LDocxPart;
class LProgressHandler;

// 0 written, 1 cancelled, 2 failed. On 1 and 2 nothing is left behind and an existing target
// is untouched.
int WriteZipArchiveIntoPlace(const std::vector<LDocxPart>& parts, const char* targetPath,
                             LProgressHandler* progress);
