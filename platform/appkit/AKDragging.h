// Drag and drop: the pasteboard a drag carries (items, each with data under type names, or a
// promise of files), the dragging information a destination view is handed, and drags started
// inside the program. Drags from other programs come from the host (XDND on X); a window hands
// every drag to the deepest view under the pointer that registered one of the drag's types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKObject.h"

class AKView;
class AKWindow;
class AKEvent;

enum : unsigned {
  kAKDragOperationNone = 0,
  kAKDragOperationCopy = 1,
  kAKDragOperationLink = 2,
  kAKDragOperationGeneric = 4,
  kAKDragOperationPrivate = 8,
  kAKDragOperationMove = 16,
  kAKDragOperationDelete = 32,
  kAKDragOperationEvery = 0xFFFFFFFFu,
};

extern const char* const kAKPasteboardTypeFileURL;         // "public.file-url"
extern const char* const kAKPasteboardTypeURLList;         // the host's "text/uri-list"
extern const char* const kAKPasteboardTypePromisedFileURL;  // "com.apple.pasteboard.promised-file-url"
extern const char* const kAKPasteboardTypeFilePromiseItem;  // "com.apple.UXCollectionView.draggingitem"

// Writes promised files into a folder when asked (the drag's source keeps its promise).
class AKFilePromiseProvider : public AKObject {
 public:
  // Writes the promised files into the folder; false when it could not.
  virtual bool WritePromisedFiles(const std::string& folder) = 0;
};

class AKPasteboardItem : public AKObject {
 public:
  void SetData(const std::string& type, const std::string& bytes);
  bool GetData(const std::string& type, std::string* bytes) const;
  bool HasType(const std::string& type) const;
  const std::vector<std::string>& GetTypes() const { return types_; }
  // A file item: the type "public.file-url" with the file's URL.
  static AKRef<AKPasteboardItem> ForFile(const std::string& path);
  // The item's file path when it carries a file URL; empty otherwise.
  std::string GetFilePath() const;

  AKRef<AKFilePromiseProvider> promise;

 private:
  std::vector<std::string> types_;
  std::vector<std::string> data_;
};

class AKDraggingPasteboard : public AKObject {
 public:
  AKDraggingPasteboard();

  const std::string& GetName() const { return name_; }
  std::vector<AKRef<AKPasteboardItem>> items;
  // Where promised files are written (set by the receiver).
  std::string pasteLocation;
  // Asks the promises of the items to write into the paste location; false when one fails.
  bool FulfilPromises();
  std::vector<std::string> GetTypes() const;
  bool HasType(const std::string& type) const;

 private:
  std::string name_;
};

class AKDraggingInfo : public AKObject {
 public:
  AKRef<AKDraggingPasteboard> pasteboard;
  AKRef<AKWindow> destinationWindow;
  AKPoint locationInWindow;  // the window's base coordinates
  // The drag's source when it started inside the program; null for drags of other programs.
  AKObject* source = nullptr;
  unsigned sourceOperationMask = kAKDragOperationEvery;
  int64_t sequenceNumber = 0;
};

// A view that starts drags: told where the drag goes and how it ended.
class AKDraggingSource {
 public:
  virtual ~AKDraggingSource() = default;
  virtual unsigned DraggingSourceOperationMask(bool /*withinApplication*/) { return kAKDragOperationCopy; }
  virtual void DraggingSessionMovedToPoint(AKObject* /*session*/, AKPoint /*screenPoint*/) {}
  virtual void DraggingSessionEndedAtPoint(AKObject* /*session*/, AKPoint /*screenPoint*/,
                                           unsigned /*operation*/) {}
};

// A drag inside the program: follows the pointer until the button goes up, offering the drag to
// the destinations under it, then tells the source how it ended.
class AKDraggingSession : public AKObject {
 public:
  AKRef<AKDraggingPasteboard> pasteboard;
  AKDraggingSource* source = nullptr;
  AKRef<AKView> sourceView;
  AKPoint screenPoint;
  unsigned endOperation = kAKDragOperationNone;
};

// The two halves of it, for sources that must know their session before it runs: the session,
// and running it from the event until the button goes up.
AKRef<AKDraggingSession> AKMakeDraggingSession(AKView* view, AKDraggingPasteboard* pasteboard,
                                               AKDraggingSource* source);
void AKRunDraggingSession(AKDraggingSession* session, AKEvent* event);

// The destination side of a window, used by hosts and by drags inside the program: keeps the
// view the drag is over and forwards the steps to it.
unsigned AKWindowDraggingUpdated(AKWindow* window, AKDraggingInfo* info, bool entered);
void AKWindowDraggingExited(AKWindow* window, AKDraggingInfo* info);
// Drops on the destination under the pointer; true when it took the drop.
bool AKWindowPerformDrop(AKWindow* window, AKDraggingInfo* info);

// File URLs and paths (percent-encoding of the URL).
std::string AKFileURLFromPath(const std::string& path);
// The path of a file URL; empty when the text is no file URL.
std::string AKPathFromFileURL(const std::string& url);
