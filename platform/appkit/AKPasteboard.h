// The general pasteboard (the system clipboard): one content made of typed byte strings. Writers
// clear it and add their types; readers ask for a type. The host connects it to the desktop's
// clipboard so that other programs see what we put there and we see theirs. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Type names, as the platform spells them.
extern const char* const kAKPasteboardTypeUTF8PlainText;     // "public.utf8-plain-text"
extern const char* const kAKPasteboardTypeUTF16PlainText;    // "public.utf16-plain-text"
extern const char* const kAKPasteboardTypeTraditionalText;   // 8-bit text, bytes as they are
extern const char* const kAKPasteboardTypeRTF;               // "public.rtf"

// One type of the content and its bytes.
struct AKPasteboardTypedData {
  std::string type;
  std::string bytes;
};

// What a host connects the pasteboard to.
class AKPasteboardBackend {
 public:
  virtual ~AKPasteboardBackend() = default;
  // Makes these items the desktop clipboard's content (an empty list empties it).
  virtual void Publish(const std::vector<AKPasteboardTypedData>& items) = 0;
  // The bytes of the type in the desktop clipboard's content; false when it has none.
  virtual bool Fetch(const std::string& type, std::string* bytes) = 0;
};

class AKPasteboard {
 public:
  static AKPasteboard& GetGeneral();

  // Starts a new content; the change count goes up.
  void ClearContents();
  // Adds (or replaces) a type of the current content and publishes the content.
  bool SetData(const std::string& type, const void* bytes, uint64_t length);
  // The bytes of the type, from the content published last by anyone.
  bool GetData(const std::string& type, std::string* bytes);
  bool HasType(const std::string& type);
  int64_t GetChangeCount() const { return changeCount_; }
  // Another program took the desktop's clipboard: the content changed without us.
  void NoteChangedElsewhere() { ++changeCount_; }

  // Hosts install theirs; null keeps the content inside the process (headless runs).
  void SetBackend(AKPasteboardBackend* backend) { backend_ = backend; }

 private:
  std::vector<AKPasteboardTypedData> items_;
  AKPasteboardBackend* backend_ = nullptr;
  int64_t changeCount_ = 0;
};
