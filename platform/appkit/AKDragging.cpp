/*
 * Carries a drag from its source to the view that receives it, and converts between paths and file
 * URLs. A running session turns pointer moves into a window and a point in it; the window side
 * then finds a view that accepts one of the pasteboard's types and sends it the enter, update,
 * exit or drop calls. The view last entered is stored on the window itself, so successive calls
 * share that state. Updates come first, then either a drop or an exit, and both of those clear the
 * stored view.
 */
#include "platform/appkit/AKDragging.h"

#include <algorithm>
#include <atomic>

#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKView.h"
#include "platform/appkit/AKWindow.h"

const char* const kAKPasteboardTypeFileURL = "public.file-url";
const char* const kAKPasteboardTypeURLList = "text/uri-list";
const char* const kAKPasteboardTypePromisedFileURL = "com.apple.pasteboard.promised-file-url";
const char* const kAKPasteboardTypeFilePromiseItem = "com.apple.UXCollectionView.draggingitem";

namespace {

// Only the address matters: it is the key under which a window stores its current destination
// view.
const char kDestinationKey = 0;

// Starts at the view that was hit and climbs through its superviews, so a plain label inside a
// registered container still leads to the container. Null when nothing on the way up accepts a
// type the pasteboard holds.
AKView* DestinationAt(AKWindow* window, AKDraggingInfo* info) {
  AKView* content = window ? window->GetContentView() : nullptr;
  if (!content || !info->pasteboard) return nullptr;
  AKView* hit = content->HitTest(info->locationInWindow);
  for (AKView* v = hit; v; v = v->GetSuperview()) {
    for (const std::string& t : v->GetRegisteredDraggedTypes()) {
      if (info->pasteboard->HasType(t)) return v;
    }
  }
  return nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- items and pasteboards

void AKPasteboardItem::SetData(const std::string& type, const std::string& bytes) {
  // types_ and data_ are parallel, so index i must mean the same entry in both. Setting a type
  // again replaces its bytes in place and keeps its position.
  for (size_t i = 0; i < types_.size(); ++i) {
    if (types_[i] == type) {
      data_[i] = bytes;
      return;
    }
  }
  types_.push_back(type);
  data_.push_back(bytes);
}

// bytes may be null to test for presence alone; it is left untouched when the type is missing.
bool AKPasteboardItem::GetData(const std::string& type, std::string* bytes) const {
  for (size_t i = 0; i < types_.size(); ++i) {
    if (types_[i] == type) {
      if (bytes) *bytes = data_[i];
      return true;
    }
  }
  return false;
}

bool AKPasteboardItem::HasType(const std::string& type) const {
  return std::find(types_.begin(), types_.end(), type) != types_.end();
}

AKRef<AKPasteboardItem> AKPasteboardItem::ForFile(const std::string& path) {
  auto item = AKMake<AKPasteboardItem>();
  item->SetData(kAKPasteboardTypeFileURL, AKFileURLFromPath(path));
  return item;
}

std::string AKPasteboardItem::GetFilePath() const {
  std::string url;
  if (!GetData(kAKPasteboardTypeFileURL, &url)) return {};
  return AKPathFromFileURL(url);
}

AKDraggingPasteboard::AKDraggingPasteboard() {
  static std::atomic<int> counter{0};
  name_ = "drag pasteboard " + std::to_string(++counter);
}

// A failed promise doesn't stop the loop: the remaining items are still written, and the result
// only tells that at least one failed. Items without a promise count as success.
bool AKDraggingPasteboard::FulfilPromises() {
  bool ok = true;
  for (AKRef<AKPasteboardItem>& item : items) {
    if (item->promise && !item->promise->WritePromisedFiles(pasteLocation)) ok = false;
  }
  return ok;
}

// The union of the items' types, without duplicates, in the order they are first met.
std::vector<std::string> AKDraggingPasteboard::GetTypes() const {
  std::vector<std::string> out;
  for (const AKRef<AKPasteboardItem>& item : items) {
    for (const std::string& t : item->GetTypes()) {
      if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    }
  }
  return out;
}

bool AKDraggingPasteboard::HasType(const std::string& type) const {
  for (const AKRef<AKPasteboardItem>& item : items) {
    if (item->HasType(type)) return true;
  }
  return false;
}

// ---- the destination side of a window

unsigned AKWindowDraggingUpdated(AKWindow* window, AKDraggingInfo* info, bool entered) {
  if (!window || !info) return kAKDragOperationNone;
  AKRef<AKWindow> keep(window);
  info->destinationWindow = window;
  // This reference keeps the previous view alive while it is told of the exit and its association
  // is replaced.
  AKRef<AKView> current(static_cast<AKView*>(window->GetAssociatedObject(&kDestinationKey)));
  AKView* target = DestinationAt(window, info);
  // A changed target gets an exit for the old view and an enter for the new one. With entered set
  // and the same target, the view is entered again without an exit.
  if (target != current.Get() || entered) {
    if (current && target != current.Get()) current->DraggingExited(info);
    window->SetAssociatedObject(&kDestinationKey, target);
    if (!target) return kAKDragOperationNone;
    if (target != current.Get() || entered) return target->DraggingEntered(info);
  }
  return target ? target->DraggingUpdated(info) : kAKDragOperationNone;
}

void AKWindowDraggingExited(AKWindow* window, AKDraggingInfo* info) {
  if (!window) return;
  AKRef<AKView> current(static_cast<AKView*>(window->GetAssociatedObject(&kDestinationKey)));
  // Cleared before the callbacks, so the window no longer names this view while they run.
  window->RemoveAssociation(&kDestinationKey);
  if (current) {
    current->DraggingExited(info);
    current->DraggingEnded(info);
  }
}

bool AKWindowPerformDrop(AKWindow* window, AKDraggingInfo* info) {
  if (!window || !info) return false;
  AKRef<AKWindow> keep(window);
  info->destinationWindow = window;
  AKRef<AKView> target(static_cast<AKView*>(window->GetAssociatedObject(&kDestinationKey)));
  // Covers a drop with no stored destination, for instance when no update came before it.
  if (!target) target = DestinationAt(window, info);
  window->RemoveAssociation(&kDestinationKey);
  if (!target) return false;
  // A refusal in the prepare step skips the perform step. Conclude follows success only, while the
  // ended call reaches the target either way.
  bool ok = target->PrepareForDragOperation(info) && target->PerformDragOperation(info);
  if (ok) target->ConcludeDragOperation(info);
  target->DraggingEnded(info);
  return ok;
}

// ---- drags inside the program

AKRef<AKDraggingSession> AKMakeDraggingSession(AKView* view, AKDraggingPasteboard* pasteboard,
                                               AKDraggingSource* source) {
  auto session = AKMake<AKDraggingSession>();
  session->pasteboard = pasteboard;
  session->source = source;
  session->sourceView = view;
  return session;
}

void AKRunDraggingSession(AKDraggingSession* session, AKEvent* event) {
  if (!session || !session->sourceView || !event) return;
  AKRef<AKDraggingSession> keep(session);
  AKDraggingPasteboard* pasteboard = session->pasteboard.Get();
  AKDraggingSource* source = session->source;
  auto info = AKMake<AKDraggingInfo>();
  info->pasteboard = pasteboard;
  info->source = session;
  info->sourceOperationMask = source ? source->DraggingSourceOperationMask(true) : kAKDragOperationCopy;
  static int64_t sequence = 0;
  info->sequenceNumber = ++sequence;
  AKRef<AKWindow> over;
  unsigned operation = kAKDragOperationNone;
  // The first visible window in the application's order whose content area holds the point; null
  // over title bars or outside the windows.
  auto windowAt = [](AKPoint screen) -> AKWindow* {
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) {
      if (w->IsVisible() && w->GetContentRectOnScreen().ContainsPoint(screen)) return w;
    }
    return nullptr;
  };
  auto moveTo = [&](AKEvent* e) {
    AKPoint screen = e->LocationOnScreen();
    session->screenPoint = screen;
    AKWindow* w = windowAt(screen);
    // The old window is left before the new one is entered, and its answer is dropped, so
    // releasing outside all windows can't reuse it.
    if (over && over.Get() != w) {
      AKWindowDraggingExited(over.Get(), info.Get());
      operation = kAKDragOperationNone;
    }
    bool entered = w && over.Get() != w;
    over = w;
    if (w) {
      info->locationInWindow = w->ConvertPointFromScreen(screen);
      operation = AKWindowDraggingUpdated(w, info.Get(), entered);
    }
    if (source) source->DraggingSessionMovedToPoint(session, screen);
  };
  // The starting event counts as a move, so a destination is known even if the pointer never moves
  // again.
  moveTo(event);
  AKRef<AKEvent> up = AKControl::TrackMouse(event, [&](AKEvent* e) { moveTo(e); });
  bool dropped = false;
  if (over && operation != kAKDragOperationNone) dropped = AKWindowPerformDrop(over.Get(), info.Get());
  else if (over) AKWindowDraggingExited(over.Get(), info.Get());
  // The source gets the destination's last answer only if the drop succeeded: an accepted copy
  // reports 1, a refused one 0.
  session->endOperation = dropped ? operation : kAKDragOperationNone;
  if (source) source->DraggingSessionEndedAtPoint(session, session->screenPoint, session->endOperation);
}

// ---- file URLs

std::string AKFileURLFromPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Works on bytes, unsigned so that c >> 4 stays within 0 to 15. A space (0x20) becomes "%20";
  // slashes stay as separators.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string AKPathFromFileURL(const std::string& url) {
  std::string rest;
  if (url.compare(0, 7, "file://") == 0) {
    rest = url.substr(7);
    if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return {};
  } else if (!url.empty() && url[0] == '/') {
    rest = url;
  } else {
    return {};
  }
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Needs two hex digits after the percent sign, otherwise the sign is kept as it stands. "%41"
    // gives 4 * 16 + 1 = 65, the letter A.
    if (rest[i] == '%' && i + 2 < rest.size() + 0 && HexValue(rest[i + 1]) >= 0 &&
        HexValue(rest[i + 2]) >= 0) {
      out += char(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    } else if (rest[i] == '\r' || rest[i] == '\n') {
      break;
    } else {
      out += rest[i];
    }
  }
  return out;
}
