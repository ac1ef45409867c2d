// Every choice of one batch conversion: output folder and format, overwrite mode, the
// background of transparent images, how vector input is rasterised, the encode settings of
// every format, the multi-frame options of WebP and GIF, the default effects and the effects of
// the files the user edited on their own. The main window owns one record, loads it at start-up
// and saves it when settings change; tasks take copies as stable snapshots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/strings/LMap.h"
#include "base/strings/LString.h"
#include "codecs/LImageEncodeSettings.h"
#include "options/EffectsOptions.h"
#include "options/OutputKinds.h"

// An output format: a registry id (or -1) and the output written. For an output kind the id is
// kept as stored, and the batch sets it to the format its pictures are encoded in.
struct QVImageCodec {
  // Stores the kind's name for a kind, the registry name of codec for a format, nothing for no
  // output or an invalid codec.
  void SaveOutputFormat(const char* section, const char* key) const;
  // A stored kind name sets the output and keeps codec; any other text selects the registry
  // format of that exact name, else the default. A default kind whose name is not stored, or no
  // default, gives codec -1 and no output.
  void LoadOutputFormat(const char* section, const char* key, QVOutput defaultOutput);

  // {id, id}: a registry format, as a source or an output; {-1, none} for an invalid id.
  static constexpr QVImageCodec OfFormat(int32_t id) {
    return {IsValidImageCodecId(id) ? id : kImageCodecNone, QVOutput::Format(id)};
  }

  // The registry format whose settings window sets the output's encoder; -1 for none.
  constexpr int32_t SettingsFormat() const {
    if (const QVOutputKindRecord* kind = output.Kind())
      return kind->hasSettingsWindow ? kind->pictureFormat : kImageCodecNone;
    return output.IsNone() ? kImageCodecNone : codec;
  }

  int32_t codec = -1;
  QVOutput output;
};

// The animated-output choices of one format, kept in a section of their own.
struct MultiFrameOptions {
  // Stores both texts (constants that outlive the record) and loads the section.
  void Init(const char* sectionName, const char* formatNameText);
  // Nothing happens before Init.
  void Load();
  void Save() const;

  bool animated = true;              // one multi-page or animated file instead of a file per frame
  bool setDuration = false;          // frameDuration replaces the source's delays
  int32_t frameDuration = 0;         // milliseconds
  bool prompt = true;                // ask when such a file is converted
  const char* formatName = nullptr;  // "WEBP" or "GIF", for the options panel's labels
  const char* section = nullptr;     // "WebPMultiOpt" or "GIFMultiOpt"
};

struct QVImageMultiEncodeSettings {
  MultiFrameOptions webp;
  MultiFrameOptions gif;
  // The frame options an output takes, by its record; null for an output without (any id).
  MultiFrameOptions* For(int32_t formatId);
  const MultiFrameOptions* For(int32_t formatId) const {
    return const_cast<QVImageMultiEncodeSettings*>(this)->For(formatId);
  }
};

// Background of transparent images.
enum : int32_t {
  BackgroundSolidColor = 0,
  BackgroundCheckerPattern = 1,
  BackgroundImageFile = 2,
};

// Rasterising vector input.
enum : int32_t {
  VectorConversionByDpi = 0,
  VectorConversionByPixelWidth = 1,
};

// One file's effects, held by every entry (and every copy of the options) given the same ones
// until one of them is changed: the thousand files of a folder added with the current effects,
// and a batch's copy of their entries, hold one record between them.
class QVSharedEffects {
 public:
  QVSharedEffects();
  // A record of its own, for one entry or many.
  QVSharedEffects(const EffectsOptions& effects);

  const EffectsOptions& operator*() const { return *record; }
  const EffectsOptions* operator->() const { return record.get(); }
  // The record to change, made the entry's own first while another holds it too.
  EffectsOptions& Edit();
  bool SharesRecordWith(const QVSharedEffects& other) const { return record == other.record; }

