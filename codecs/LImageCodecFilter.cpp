/*
 * Decides which formats may be opened or saved and builds the file-type lists that offer them. The
 * iterator and the pattern and list builders ask the same filter, through IsFormatAllowedBy.
 * BuildFormatFilterList allocates a linked list that the caller releases with FreeFileTypeList,
 * and BuildFilterPatternText flattens such a list into text.
 */
#include "codecs/LImageCodecFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

bool LImageCodecFilter::IsFormatAllowed(LImageCodec id, int mode) {
  if (!id.IsValid() || IsSvgFormatId(id.id)) return false;
  if (mode == kImageCodecModeOpen) return id.CanRead();
  if (mode == kImageCodecModeSave) return id.CanWrite();
  return false;
}

LImageCodecIterator::LImageCodecIterator(LImageCodecFilter* filter, int mode)
    : filter(filter), mode(mode), current(kImageCodecNone) {
  if (mode == kImageCodecModeOpen || mode == kImageCodecModeSave) {
    // Next advances before it tests, so starting from -1 makes id 0 the first candidate.
    Next();
  } else {
    current = kImageCodecCount;
  }
}

void LImageCodecIterator::Next() {
  if (IsAtEnd()) return;
  do {
    ++current;
  } while (current < kImageCodecCount && !IsFormatAllowedBy(filter, current, mode));
}

bool BuildFormatPattern(LStringLongTemplate<char>& pattern, int32_t id, int mode,
                        LImageCodecFilter* filter) {
  pattern.Clear();
  if (IsValidImageCodecId(id) && !IsFormatAllowedBy(filter, id, mode)) return false;
  for (int32_t i = 0; i < kImageCodecExtensionCount; ++i) {
    const LImageCodecExtension& entry = *GetImageCodecExtension(i);
    bool taken = id == kImageCodecNone || entry.id == id ||
                 // Canon's newer raw files belong on the Canon line of the lists.
                 (id == kImageCodecRawCanon && entry.id == kImageCodecCR3);
    // The extension's own format is asked about as well, so a filter that allows id 26 but refuses
    // 52 gets "*.cr2;*.crw" without "*.cr3".
    if (!taken || !IsFormatAllowedBy(filter, entry.id, mode)) continue;
    if (!pattern.IsEmpty()) pattern.AppendChar(';');
    pattern.AppendChar('*');
    pattern.Append(entry.extension);
  }
  return true;
}

bool BuildFormatFilterList(FormatFilterEntry*& list, int mode, LImageCodecFilter* filter) {
  // Freed before the mode is checked, so the list must be null or valid on entry.
  FreeFileTypeList(list);
  if (mode != kImageCodecModeOpen && mode != kImageCodecModeSave) return false;
  uint64_t count = 0;
  for (int32_t id = 0; id < kImageCodecCount; ++id) {
    if (id == kImageCodecCR3 || !IsFormatAllowedBy(filter, id, mode)) continue;
    FormatFilterEntry* entry = new (std::nothrow) FormatFilterEntry;
    // The entries built so far stay in the list, for the caller to free.
    if (!entry) return false;
    entry->id = id;
    if (!BuildFormatPattern(entry->pattern, id, mode, filter)) {
      delete entry;
      return false;
    }
    LImageCodec codec(id);
    entry->text.Format("%s (%s)", codec.GetDescription(), entry->pattern.CStr());
    entry->next = list;
    list = entry;
    ++count;
  }
  if (count == 0) return false;

  FormatFilterEntry* entries[kImageCodecCount];
  uint64_t n = 0;
  for (FormatFilterEntry* entry = list; entry; entry = entry->next) entries[n++] = entry;
  // Entries were put in front, so equal texts stay in descending id order.
  std::stable_sort(entries, entries + n,
                   [](const FormatFilterEntry* a, const FormatFilterEntry* b) {
                     return strcmp(a->text.CStr(), b->text.CStr()) < 0;
                   });
  for (uint64_t i = 0; i + 1 < n; ++i) entries[i]->next = entries[i + 1];
  entries[n - 1]->next = nullptr;
  list = entries[0];
  return true;
}

void BuildFilterPatternText(const FormatFilterEntry* list, LStringLongTemplate<char>& text) {
  text.Clear();
  for (const FormatFilterEntry* entry = list; entry; entry = entry->next) {
    // Texts and patterns alternate, so leaving out one half alone would shift the pairs after it.
    if (entry->text.IsEmpty() || entry->pattern.IsEmpty()) continue;
    text.AppendString(entry->text);
    text.AppendChar('\0');
    text.AppendString(entry->pattern);
    text.AppendChar('\0');
  }
}

void FreeFileTypeList(FormatFilterEntry*& list) {
  while (list) {
    // Read before the delete, which ends the entry's life. The list ends as null, so a second call
    // does nothing.
    FormatFilterEntry* next = list->next;
    delete list;
    list = next;
  }
}
