/*
 * Watches the general pasteboard for changes and reads and writes typed data on it. The watcher
 * compares the pasteboard's change count with the last one seen, on mouse presses once
 * ScheduleEventMonitorHandle has run, and tells its listener when they differ. The clipboard
 * record works separately and must be opened first; until then its reads and writes fail. Reads
 * widen the requested type to more specific ones that conform to it, while writes use exactly the
 * type given.
 */
#include "gui/cocoa/LCocoaPasteboard.h"

#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKPasteboard.h"

// ---- watcher

LCocoaPasteBoard::LCocoaPasteBoard(LClipboardChangeListener* mainWindow)
    : pMainWindow(mainWindow), pasteboard_(&AKPasteboard::GetGeneral()) {}

// The monitor's callback holds a bare this, so it must be removed before the object goes away.
LCocoaPasteBoard::~LCocoaPasteBoard() {
  pMainWindow = nullptr;
  if (localEventMonitor_) AKApplication::GetShared()->RemoveLocalEventMonitor(localEventMonitor_);
}

void LCocoaPasteBoard::ScheduleEventMonitorHandle() {
  // Every client of the display sees its own presses without any permission, so the watcher
  // always takes the monitor route; changes by other programs reach the change count through
  // the host.
  if (localEventMonitor_) return;
  const uint64_t mask = AKEventMaskFromType(kAKEventLeftMouseDown) |
                        AKEventMaskFromType(kAKEventRightMouseDown) |
                        AKEventMaskFromType(kAKEventOtherMouseDown);
  localEventMonitor_ = AKApplication::GetShared()->AddLocalEventMonitor(
      mask, [this](AKEvent*) { CheckForChangesInPasteboard(); });
}

void LCocoaPasteBoard::CheckForChangesInPasteboard() {
  const int64_t count = pasteboard_->GetChangeCount();
  // The count is stored before the listener runs, so a check made from inside the callback does
  // not report the same change again.
  if (count == iLastChangeCount) return;
  iLastChangeCount = count;
  if (pMainWindow) pMainWindow->OnClipboardChange();
}

// ---- clipboard record

bool TypeConformsTo(const std::string& type, const std::string& general) {
  // Conformance runs one way: "public.utf8-plain-text" conforms to "public.text", but not the
  // reverse.
  if (type.empty() || general.empty()) return false;
  if (type == general) return true;
  static const char* const kText[] = {"public.utf8-plain-text", "public.utf16-plain-text",
                                      "public.plain-text", "com.apple.traditional-mac-plain-text"};
  bool plain = false;
  for (const char* t : kText) plain = plain || type == t;
  if (plain && (general == "public.plain-text" || general == "public.text")) return true;
  if (type == "public.rtf" && general == "public.text") return true;
  return false;
}

bool CopyPasteboardItemFlavor(AKPasteboard* pasteboard, uint64_t itemIndex, const std::string& type,
                              std::string* data, bool checkOnly) {
  // The general pasteboard holds one item.
  if (!pasteboard || type.empty() || itemIndex != 1) return false;
  static const char* const kKnown[] = {"public.utf8-plain-text", "public.utf16-plain-text",
                                       "com.apple.traditional-mac-plain-text", "public.rtf"};
  // The exact type is tried first, then the known types in table order. Asking for "public.text"
  // tries itself, UTF-8, UTF-16, traditional Mac text and RTF; asking for "public.plain-text"
  // never reaches RTF.
  std::vector<std::string> candidates = {type};
  for (const char* k : kKnown)
    if (k != type && TypeConformsTo(k, type)) candidates.push_back(k);
  for (const std::string& t : candidates) {
    if (checkOnly ? pasteboard->HasType(t) : pasteboard->GetData(t, data)) return true;
  }
  return false;
}

bool ClipboardPasteboard::Open() {
  pasteboard = &AKPasteboard::GetGeneral();
  itemId = 1;
  itemCount = 1;
  return true;
}

bool ClipboardPasteboard::Clear() {
  if (!pasteboard) return false;
  pasteboard->ClearContents();
  itemId = 1;
  return true;
}

bool ClipboardPasteboard::HasFlavor(const std::string& type) const {
  for (uint64_t i = 1; pasteboard && i <= itemCount; ++i)
    if (CopyPasteboardItemFlavor(pasteboard, i, type, nullptr, true)) return true;
  return false;
}

bool ClipboardPasteboard::GetFlavorData(const std::string& type, std::vector<uint8_t>* data) const {
  for (uint64_t i = 1; pasteboard && i <= itemCount; ++i) {
    std::string bytes;
    if (!CopyPasteboardItemFlavor(pasteboard, i, type, &bytes, false)) continue;
    // The bytes are copied unconverted from whichever candidate matched. A null data turns the
    // call into a presence test.
    if (data) data->assign(bytes.begin(), bytes.end());
    return true;
  }
  return false;
}

uint64_t ClipboardPasteboard::PutFlavorData(const std::string& type, const std::vector<uint8_t>& data) {
  return PutFlavorBytes(type, data.data(), data.size());
}

uint64_t ClipboardPasteboard::PutFlavorBytes(const std::string& type, const void* bytes, uint64_t length) {
  if (!pasteboard || type.empty() || (!bytes && length)) return 0;
  // Null bytes are accepted with a zero length, and "" then stands in for the pointer.
  if (!pasteboard->SetData(type, length ? bytes : "", length)) return 0;
  return length;
}