 private:
  std::shared_ptr<EffectsOptions> record;  // never null
};

// Per-file effects keyed by the source path exactly as the file list holds it (byte for byte).
using QVFileEffectsMap = LMap<LMapStringKeyTemplate<char>, QVSharedEffects>;

// Replaces the entry of the path, or puts a new entry at the front. False when memory ran out.
bool SetFileEffects(QVFileEffectsMap& map, const char* path, const EffectsOptions& effects);
// SetFileEffects for each path in turn, in one walk of the map rather than one a path, every
// path given one shared record. False when memory ran out (the paths before stay set).
bool SetFilesEffects(QVFileEffectsMap& map, const std::vector<std::string>& paths,
                     const EffectsOptions& effects);

// One entry for each key, holding the effects given with it (shared, not copied). Unlinked, in
// the keys' order; an entry memory ran out for is left out.
std::vector<QVFileEffectsMap::Node*> MakeFileEffectsNodes(
    const std::vector<std::pair<const char*, QVSharedEffects>>& entries);

class ConversionOptions {
 public:
  // Construction values; the multi-frame options are read from the store at once.
  ConversionOptions();
  ConversionOptions(const ConversionOptions& other);
  // Copies every member; the per-file entries are added one by one at the front, so the copy
  // lists them in reverse order, each sharing its effects with the entry it copies.
  ConversionOptions& operator=(const ConversionOptions& other);

  // Section "Options" (encode settings in "ImageEncode"). The multi-frame options are saved by
  // their own panel.
  void Save() const;
  // Absent keys take their defaults and the numbers are clamped; the default effects are read
  // once more at the end, so they come back as stored, unclamped.
  void Load();
  void Clamp();

  bool SetFileEffects(const char* path, const EffectsOptions& effects) {
    return ::SetFileEffects(fileEffects, path, effects);
  }
  bool SetFilesEffects(const std::vector<std::string>& paths, const EffectsOptions& effects) {
    return ::SetFilesEffects(fileEffects, paths, effects);
  }
  // The path's own effects, else defaultEffects.
  const EffectsOptions& GetFileEffects(const char* path) const;
  bool HasFileEffects(const char* path) const;

  std::string outputFolder;
  // Outputs of sources below this folder mirror their folder path under outputFolder.
  std::string mirrorBaseFolder;
  int32_t overwrite = 0;  // 0..3
  // Whether an output larger than its source of the same format is refused: -1 as the settings
  // say, else 0 or 1 for this run alone (a command line chose it; never stored).
  int32_t largerOutputRule = -1;
  // Whether an output larger than its source of the same format is refused: the run's choice,
  // else the stored rule, on unless both of its settings are off. *prompted (when asked for):
  // whether the settings have the user asked about such outputs. Each setting is read at most
  // once a call: a batch settles the rule into largerOutputRule once, and its files read that.
  bool RefusesLargerOutput(bool* prompted = nullptr) const;
  EffectsOptions defaultEffects;
  QVImageCodec outputFormat;
  int32_t background = BackgroundSolidColor;
  int32_t backgroundColor = 0;  // 0xRRGGBB
  std::string backgroundImagePath;
  bool promptBackground = false;
  int32_t vectorConversion = VectorConversionByDpi;
  int32_t dpi = 72;          // 60..300
  int32_t pixelWidth = 595;  // 1..5000
  bool promptDpi = true;
  LImageEncodeSettings encodeSettings;
  QVImageMultiEncodeSettings multiFrame;
  bool outputToSourceFolder = false;
  bool copyFolderStructure = false;  // kept by the options page, not here
  bool preserveMetadata = true;
  QVFileEffectsMap fileEffects;
  // A run's own record (a command line that ends its run by itself): Save writes nothing, so that
  // what the line chose is that run's alone. It belongs to the record, not to its values: copying
  // values into it or out of it leaves it as it is.
  bool forOneRun = false;
};
