// Pieces of the conversion's outcome that do not need the window: the output size texts and
// the rule of which originals may go to the Trash.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// "1.25 MB", "350 KB" or "- MB" for the first output whose file title contains name; empty when
// no output does.
std::string FormatOutputFileSize(const std::vector<std::string>& outputs, const std::string& name);
// The same, with the outputs' file titles (OutputFileTitles) taken once for many names.
std::string FormatOutputFileSize(const std::vector<std::string>& outputs,
                                 const std::vector<std::string>& titles, const std::string& name);
std::vector<std::string> OutputFileTitles(const std::vector<std::string>& outputs);

// Whether the original may go to the Trash: its row's status code says converted and one of
// its outputs exists as a file of its own (an output that replaced the original is the
// original, and is kept).
bool MayTrashOriginal(const std::string& source, int32_t statusCode,
                      const std::vector<std::pair<std::string, std::string>>& convertedOutputs);
