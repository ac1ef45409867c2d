/*
 * Cuts pieces off NUL-terminated text by advancing a cursor, while the text itself stays
 * unchanged. The field reader uses CopyTextUntilChar for the quoted parts of a field, and a null
 * text is read as an empty one there.
 */
#include "base/strings/LTextScan.h"

#include <cstring>

#include "base/strings/LFormat.h"
#include "base/strings/LTextUtils.h"

void LCommaFieldReader::Begin(const char* text) {
  cursor = text != nullptr ? text : "";
  field.Clear();
  atEnd = false;
  while (IsBlankOrControl(*cursor)) ++cursor;
  NextField();
}

void LCommaFieldReader::NextField() {
  // A comma at the very end adds no empty field: "a," gives a and then atEnd, while "a,,b" has an
  // empty field in the middle.
  if (*cursor == 0) {
    field.Clear();
    atEnd = true;
    return;
  }
  if (*cursor == '"') {
    ++cursor;
    cursor += CopyTextUntilChar(cursor, '"', &field);
    // Without a closing quote the field has already taken the rest of the text, and the cursor
    // stands at its end.
    if (*cursor == '"') {
      ++cursor;
      LStringLongTemplate<char> part;
      // A quote right after the closing one continues the field: from "a""b" the first copy gives
      // a, then this loop adds one quote and b.
      while (*cursor == '"') {
        ++cursor;
        AppendToLongStringSink(field, "\"", 1);
        cursor += CopyTextUntilChar(cursor, '"', &part);
        if (*cursor == '"') ++cursor;
        AppendToLongStringSink(field, part.CStr(), part.length);
      }
      // Whatever stands between the closing quote and the comma is not part of the field.
      while (*cursor != 0 && *cursor != ',') ++cursor;
      if (*cursor == ',') ++cursor;
    }
  } else {
    const char* comma = strchr(cursor, ',');
    uint64_t count = comma != nullptr ? uint64_t(comma - cursor) : strlen(cursor);
    const char* start = cursor;
    cursor += count;
    if (*cursor == ',') ++cursor;
    while (count > 0 && IsBlankOrControl(start[count - 1])) --count;
    field.Reserve(kShortStringSize);
    field.Clear();
    AppendToLongStringSink(field, start, count);
  }
  while (IsBlankOrControl(*cursor)) ++cursor;
}

uint64_t CopyTextUntilChar(const char* text, char stop, LStringLongTemplate<char>* out) {
  if (text == nullptr) text = "";
  const char* end = strchr(text, stop);
  const uint64_t count = end != nullptr ? uint64_t(end - text) : strlen(text);
  if (out != nullptr) {
    out->Reserve(kShortStringSize);
    out->Clear();
    AppendToLongStringSink(*out, text, count);
  }
  return count;
}

void SplitAtPattern(const char** cursor, const char* pattern, char* out) {
  if (out == nullptr) return;
  out[0] = 0;
  if (cursor == nullptr || *cursor == nullptr) return;
  const char* text = *cursor;
  // An empty pattern would match without moving and hold the caller's loop in place.
  const char* found = pattern != nullptr && *pattern != 0 ? strstr(text, pattern) : nullptr;
  const uint64_t count = found != nullptr ? uint64_t(found - text) : strlen(text);
  // The limit applies to the copy alone. The cursor moves by the full count and stops on the
  // pattern, so a caller must step past it before splitting again.
  const uint64_t kept = count < kShortStringLimit ? count : kShortStringLimit;
  memcpy(out, text, kept);
  out[kept] = 0;
  *cursor = text + count;
}

void MakeChar16String(int character, uint16_t* out) {
  if (out == nullptr) return;
  // Needs room for two units. A value above 0xFFFF loses its upper bits: 0x1F600 is stored as
  // 0xF600.
  out[0] = static_cast<uint16_t>(character & 0xFFFF);
  out[1] = 0;
}
