/*
 * Keeps the choices of a conversion in memory and moves them to and from the settings store, one
 * key per field. Load reads the fields and then clamps the numbers; Save writes them back unless
 * the record belongs to a single run. Per-file effects live in a map whose entries share
 * reference-counted records, so copying the options copies pointers, and a record is duplicated
 * only when an entry sharing it is edited. Lookups for a path without an entry fall back to the
 * default effects. The WebP and GIF frame options load and save themselves through their own
 * sections.
 */
#include "options/ConversionOptions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "base/files/LStandardFolders.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "codecs/LImageCodec.h"
#include "options/SettingsFields.h"

namespace {

constexpr const char* kOptionsSection = OptionsKeys::kSection;
// The defaults in the key records and the values in the header are written separately; these
// checks stop the build if the two drift apart.
static_assert(ConversionRecordKeys::kBackground.absent == BackgroundSolidColor);
static_assert(ConversionRecordKeys::kVectorConversion.absent == VectorConversionByDpi);
constexpr const char* kOutputFormatKey = ConversionRecordKeys::kOutputFormat.key;
constexpr QVOutput kDefaultOutput = QVOutput::Format(kImageCodecJPEG);

void ClampTo(int32_t& value, int32_t low, int32_t high) {
  value = value < low ? low : value > high ? high : value;
}

// An id without a record gives an empty text rather than null, so callers can pass the result
// straight to strcmp.
const char* RegistryName(int32_t id) {
  const LImageCodecRecord* record = GetImageCodecRecord(id);
  return record ? record->key : "";
}

}  // namespace

void QVImageCodec::SaveOutputFormat(const char* section, const char* key) const {
  // The kind is tested first because codec can hold an id beside a kind, and saving that id would
  // lose the kind. When there is no output or codec is invalid, nothing is written and the text
  // stored earlier stays.
  if (const QVOutputKindRecord* kind = output.Kind()) {
    SetSettingString(section, key, kind->name);
    return;
  }
  if (output.IsNone()) return;
  if (IsValidImageCodecId(codec)) SetSettingString(section, key, RegistryName(codec));
}

void QVImageCodec::LoadOutputFormat(const char* section, const char* key, QVOutput defaultOutput) {
  // Cleared first, so that each early return below leaves no output unless a kind has matched.
  output = QVOutput();
  if (defaultOutput.IsNone()) return;
  const QVOutputKindRecord* defaultKind = defaultOutput.Kind();
  char text[kShortStringSize];
  const bool stored = GetSettingString(section, key, defaultKind ? defaultKind->name : "", text);
  // Kinds are tried before registry formats. With a default kind, an absent key reads as that
  // kind's name and so matches here.
  for (const QVOutputKindRecord& kind : kOutputKindRecords) {
    if (strcmp(text, kind.name) == 0) {
      output = kind.kind;
      return;
    }
  }
  // No kind matched, so the id kept so far is dropped. A default that has no format id ends here,
  // with codec none and no output.
  codec = kImageCodecNone;
  const int32_t defaultId = defaultOutput.FormatId();
  if (defaultId < 0) return;
  // An absent key reads as the default's own name.
  const char* name = stored ? text : RegistryName(defaultId);
  // The default goes in first and an exact, case-sensitive name match replaces it, so an unknown
  // stored name ends as the default.
  codec = defaultId;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    if (strcmp(name, RegistryName(id)) == 0) {
      codec = id;
      break;
    }
  }
  output = QVOutput::Format(codec);
}

void MultiFrameOptions::Init(const char* sectionName, const char* formatNameText) {
  section = sectionName;
  formatName = formatNameText;
  Load();
}

MultiFrameOptions* QVImageMultiEncodeSettings::For(int32_t formatId) {
  // The choice follows the format's record, not its id, so a format joins a group through its
  // record; a new group needs a case here.
  switch (LImageCodec(formatId).GetFrameOptions()) {
    case LFormatFrameOptions::kGif:
      return &gif;
    case LFormatFrameOptions::kWebP:
      return &webp;
    case LFormatFrameOptions::kNone:
      break;
  }
  return nullptr;
}

