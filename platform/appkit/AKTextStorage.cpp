/*
 * Keeps UTF-16 text beside a list of attribute runs whose lengths add up to the length of the
 * text, and converts between UTF-8 and UTF-16. An edit clamps its range to the text, splits the
 * runs at both ends so that only whole runs change, then merges equal neighbours and reports what
 * it touched. Reports made while an edit group is open unite into one pending range, which the
 * observer receives when the outermost group ends. Outside a group each report goes out at once.
 */
#include "platform/appkit/AKTextStorage.h"

#include <algorithm>

bool AKParagraphStyle::operator==(const AKParagraphStyle& o) const {
  return alignment == o.alignment && firstLineHeadIndent == o.firstLineHeadIndent &&
         headIndent == o.headIndent && tailIndent == o.tailIndent &&
         paragraphSpacing == o.paragraphSpacing &&
         paragraphSpacingBefore == o.paragraphSpacingBefore && lineSpacing == o.lineSpacing &&
         maximumLineHeight == o.maximumLineHeight && minimumLineHeight == o.minimumLineHeight &&
         lineBreakMode == o.lineBreakMode;
}

// MergeRuns joins neighbours that compare equal here, so a new attribute must be added to this
// test or runs differing only in it would collapse into one.
bool AKTextAttributes::operator==(const AKTextAttributes& o) const {
  return font == o.font && foreground == o.foreground && background == o.background &&
         underlineColor == o.underlineColor && paragraph == o.paragraph && link == o.link &&
         baselineOffset == o.baselineOffset && underline == o.underline &&
         strikethrough == o.strikethrough;
}

AKTextAttributesRef AKMakeAttributes(const AKTextAttributes& a) {
  return std::make_shared<const AKTextAttributes>(a);
}

const AKTextAttributesRef& AKEmptyAttributes() {
  static const AKTextAttributesRef empty = std::make_shared<const AKTextAttributes>();
  return empty;
}

// ---- UTF conversions

