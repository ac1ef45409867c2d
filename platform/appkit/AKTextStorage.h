// Attributed text: a UTF-16 string (lengths and ranges count UTF-16 units, as the platform's
// strings do) with runs of shared, immutable attribute records (font, colours, underline and
// strike-through, paragraph style, link). Changes are reported to an observer (the layout) with
// the range they touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKFont.h"

struct AKRange {
  size_t location = 0;
  size_t length = 0;
  size_t End() const { return location + length; }
  bool operator==(const AKRange& o) const { return location == o.location && length == o.length; }
  bool operator!=(const AKRange& o) const { return !(*this == o); }
  bool Contains(size_t index) const { return index >= location && index < End(); }
};

// The platform's "not found" location.
constexpr size_t kAKNotFound = size_t(INT64_MAX);

struct AKParagraphStyle {
  int alignment = 4;  // natural (the platform's numbering: 0 left, 1 right, 2 centre)
  double firstLineHeadIndent = 0;
  double headIndent = 0;
  double tailIndent = 0;
  double paragraphSpacing = 0;        // after the paragraph
  double paragraphSpacingBefore = 0;  // before it
  double lineSpacing = 0;
  double maximumLineHeight = 0;  // 0: none
  double minimumLineHeight = 0;
  int lineBreakMode = 0;
  bool operator==(const AKParagraphStyle& o) const;
  bool operator!=(const AKParagraphStyle& o) const { return !(*this == o); }
};

struct AKTextAttributes {
  std::optional<AKFont> font;
  std::optional<AKColor> foreground;
  std::optional<AKColor> background;
  std::optional<AKColor> underlineColor;
  std::optional<AKParagraphStyle> paragraph;
  std::string link;
  double baselineOffset = 0;
  int underline = 0;
  int strikethrough = 0;
  bool operator==(const AKTextAttributes& o) const;
  bool operator!=(const AKTextAttributes& o) const { return !(*this == o); }
};
using AKTextAttributesRef = std::shared_ptr<const AKTextAttributes>;

AKTextAttributesRef AKMakeAttributes(const AKTextAttributes& attributes);
// The empty record (no attribute set), shared.
const AKTextAttributesRef& AKEmptyAttributes();

class AKTextStorageObserver {
 public:
  virtual ~AKTextStorageObserver() = default;
  // The characters or attributes of a range changed; delta is the change of the length. The
  // range is that of the new text.
  virtual void TextStorageEdited(const AKRange& edited, ptrdiff_t delta, bool charactersChanged) = 0;
};

class AKTextStorage {
 public:
  struct Run {
    size_t length;
    AKTextAttributesRef attributes;
  };

  AKTextStorage() = default;
  AKTextStorage(const AKTextStorage&) = delete;
  AKTextStorage& operator=(const AKTextStorage&) = delete;

  const std::u16string& GetString() const { return text_; }
  size_t GetLength() const { return text_.size(); }
  std::string GetUtf8() const;
  std::string GetUtf8(const AKRange& range) const;
  const std::vector<Run>& GetRuns() const { return runs_; }

  // Replaces the range (cut to the text) with text carrying the attributes; null attributes take
  // those of the first replaced character, or of the character before, or the empty record.
  void ReplaceCharacters(AKRange range, const std::u16string& text,
                         AKTextAttributesRef attributes = nullptr);
  void SetString(const std::u16string& text, AKTextAttributesRef attributes = nullptr) {
    ReplaceCharacters({0, text_.size()}, text, std::move(attributes));
  }
  // Replaces the range with another attributed text (its runs kept).
  void ReplaceWithAttributed(AKRange range, const AKTextStorage& other);
  void SetAttributes(AKRange range, AKTextAttributesRef attributes);
  // Rebuilds the attributes of every run touching the range, cut to the range.
  void ModifyAttributes(AKRange range,
                        const std::function<AKTextAttributes(const AKTextAttributes&)>& change);
  // The attributes at an index (the last character's at the end) and the run's range.
  AKTextAttributesRef AttributesAt(size_t index, AKRange* runRange = nullptr) const;
  // A copy of a part (characters and runs).
  void CopyTo(AKRange range, AKTextStorage* out) const;

  // Groups change reports: the observer hears once, at the outermost end.
  void BeginEditing() { ++editing_; }
  void EndEditing();
  void SetObserver(AKTextStorageObserver* observer) { observer_ = observer; }
  // Counts every change (for caches of derived values).
  uint64_t GetChangeCount() const { return changes_; }

  // The paragraph around a range: from after the previous line break to after the next one.
  AKRange ParagraphRange(AKRange range) const;

 private:
  size_t RunIndexAt(size_t index, size_t* runStart) const;
  void SplitAt(size_t index);  // makes index a run boundary
  void MergeRuns();
  void Report(AKRange edited, ptrdiff_t delta, bool characters);

  std::u16string text_;
  std::vector<Run> runs_;
  AKTextStorageObserver* observer_ = nullptr;
  AKRange pending_;
  ptrdiff_t pendingDelta_ = 0;
  uint64_t changes_ = 0;
  int editing_ = 0;
  bool pendingAny_ = false;
  bool pendingCharacters_ = false;
};

// UTF-8 and UTF-16 conversions; invalid input bytes become U+FFFD.
std::u16string AKUtf16FromUtf8(const std::string& text);
std::string AKUtf8FromUtf16(const std::u16string& text);
std::string AKUtf8FromUtf16(const char16_t* text, size_t length);
// Whether the code unit is a line break (LF, CR, or the paragraph and line separators).
bool AKIsLineBreak(char16_t c);