void MultiFrameOptions::Load() {
  if (!section) return;
  const QVSettingsReader reader{section};
  reader.Flag(MultiFrameKeys::kAnimated, animated);
  reader.Flag(MultiFrameKeys::kSetDuration, setDuration);
  reader.Int(MultiFrameKeys::kFrameDuration, frameDuration);
  reader.Flag(MultiFrameKeys::kPrompt, prompt);
}

void MultiFrameOptions::Save() const {
  if (!section) return;
  const QVSettingsWriter writer{section};
  writer.Flag(MultiFrameKeys::kAnimated, animated);
  writer.Flag(MultiFrameKeys::kSetDuration, setDuration);
  writer.Int(MultiFrameKeys::kFrameDuration, frameDuration);
  writer.Flag(MultiFrameKeys::kPrompt, prompt);
}

QVSharedEffects::QVSharedEffects() : record(std::make_shared<EffectsOptions>()) {}

QVSharedEffects::QVSharedEffects(const EffectsOptions& effects)
    : record(std::make_shared<EffectsOptions>(effects)) {}

// Copy on write. If two entries share a record, use_count is 2 and the first Edit clones it,
// leaving the other entry's values alone; the next Edit finds a count of 1 and changes it in
// place. Don't keep the returned reference across a copy of the entry: a later write through it
// would show in both.
EffectsOptions& QVSharedEffects::Edit() {
  // The options belong to the main thread; a batch's copy that shared the record may have let
  // it go on another: what that thread did with it comes before this change.
  if (record.use_count() == 1) {
    // use_count reads the counter without ordering, so seeing 1 does not by itself make another
    // thread's earlier reads of the record happen before the coming write. The fence supplies that
    // order.
    std::atomic_thread_fence(std::memory_order_acquire);
  } else {
    record = std::make_shared<EffectsOptions>(*record);
  }
  return *record;
}

bool SetFileEffects(QVFileEffectsMap& map, const char* path, const EffectsOptions& effects) {
  // The whole path is the key: cutting it would let two long paths share one entry.
  return map.Set(path ? path : "", QVSharedEffects(effects)) != nullptr;
}

bool SetFilesEffects(QVFileEffectsMap& map, const std::vector<std::string>& paths,
                     const EffectsOptions& effects) {
  if (paths.empty()) return true;
  const QVSharedEffects shared(effects);
  // Each path's first entry takes the effects; the paths without one get theirs in front, in
  // the order given, as one Set after another would.
  std::unordered_map<std::string_view, bool> found;
  // The keys are views into the strings of paths, which must stay unchanged during the call. A
  // path given twice makes one entry.
  found.reserve(paths.size());
  for (const std::string& path : paths) found.emplace(path, false);
  for (QVFileEffectsMap::Node* node = map.First(); node; node = node->next) {
    auto entry = found.find(node->key.CStr());
    // Skips files that were not asked for, and later nodes with a key already served: a lookup
    // meets the first one.
    if (entry == found.end() || entry->second) continue;
    entry->second = true;
    node->value = shared;
  }
  for (const std::string& path : paths) {
    // Marking the path as listed keeps a repeated one from getting two nodes. Example: paths a, b,
    // a with only b in the map update b's node above and add a single node for a here.
    bool& listed = found[path];
    if (listed) continue;
    listed = true;
    auto* node = new (std::nothrow) QVFileEffectsMap::Node{nullptr, path.c_str(), shared};
    if (!node) return false;
    map.list.AddHead(node);
  }
  return true;
}

// Only the frame options touch the store here; the other fields keep their initial values until
// Load. Init must come before the frame options' Load or Save, which do nothing without a section.
ConversionOptions::ConversionOptions() {
  multiFrame.webp.Init(MultiFrameKeys::kWebPSection, "WEBP");
  multiFrame.gif.Init(MultiFrameKeys::kGifSection, "GIF");
}

