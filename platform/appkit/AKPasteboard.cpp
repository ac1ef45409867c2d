/*
 * Keeps one list of typed byte strings and hands the whole list to the backend, when one is
 * installed, after each change. With a backend, reads go to it alone and items_ is just what was
 * published last from here; without one, reads search items_.
 */
#include "platform/appkit/AKPasteboard.h"

const char* const kAKPasteboardTypeUTF8PlainText = "public.utf8-plain-text";
const char* const kAKPasteboardTypeUTF16PlainText = "public.utf16-plain-text";
const char* const kAKPasteboardTypeTraditionalText = "com.apple.traditional-mac-plain-text";
const char* const kAKPasteboardTypeRTF = "public.rtf";

AKPasteboard& AKPasteboard::GetGeneral() {
  static AKPasteboard* general = new AKPasteboard;  // lives until exit
  return *general;
}

void AKPasteboard::ClearContents() {
  items_.clear();
  ++changeCount_;
  if (backend_) backend_->Publish(items_);
}

bool AKPasteboard::SetData(const std::string& type, const void* bytes, uint64_t length) {
  // Null bytes are accepted only with length 0, which stores an empty value.
  if (type.empty() || (!bytes && length)) return false;
  std::string data(static_cast<const char*>(bytes), length);
  bool replaced = false;
  // A type occurs at most once in items_: setting it again replaces its bytes and keeps its place.
  for (AKPasteboardTypedData& item : items_) {
    if (item.type == type) {
      item.bytes = std::move(data);
      replaced = true;
      break;
    }
  }
  if (!replaced) items_.push_back({type, std::move(data)});
  if (backend_) backend_->Publish(items_);
  return true;
}

bool AKPasteboard::GetData(const std::string& type, std::string* bytes) {
  if (backend_) return backend_->Fetch(type, bytes);
  for (const AKPasteboardTypedData& item : items_) {
    if (item.type == type) {
      if (bytes) *bytes = item.bytes;
      return true;
    }
  }
  return false;
}

bool AKPasteboard::HasType(const std::string& type) { return GetData(type, nullptr); }
