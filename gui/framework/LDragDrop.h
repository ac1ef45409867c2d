// Drops on framework views: a drag-drop handler (one call per drop, the main window's file
// drop), a typed drop target (enter, over, leave and drop with the data of one flavour), the list
// of files of a drop, and the drag source's session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/AKDragging.h"

class LWindow;
class AKView;

// The flavour of a list of files ('hfs ').
constexpr uint32_t kFlavorFileList = 0x68667320;
// The flavour code of a pasteboard type (the file types map to kFlavorFileList), and back.
uint32_t FlavorForType(const std::string& type);
std::string TypeForFlavor(uint32_t flavor);

// A point in window pixels.
struct LPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct LDragInfo {
  AKDraggingInfo* info = nullptr;
  AKView* view = nullptr;
};

class LDragDropHandler {
 public:
  virtual ~LDragDropHandler() = default;
  virtual void OnDrop(const LDragInfo* info) = 0;
  // Makes the handler the window's content view's (files and URL lists are accepted).
  void Attach(LWindow* window);
  void Detach(LWindow* window);
};

class LDropTarget {
 public:
  virtual ~LDropTarget() = default;
  virtual bool IsFlavorSupported(uint32_t flavor) = 0;
  virtual void OnDragEnter(const LPoint*) {}
  virtual void OnDragOver(const LPoint*) {}
  virtual void OnDragLeave() {}
  // files: the dropped paths (file flavour), else null; data: the bytes of other flavours.
  virtual void OnDrop(uint32_t flavor, const std::vector<std::string>* files, const std::string* data,
                      const LPoint* point) = 0;
  void Attach(LWindow* window, AKView* view, uint32_t acceptedFlavor);
  void Detach();

  // The view's side of a drag (called by the framework's views).
  unsigned DragEntered(AKDraggingInfo* info);
  unsigned DragUpdated(AKDraggingInfo* info);
  void DragExited();
  bool Drop(AKDraggingInfo* info);
  bool Accepts(const AKDraggingInfo* info) const {
    return info->source != nullptr || acceptedFlavor == kFlavorFileList;
  }

  uint32_t acceptedFlavor = 0;
  LWindow* window = nullptr;
  AKView* view = nullptr;
  uint32_t flavor = 0;
  uint64_t itemIndex = 0;
  std::vector<std::string> files;

 private:
  LPoint Position(const AKDraggingInfo* info) const;
  void Reset();
};

// A view's drag in progress: the session it started, forgotten when that session ends.
class LDragSource {
 public:
  virtual ~LDragSource() = default;
  // The session ended: forgets it when it is the one held (or nothing is held).
  virtual void OnSessionEnded(AKObject* endedSession) {
    if (!session || session.Get() == endedSession) session.Reset();
  }

  LWindow* window = nullptr;
  AKRef<AKObject> session;
};

// The paths of a drop: Begin, then while index <= count use path and call Next.
class LDragFileList {
 public:
  void Begin(const LDragInfo* info);
  void Next();
  bool HasPath() const { return index >= 1 && index <= files.size(); }

  const LDragInfo* info = nullptr;
  std::string path;
  size_t index = 0;
  std::vector<std::string> files;
};

// The paths of the files a dragging pasteboard carries (promised files written first).
bool CollectDraggedFiles(AKDraggingPasteboard* pasteboard, std::vector<std::string>* files);
