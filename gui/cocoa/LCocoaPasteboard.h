// Between the framework and the pasteboards: a watcher that tells the main window when the
// clipboard's content changed (noticed at the user's next click), and a small record over the
// clipboard that reads and writes flavours by type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AKPasteboard;

// What the watcher tells (the main window's clipboard-change operation).
class LClipboardChangeListener {
 public:
  virtual ~LClipboardChangeListener() = default;
  virtual void OnClipboardChange() = 0;
};

class LCocoaPasteBoard {
 public:
  explicit LCocoaPasteBoard(LClipboardChangeListener* mainWindow);
  ~LCocoaPasteBoard();
  LCocoaPasteBoard(const LCocoaPasteBoard&) = delete;
  LCocoaPasteBoard& operator=(const LCocoaPasteBoard&) = delete;

  // Starts watching: every mouse press in the program checks the change count.
  void ScheduleEventMonitorHandle();
  void CheckForChangesInPasteboard();

  LClipboardChangeListener* pMainWindow;
  int64_t iLastChangeCount = 0;

 private:
  uint64_t localEventMonitor_ = 0;
  AKPasteboard* pasteboard_;
};

// The clipboard as the base library's clipboard functions use it: one item of typed flavours.
struct ClipboardPasteboard {
  bool IsOpen() const { return pasteboard != nullptr; }
  bool Open();
  void Synchronize() {}
  bool Clear();
  bool HasFlavor(const std::string& type) const;
  bool GetFlavorData(const std::string& type, std::vector<uint8_t>* data) const;
  uint64_t PutFlavorData(const std::string& type, const std::vector<uint8_t>& data);
  uint64_t PutFlavorBytes(const std::string& type, const void* bytes, uint64_t length);

  AKPasteboard* pasteboard = nullptr;
  uint64_t reserved = 0;
  uint64_t itemId = 0;     // the item flavours are written to
  uint64_t itemCount = 0;  // items when opened
};

// Whether a type conforms to another (itself, or a more general type of the same kind).
bool TypeConformsTo(const std::string& type, const std::string& general);
// The first flavour of the 1-based item that conforms to the type: true (and its bytes, unless
// only checking) when there is one.
bool CopyPasteboardItemFlavor(AKPasteboard* pasteboard, uint64_t itemIndex, const std::string& type,
                              std::string* data, bool checkOnly);