std::u16string AKUtf16FromUtf8(const std::string& s) {
  // Malformed input never fails: each offending byte becomes one U+FFFD and decoding resumes at
  // the next byte. The bytes E2 82 41 give U+FFFD, U+FFFD, 'A'.
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the string fails here, before its missing bytes could be
    // read.
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point each sequence length may carry, indexed by length. It rejects
    // overlong forms: C0 80 decodes to 0, which is below 0x80.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair D83D
    // DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

std::string AKUtf8FromUtf16(const char16_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = s[i];
    // Only a high surrogate directly followed by a low one is combined; a lone half turns into
    // U+FFFD, so the output stays valid UTF-8.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string AKUtf8FromUtf16(const std::u16string& s) { return AKUtf8FromUtf16(s.data(), s.size()); }

bool AKIsLineBreak(char16_t c) { return c == '\n' || c == '\r' || c == 0x2029 || c == 0x2028; }

// ---- storage

std::string AKTextStorage::GetUtf8() const { return AKUtf8FromUtf16(text_); }

std::string AKTextStorage::GetUtf8(const AKRange& range) const {
  size_t start = std::min(range.location, text_.size());
  size_t end = std::min(range.End(), text_.size());
  return AKUtf8FromUtf16(text_.data() + start, end - start);
}

// With runs of 3 and 4 units, index 3 gives run 1 starting at 3. An index at or past the end gives
// the run count, with runStart set to the total length, which callers use as the append position.
size_t AKTextStorage::RunIndexAt(size_t index, size_t* runStart) const {
  size_t start = 0;
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (index < start + runs_[i].length) {
      if (runStart) *runStart = start;
      return i;
    }
    start += runs_[i].length;
  }
  if (runStart) *runStart = start;
  return runs_.size();
}

// Makes a run boundary fall on index, so that RunIndexAt(index) then finds a run starting exactly
// there. Splitting a run of 10 at 4 leaves 4 and 6 with the same attributes; an existing boundary
// or the end of the text needs no split.
void AKTextStorage::SplitAt(size_t index) {
  size_t start;
  size_t i = RunIndexAt(index, &start);
  if (i >= runs_.size() || start == index) return;
  Run tail{runs_[i].length - (index - start), runs_[i].attributes};
  runs_[i].length = index - start;
  runs_.insert(runs_.begin() + ptrdiff_t(i) + 1, tail);
}

void AKTextStorage::MergeRuns() {
  std::vector<Run> merged;
  merged.reserve(runs_.size());
  for (Run& r : runs_) {
    if (r.length == 0) continue;
    // Comparing the pointers first spares the comparison by value for shared attributes. Differing
    // pointers are dereferenced, so no run may hold null.
    if (!merged.empty() && (merged.back().attributes == r.attributes ||
                            *merged.back().attributes == *r.attributes)) {
      merged.back().length += r.length;
    } else {
      merged.push_back(r);
    }
  }
  runs_.swap(merged);
}

// Expects edited in coordinates after the change, and delta as the growth in length.
void AKTextStorage::Report(AKRange edited, ptrdiff_t delta, bool characters) {
  ++changes_;
  if (!pendingAny_) {
    pending_ = edited;
    pendingDelta_ = delta;
    pendingCharacters_ = characters;
    pendingAny_ = true;
  } else {
    // Shift the earlier range when the new change lies before its end, then unite.
    size_t start = std::min(pending_.location, edited.location);
    size_t end = pending_.End();
    // With {10, 5} pending, inserting 3 units at 2 moves the end from 15 to 18 and gives {2, 16}.
    // The signed maximum keeps a large deletion from wrapping the end below zero.
    if (edited.location <= end) end = size_t(std::max<ptrdiff_t>(ptrdiff_t(start), ptrdiff_t(end) + delta));
    end = std::max(end, edited.End());
    pending_ = {start, end - start};
    pendingDelta_ += delta;
    pendingCharacters_ = pendingCharacters_ || characters;
  }
  if (editing_ == 0) EndEditing();
}

void AKTextStorage::EndEditing() {
  // Report also calls this with no group open, so the depth must not drop below zero.
  if (editing_ > 0) --editing_;
  if (editing_ > 0 || !pendingAny_) return;
  // Cleared before the observer runs, so that an edit it makes starts a new pending range.
  pendingAny_ = false;
  AKRange r = pending_;
  r.location = std::min(r.location, text_.size());
  r.length = std::min(r.length, text_.size() - r.location);
  if (observer_) observer_->TextStorageEdited(r, pendingDelta_, pendingCharacters_);
}

void AKTextStorage::ReplaceCharacters(AKRange range, const std::u16string& text,
                                      AKTextAttributesRef attributes) {
  range.location = std::min(range.location, text_.size());
  range.length = std::min(range.length, text_.size() - range.location);
  // Must be resolved before the old runs go. Text inserted between two runs takes the attributes
  // of the character after it; at the end of the text it takes those of the last character.
  if (!attributes) {
    if (range.length > 0 || range.location < text_.size()) {
      attributes = AttributesAt(range.location);
    } else if (range.location > 0) {
      attributes = AttributesAt(range.location - 1);
    } else {
      attributes = AKEmptyAttributes();
    }
  }
  SplitAt(range.location);
  SplitAt(range.End());
  size_t start;
  size_t first = RunIndexAt(range.location, &start);
  size_t last = first;
  size_t removed = 0;
  while (last < runs_.size() && removed < range.length) removed += runs_[last++].length;
  // Replacing {3, 4} with 2 units in runs 5, 5 splits them into 3, 2, 2, 3, erases the middle two
  // and inserts a 2, leaving 3, 2, 3.
  runs_.erase(runs_.begin() + ptrdiff_t(first), runs_.begin() + ptrdiff_t(last));
  if (!text.empty()) runs_.insert(runs_.begin() + ptrdiff_t(first), Run{text.size(), attributes});
  text_.replace(range.location, range.length, text);
  MergeRuns();
  Report({range.location, text.size()}, ptrdiff_t(text.size()) - ptrdiff_t(range.length), true);
}

void AKTextStorage::ReplaceWithAttributed(AKRange range, const AKTextStorage& other) {
  // The group lets the observer see the new text and its attributes as one change.
  BeginEditing();
  range.location = std::min(range.location, text_.size());
  ReplaceCharacters(range, other.text_);
  size_t at = range.location;
  for (const Run& r : other.runs_) {
    SetAttributes({at, r.length}, r.attributes);
    at += r.length;
  }
  EndEditing();
}

void AKTextStorage::SetAttributes(AKRange range, AKTextAttributesRef attributes) {
  range.location = std::min(range.location, text_.size());
  range.length = std::min(range.length, text_.size() - range.location);
  if (range.length == 0) return;
  if (!attributes) attributes = AKEmptyAttributes();
  SplitAt(range.location);
  SplitAt(range.End());
  size_t start;
  size_t i = RunIndexAt(range.location, &start);
  while (i < runs_.size() && start < range.End()) {
    runs_[i].attributes = attributes;
    start += runs_[i].length;
    ++i;
  }
  MergeRuns();
  Report(range, 0, false);
}

void AKTextStorage::ModifyAttributes(
    AKRange range, const std::function<AKTextAttributes(const AKTextAttributes&)>& change) {
  range.location = std::min(range.location, text_.size());
  range.length = std::min(range.length, text_.size() - range.location);
  if (range.length == 0) return;
  SplitAt(range.location);
  SplitAt(range.End());
  size_t start;
  size_t i = RunIndexAt(range.location, &start);
  while (i < runs_.size() && start < range.End()) {
    // The callback runs once per run, not per character. Each result is a new object, so MergeRuns
    // has to compare by value to rejoin equal runs.
    runs_[i].attributes = AKMakeAttributes(change(*runs_[i].attributes));
    start += runs_[i].length;
    ++i;
  }
  MergeRuns();
  Report(range, 0, false);
}

AKTextAttributesRef AKTextStorage::AttributesAt(size_t index, AKRange* runRange) const {
  if (runs_.empty()) {
    if (runRange) *runRange = {0, text_.size()};
    return AKEmptyAttributes();
  }
  // An index at or past the end answers for the last character.
  if (index >= text_.size()) index = text_.size() - 1;
  size_t start;
  size_t i = RunIndexAt(index, &start);
  if (i >= runs_.size()) i = runs_.size() - 1;
  if (runRange) *runRange = {start, runs_[i].length};
  return runs_[i].attributes;
}

void AKTextStorage::CopyTo(AKRange range, AKTextStorage* out) const {
  range.location = std::min(range.location, text_.size());
  range.length = std::min(range.length, text_.size() - range.location);
  out->text_ = text_.substr(range.location, range.length);
  out->runs_.clear();
  size_t start = 0;
  for (const Run& r : runs_) {
    // Intersects each run with the range: runs of 4 and 6 with {2, 5} yield 2 and 3.
    size_t a = std::max(start, range.location), b = std::min(start + r.length, range.End());
    if (a < b) out->runs_.push_back(Run{b - a, r.attributes});
    start += r.length;
  }
  out->MergeRuns();
  // The observer of out is not called; only its change count moves.
  ++out->changes_;
}

// The result includes the closing line break. In "ab\ncd", {0, 3} stays {0, 3}, while the empty
// range {3, 0} grows to {3, 2}.
AKRange AKTextStorage::ParagraphRange(AKRange range) const {
  size_t n = text_.size();
  size_t start = std::min(range.location, n);
  while (start > 0 && !AKIsLineBreak(text_[start - 1])) --start;
  size_t end = std::min(range.End(), n);
  if (range.length > 0 && end > start && AKIsLineBreak(text_[end - 1])) {
    // A range ending just after a break ends its paragraph there.
  } else {
    while (end < n && !AKIsLineBreak(text_[end])) ++end;
    if (end < n) {
      // Takes CR LF as one break, so the paragraph does not end between the two.
      if (text_[end] == '\r' && end + 1 < n && text_[end + 1] == '\n') ++end;
      ++end;
    }
  }
  return {start, end - start};
}
