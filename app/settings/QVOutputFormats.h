// The entries of the output-format box (a popular section, then every format that may be
// written, sorted), the texts and extensions of output values, the referral preselection and
// the output-folder choices. Pure, so the window and the tests share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options/OutputKinds.h"

// The descriptive text of a registry format in the output-format box ("PNG - Portable Network
// Graphics"); null for a format without one.
const char* OutputFormatDescription(int32_t formatId);
// The formats the output-format box lists first, in order.
extern const int32_t kPopularOutputFormats[12];

// Entry values beyond outputs (QVOutput::EntryValue).
enum : int32_t { kFormatEntrySeparator = -2, kFormatEntryPopular = 62, kFormatEntryAll = 63 };
static_assert(QVOutput::kNoneValue < kFormatEntryPopular, "a heading is taken for no output");

struct QVFormatEntry {
  std::string text;
  int32_t value;  // QVOutput::EntryValue, or a heading's or separator's
};

struct QVFormatBoxFlags {
  bool popularSection = false;  // "UTfg"
  bool descriptive = false;     // "Ewdj"
  bool mergeJpeg = false;       // "Pz6f"
  bool apng = false;            // "OVJf"
  bool html5 = false;           // "OElj"
  // The feature flags as the settings store answers them.
  static QVFormatBoxFlags FromSettings();
};

// A registry format's first extension (".jpg"), an output kind's own (".docx"); empty for no
// output.
std::string OutputFormatExtension(QVOutput output);
// The extension the output's files are written with (".heif" for HEIF, whose first is ".heic").
std::string OutputWrittenExtension(QVOutput output);
// The short name shown in statuses and the Format column ("JPG", "DOCX"); empty for no format.
std::string OutputFormatName(QVOutput output);
std::string OutputFormatEntryText(QVOutput output, const QVFormatBoxFlags& flags);

// The box's entries and the index of the one to select for the current output value.
std::vector<QVFormatEntry> BuildOutputFormatEntries(const QVFormatBoxFlags& flags, QVOutput current,
                                                    int* selected);
// The first format entry whose extension the keyword asks for ("... to jpg ..."); -1 for none.
int FindReferralFormatEntry(const std::vector<QVFormatEntry>& entries, const std::string& keyword);

// The output-folder box's items: Pictures first, then the history without repeats (at most ten
// items), then the same-as-source label when one is given.
std::vector<std::string> BuildOutputFolderChoices(const std::string& pictures,
                                                  const std::vector<std::string>& history,
                                                  const char* sameAsSourceLabel);
