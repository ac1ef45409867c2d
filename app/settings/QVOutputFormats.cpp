/*
 * Builds the entries of the output-format box and the items of the output-folder box, and turns an
 * output value into its texts and extensions. An output is either a registry format, answered by
 * LImageCodec for its id, or an output kind, whose own record is asked first.
 * BuildOutputFormatEntries takes the feature flags and the current output, joins the popular
 * section to a sorted full list and reports the index to select. FindReferralFormatEntry searches
 * such a list by keyword. Nothing here keeps state between calls.
 */
#include "app/settings/QVOutputFormats.h"

#include <algorithm>
#include <map>

#include "app/settings/QVFormatFilters.h"
#include "base/settings/QVFeatures.h"
#include "codecs/LImageCodec.h"
#include "options/OutputKinds.h"

// The result is a snapshot: a flag switched later is seen by the next call, not by a value already
// taken.
QVFormatBoxFlags QVFormatBoxFlags::FromSettings() {
  QVFormatBoxFlags f;
  f.popularSection = IsFeatureOn(Features::kPopularFormatsSection);
  f.descriptive = IsFeatureOn(Features::kDescriptiveFormatNames);
  f.mergeJpeg = IsFeatureOn(Features::kJpegAndJpgAsOneFormat);
  f.apng = IsFeatureOn(Features::kApngOutput);
  f.html5 = IsFeatureOn(Features::kHtml5Output);
  return f;
}

std::string OutputFormatExtension(QVOutput output) {
  if (const QVOutputKindRecord* kind = output.Kind()) return kind->extension;
  const char* ext = LImageCodec(output.FormatId()).GetFirstExtension();
  return ext ? ext : "";
}

// Differs from OutputFormatExtension for registry formats alone, where it asks the codec for its
// output extension instead of the first one. A null answer becomes an empty string.
std::string OutputWrittenExtension(QVOutput output) {
  if (const QVOutputKindRecord* kind = output.Kind()) return kind->extension;
  const char* ext = LImageCodec(output.FormatId()).GetOutputExtension();
  return ext ? ext : "";
}

std::string OutputFormatName(QVOutput output) {
  if (const QVOutputKindRecord* kind = output.Kind()) return kind->name;
  const char* name = LImageCodec(output.FormatId()).GetDisplayName();
  return name ? name : "";
}

// The short form is the written extension, not the display name. In the descriptive form, an
// output without a description gives an empty text.
std::string OutputFormatEntryText(QVOutput output, const QVFormatBoxFlags& flags) {
  if (!flags.descriptive) return OutputWrittenExtension(output);
  const QVOutputKindRecord* kind = output.Kind();
  const char* text = kind ? kind->boxText : OutputFormatDescription(output.FormatId());
  return text ? text : "";
}

namespace {

// The one entry of JPEG's two names: their names, or the extensions they write, joined; the
// descriptive entry adds the kind their own entries give ("JPEG Format").
std::string MergedJpegText(const QVFormatBoxFlags& flags) {
  std::string names, extensions, kind;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    const LImageCodec codec(id);
    if (!codec.IsJpeg()) continue;
    const char* separator = names.empty() ? "" : "/";
    names += separator + std::string(codec.GetDisplayName());
    extensions += separator + std::string(codec.GetOutputExtension());
    // The kind comes from the first JPEG codec that yields one; later codecs add just their names
    // and extensions.
    if (!kind.empty()) continue;
    const char* text = OutputFormatDescription(id);
    kind = text ? text : "";
    // Cuts the description down to its middle: "A - B (C)" loses "A - " here and " (C)" on the
    // next line, which leaves "B".
    kind.erase(0, std::min(kind.size(), kind.find(" - ") + 3));
    kind.erase(std::min(kind.size(), kind.find(" (")));
  }
  return flags.descriptive ? names + " - " + kind : extensions;
}

}  // namespace

