// The outputs that are no format of the registry, each a record of what the batch, Combine, the
// output-format box and the command line ask of it; and the output a conversion writes, a format
// or one of these kinds. A kind is a type of its own, never a format id, so a format added to the
// registry is never taken for one. Header only: the launcher reads the names too.
#pragma once

#include <cstdint>

#include "codecs/LImageCodec.h"

enum class QVOutputKind : uint8_t { kDocx, kHtml5, kHeic, kRaw };

// Who writes a kind's file.
enum class QVOutputWriter : uint8_t {
  kNone,           // a name a settings file may hold that nothing writes: its files are refused
  kDocument,       // the batch and Combine collect every picture into one document
  kSelectionPage,  // the window writes one page of the selected pictures instead of a batch
};

struct QVOutputKindRecord {
  QVOutputKind kind;
  const char* name;       // stored, shown in statuses, and -OutputFormat's (any case)
  const char* extension;  // of the file written
  const char* boxText;    // the output-format box's descriptive entry
  QVOutputWriter writer;
  // The registry format its pictures are encoded in, judged by (sizes, the format filter); -1
  // for none.
  int32_t pictureFormat;
  bool keepsAlpha;          // its pictures keep transparency, else flattened
  bool keepsColourProfile;  // its pictures carry their profile, else are given sRGB values
  bool combines;            // Combine writes it, and a batch puts every page into one file
  bool hasSettingsWindow;   // pictureFormat's settings window sets its encoder
  // The output-format box and -OutputFormat offer it; HEIC and RAW are only read back.
  bool offered;
  bool behindHtml5Flag;  // offered only where the HTML5 feature flag is on
};

inline constexpr int kOutputKindCount = 4;

// clang-format off
inline constexpr QVOutputKindRecord kOutputKindRecords[kOutputKindCount] = {
    // Word processors read a document's pictures as sRGB.
    {QVOutputKind::kDocx, "DOCX", ".docx", "DOCX - Word Document", QVOutputWriter::kDocument,
     kImageCodecPNG, true, false, true, false, true, false},
    {QVOutputKind::kHtml5, "HTML5", ".html5", "HTML5 - Hypertext Markup Language 5",
     QVOutputWriter::kSelectionPage, -1, false, false, false, false, true, true},
    {QVOutputKind::kHeic, "HEIC", ".heic", nullptr, QVOutputWriter::kNone, -1, false, false, false,
     false, false, false},
    {QVOutputKind::kRaw, "RAW", ".raw", nullptr, QVOutputWriter::kNone, -1, false, false, false,
     false, false, false},
};
// clang-format on
static_assert(
    [] {
      for (int i = 0; i < kOutputKindCount; ++i)
        if (static_cast<int>(kOutputKindRecords[i].kind) != i) return false;
      return true;
    }(),
    "a kind's record stands at its own place");

constexpr const QVOutputKindRecord& OutputKindRecord(QVOutputKind kind) {
  return kOutputKindRecords[static_cast<int>(kind)];
}

// What a conversion writes: a format of the registry, an output kind of its own, or nothing.
class QVOutput {
 public:
  constexpr QVOutput() = default;
  constexpr QVOutput(QVOutputKind kind) : tag(Tag::kKind), kindValue(kind) {}
  // Nothing for an id outside the registry.
  static constexpr QVOutput Format(int32_t id) {
    QVOutput output;
    if (IsValidImageCodecId(id)) {
      output.tag = Tag::kFormat;
      output.id = id;
    }
    return output;
  }

  constexpr bool IsNone() const { return tag == Tag::kNone; }
  // The registry id; -1 for a kind or nothing.
  constexpr int32_t FormatId() const { return tag == Tag::kFormat ? id : -1; }
  // The kind's record; null for a format or nothing.
  constexpr const QVOutputKindRecord* Kind() const {
    return tag == Tag::kKind ? &OutputKindRecord(kindValue) : nullptr;
  }
  // The registry format its pictures are written in: its own, or its kind's; -1 for none.
  constexpr int32_t PictureFormat() const {
    return tag == Tag::kKind ? Kind()->pictureFormat : FormatId();
  }
  constexpr bool operator==(const QVOutput& other) const {
    return tag == other.tag &&
           (tag == Tag::kNone ||
            (tag == Tag::kFormat ? id == other.id : kindValue == other.kindValue));
  }

  // The output-format box and the output icons keep an entry's output as an integer of its
  // item data: a format's id, a kind numbered past every id, nothing past the kinds.
  static constexpr int32_t kFirstKindValue = kImageCodecCount + 1;
  static constexpr int32_t kNoneValue = kFirstKindValue + kOutputKindCount;
  constexpr int32_t EntryValue() const {
    return tag == Tag::kFormat ? id
           : tag == Tag::kKind ? kFirstKindValue + static_cast<int32_t>(kindValue)
                               : kNoneValue;
  }
  // Nothing for a value that names no output (a heading, a separator).
  static constexpr QVOutput FromEntryValue(int64_t value) {
    if (value >= kFirstKindValue && value < kNoneValue)
      return QVOutput(static_cast<QVOutputKind>(value - kFirstKindValue));
    return value >= 0 && value < kImageCodecCount ? Format(int32_t(value)) : QVOutput();
  }

 private:
  enum class Tag : uint8_t { kNone, kFormat, kKind };
  Tag tag = Tag::kNone;
  int32_t id = -1;
  QVOutputKind kindValue = QVOutputKind::kDocx;
};