// Everything is overwritten by the assignment, so the store is not read here.
ConversionOptions::ConversionOptions(const ConversionOptions& other)
    : defaultEffects(other.defaultEffects) {
  *this = other;
}

ConversionOptions& ConversionOptions::operator=(const ConversionOptions& other) {
  // More than a shortcut: assigning a record to itself would otherwise empty fileEffects before
  // its entries were read. A new member has to be added to the list below, since the copy
  // constructor relies on it too.
  if (this == &other) return *this;
  outputFolder = other.outputFolder;
  mirrorBaseFolder = other.mirrorBaseFolder;
  defaultEffects = other.defaultEffects;
  overwrite = other.overwrite;
  largerOutputRule = other.largerOutputRule;
  outputFormat = other.outputFormat;
  background = other.background;
  backgroundColor = other.backgroundColor;
  backgroundImagePath = other.backgroundImagePath;
  promptBackground = other.promptBackground;
  vectorConversion = other.vectorConversion;
  dpi = other.dpi;
  pixelWidth = other.pixelWidth;
  promptDpi = other.promptDpi;
  encodeSettings = other.encodeSettings;
  outputToSourceFolder = other.outputToSourceFolder;
  copyFolderStructure = other.copyFolderStructure;
  preserveMetadata = other.preserveMetadata;
  multiFrame = other.multiFrame;
  // The source's keys are already unique, so each entry goes straight to the front (the copy
  // lists them in reverse) without the search that would make copying quadratic.
  fileEffects.RemoveAll();
  // The keys are borrowed from the source's nodes, which this function leaves alone, while each
  // value copied here only adds a holder to its effects record.
  std::vector<std::pair<const char*, QVSharedEffects>> entries;
  for (const QVFileEffectsMap::Node* node = other.fileEffects.First(); node; node = node->next)
    entries.emplace_back(node->key.CStr(), node->value);
  for (QVFileEffectsMap::Node* copy : MakeFileEffectsNodes(entries)) fileEffects.list.AddHead(copy);
  return *this;
}

std::vector<QVFileEffectsMap::Node*> MakeFileEffectsNodes(
    const std::vector<std::pair<const char*, QVSharedEffects>>& entries) {
  std::vector<QVFileEffectsMap::Node*> nodes;
  // With the room reserved, push_back never reallocates, so it cannot throw and lose a node just
  // created. The nodes are raw pointers that the caller has to link into a map or delete.
  nodes.reserve(entries.size());
  for (const auto& [key, effects] : entries) {
    if (auto* node = new (std::nothrow) QVFileEffectsMap::Node{nullptr, key, effects})
      nodes.push_back(node);
  }
  return nodes;
}

// The reference points into the entry's shared record or at defaultEffects, so it is good only
// until that entry is changed or removed, or the options go away.
const EffectsOptions& ConversionOptions::GetFileEffects(const char* path) const {
  const QVSharedEffects* own = fileEffects.GetOrConst(path ? path : "", nullptr);
  return own ? **own : defaultEffects;
}
bool ConversionOptions::HasFileEffects(const char* path) const {
  return fileEffects.Contains(path ? path : "");
}

bool ConversionOptions::RefusesLargerOutput(bool* prompted) const {
  // With the rule settled and no question about prompting, the settings are not read at all. With
  // largerOutputRule = 0 and prompted given, the prompt setting is read and reported, yet the
  // answer stays false.
  if (largerOutputRule >= 0 && !prompted) return largerOutputRule == 1;
  const bool prompt = ReadSetting(OptionsKeys::kPromptLargerOutput);
  if (prompted) *prompted = prompt;
  if (largerOutputRule >= 0) return largerOutputRule == 1;
  // Prompting alone counts as refusing, and the second setting is read only when prompting is off.
  return prompt || ReadSetting(OptionsKeys::kProhibitLargerOutput);
}