std::vector<QVFormatEntry> BuildOutputFormatEntries(const QVFormatBoxFlags& flags, QVOutput current,
                                                    int* selected) {
  std::vector<QVFormatEntry> entries;
  // Formats, kinds and headings share one range of numbers, so a plain integer comparison finds
  // the entry to select.
  int32_t d = current.EntryValue();
  if (flags.popularSection) {
    entries.push_back({"--- POPULAR ---", kFormatEntryPopular});
    entries.push_back({"-", kFormatEntrySeparator});
    // Separate from the variable of the same name for the full list, so the joined JPEG entry can
    // stand once in each section.
    bool merged = false;
    for (int32_t id : kPopularOutputFormats) {
      if (flags.mergeJpeg && LImageCodec(id).IsJpeg()) {
        if (merged) continue;
        merged = true;
        entries.push_back({MergedJpegText(flags), id});
        continue;
      }
      entries.push_back({OutputFormatEntryText(QVOutput::Format(id), flags), id});
    }
    entries.push_back({"--- ALL ---", kFormatEntryAll});
    entries.push_back({"-", kFormatEntrySeparator});
  }
  // Keyed by text: a second entry of one text only replaces the value; sorted by bytes.
  std::map<std::string, int32_t> all;
  bool merged = false;
  QVConvertibleFormatFilter filter;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    if (!filter.IsFormatAllowed(LImageCodec(id), 3)) continue;
    // APNG output behind its feature flag: a choice of the program's, not of the format.
    if (id == kImageCodecAPNG && !flags.apng) continue;
    if (flags.mergeJpeg && LImageCodec(id).IsJpeg()) {
      if (merged) continue;
      merged = true;
      all[MergedJpegText(flags)] = id;
      // The joined entry carries the id of the first allowed JPEG codec. A current output under
      // the other JPEG name is redirected to that id, or the search below would find no entry for
      // it.
      if (LImageCodec(current.FormatId()).IsJpeg()) d = id;
      continue;
    }
    all[OutputFormatEntryText(QVOutput::Format(id), flags)] = id;
  }
  for (const QVOutputKindRecord& kind : kOutputKindRecords) {
    // Kinds go into the same map as the formats, so they are sorted in among them.
    if (!kind.offered || (kind.behindHtml5Flag && !flags.html5)) continue;
    all[OutputFormatEntryText(kind.kind, flags)] = QVOutput(kind.kind).EntryValue();
  }
  // The search begins behind the popular section, so a format listed in both places is selected in
  // the full list. Without a match the index stays 0.
  const size_t firstOfAll = entries.size();
  for (const auto& [text, value] : all) entries.push_back({text, value});
  int chosen = 0;
  for (size_t i = firstOfAll; i < entries.size(); ++i) {
    if (entries[i].value == d) chosen = int(i);
  }
  if (selected) *selected = chosen;
  return entries;
}

// List order decides between several matches. For the extension ".jpg", the keyword "png to jpg"
// fails the test for "to .jpg" and passes the one for "to jpg". The comparison is case-sensitive,
// and entries without an extension are skipped.
int FindReferralFormatEntry(const std::vector<QVFormatEntry>& entries, const std::string& keyword) {
  if (keyword.empty()) return -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string e = OutputFormatExtension(QVOutput::FromEntryValue(entries[i].value));
    if (e.empty()) continue;
    if (keyword.find("to " + e) != std::string::npos) return int(i);
    if (e[0] == '.' && keyword.find("to " + e.substr(1)) != std::string::npos) return int(i);
  }
  return -1;
}

std::vector<std::string> BuildOutputFolderChoices(const std::string& pictures,
                                                  const std::vector<std::string>& history,
                                                  const char* sameAsSourceLabel) {
  std::vector<std::string> items = {pictures};
  size_t stored = 0;
  for (const std::string& folder : history) {
    // The limit counts the history folders taken, not Pictures or the label, so the result has at
    // most twelve items.
    if (stored >= 10) break;
    if (folder.empty() || folder == pictures) continue;
    if (std::find(items.begin(), items.end(), folder) != items.end()) continue;
    items.push_back(folder);
    ++stored;
  }
  if (sameAsSourceLabel) items.push_back(sameAsSourceLabel);
  return items;
}

const char* OutputFormatDescription(int32_t formatId) {
  const LImageCodecRecord* record = GetImageCodecRecord(formatId);
  return record ? record->boxText : nullptr;
}

// These ids enter the popular section without the filter and the APNG test of the full list, so an
// id added here shows even where the full list omits it.
const int32_t kPopularOutputFormats[12] = {8, 7, 17, 13, 43, 45, 10, 2, 0, 5, 3, 41};