void ConversionOptions::Save() const {
  // Leaves before any write, so the effects and encode settings saved below are held back as well.
  if (forOneRun) return;
  // One store of the settings file for the whole record.
  LPreferencesBatch batch(kPreferencesDomain);
  // Not everything is written: the mirror base folder, the larger-output rule, the
  // folder-structure flag, the frame options and the per-file effects have no line here, so a
  // restart does not bring them back from this record.
  const QVSettingsWriter writer{kOptionsSection};
  writer.Int(ConversionRecordKeys::kOverwrite, overwrite);
  defaultEffects.Save();
  outputFormat.SaveOutputFormat(kOptionsSection, kOutputFormatKey);
  writer.Int(ConversionRecordKeys::kBackground, background);
  writer.Int(ConversionRecordKeys::kBackgroundColor, backgroundColor);
  writer.Text(ConversionRecordKeys::kBackgroundImagePath, backgroundImagePath);
  writer.Flag(ConversionRecordKeys::kPromptBackground, promptBackground);
  writer.Int(ConversionRecordKeys::kVectorConversion, vectorConversion);
  writer.Int(ConversionRecordKeys::kDpi, dpi);
  writer.Int(ConversionRecordKeys::kPixelWidth, pixelWidth);
  writer.Flag(ConversionRecordKeys::kPromptDpi, promptDpi);
  writer.Text(ConversionRecordKeys::kOutputFolder, outputFolder);
  encodeSettings.Save();
  writer.Flag(ConversionRecordKeys::kPreserveMetadata, preserveMetadata);
  writer.Flag(ConversionRecordKeys::kOutputToSourceFolder, outputToSourceFolder);
}

void ConversionOptions::Load() {
  // One look at the settings file for the whole record.
  const LPreferencesSnapshot snapshot(kPreferencesDomain);
  const QVSettingsReader reader{kOptionsSection};
  reader.Int(ConversionRecordKeys::kOverwrite, overwrite);
  defaultEffects.Load();
  reader.Int(ConversionRecordKeys::kBackground, background);
  reader.Int(ConversionRecordKeys::kBackgroundColor, backgroundColor);
  // Read into a text of its own, so that an empty result leaves the path already in the record
  // alone.
  std::string imagePath;
  reader.Text(ConversionRecordKeys::kBackgroundImagePath, imagePath);
  outputFormat.LoadOutputFormat(kOptionsSection, kOutputFormatKey, kDefaultOutput);
  if (!imagePath.empty()) backgroundImagePath = imagePath;
  reader.Flag(ConversionRecordKeys::kPromptBackground, promptBackground);
  reader.Int(ConversionRecordKeys::kVectorConversion, vectorConversion);
  reader.Int(ConversionRecordKeys::kDpi, dpi);
  reader.Int(ConversionRecordKeys::kPixelWidth, pixelWidth);
  reader.Flag(ConversionRecordKeys::kPromptDpi, promptDpi);

  encodeSettings.Load();

  reader.Flag(ConversionRecordKeys::kPreserveMetadata, preserveMetadata);
  reader.Flag(ConversionRecordKeys::kOutputToSourceFolder, outputToSourceFolder);
  // Reset rather than read, so a value from before the load does not survive it.
  copyFolderStructure = false;

  Clamp();

  // Without a stored folder, outputs go to the user's pictures folder.
  reader.Text(ConversionRecordKeys::kOutputFolder, outputFolder, GetPicturesFolder().c_str());

  // The effects dialog shows what the user stored, not its clamped form.
  defaultEffects.Load();
}

void ConversionOptions::Clamp() {
  // Out-of-range numbers move to the nearest bound: a dpi of 1200 becomes 300 and 0 becomes 60.
  ClampTo(overwrite, 0, 3);
  defaultEffects.Clamp();
  ClampTo(background, BackgroundSolidColor, BackgroundImageFile);
  // This limits the number and does not mask bits: 0x1000000 turns into white, 0xFFFFFF, and a
  // negative value into black.
  ClampTo(backgroundColor, 0, 0xFFFFFF);
  ClampTo(vectorConversion, VectorConversionByDpi, VectorConversionByPixelWidth);
  ClampTo(dpi, 60, 300);
  ClampTo(pixelWidth, 1, 5000);
}
