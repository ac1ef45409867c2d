/*
 * Turns pasteboard drags into drops on framework views. DragEntered chooses what a target takes,
 * preferring the first supported non-file flavour to the file list, and keeps the choice in
 * flavor, itemIndex and files. DragUpdated and Drop work from that choice and refuse when flavor
 * is 0, so DragEntered has to come first; leaving or a completed drop resets it. Flavour codes
 * come from one type list that all targets share.
 */
#include "gui/framework/LDragDrop.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKWindow.h"

namespace {

// Flavour codes of the types seen so far: each type gets the next code, so that a code names one
// type for the life of the program.
std::vector<std::string>& FlavorTypes() {
  static std::vector<std::string>* types = new std::vector<std::string>();  // lives until exit
  return *types;
}

bool IsFileType(const std::string& type) {
  return type == kAKPasteboardTypeFileURL || type == kAKPasteboardTypeURLList ||
         type == kAKPasteboardTypePromisedFileURL;
}

}  // namespace

uint32_t FlavorForType(const std::string& type) {
  if (IsFileType(type)) return kFlavorFileList;
  std::vector<std::string>& types = FlavorTypes();
  auto it = std::find(types.begin(), types.end(), type);
  if (it == types.end()) {
    types.push_back(type);
    // push_back may reallocate the vector and invalidate the iterator, so it is taken afresh.
    it = types.end() - 1;
  }
  // A code is 0x10000 plus the type's position, so the third type seen gets 0x10002. Removing or
  // reordering entries would change what existing codes mean.
  return 0x10000u + uint32_t(it - types.begin());
}

std::string TypeForFlavor(uint32_t flavor) {
  if (flavor == kFlavorFileList) return kAKPasteboardTypeFileURL;
  const std::vector<std::string>& types = FlavorTypes();
  // Below 0x10000 this wraps to a large number, but the range test in the return rejects such a
  // flavor first. Unknown codes give an empty string.
  const uint32_t i = flavor - 0x10000u;
  return flavor >= 0x10000u && i < types.size() ? types[i] : std::string();
}

bool CollectDraggedFiles(AKDraggingPasteboard* pasteboard, std::vector<std::string>* files) {
  files->clear();
  if (!pasteboard) return false;
  bool promised = false;
  for (const AKRef<AKPasteboardItem>& item : pasteboard->items) {
    if (item->promise) promised = true;
  }
  // One promised item makes the whole call depend on fulfilment: without a paste location, or if
  // writing fails, no files are reported, even when other items have paths.
  if (promised) {
    if (pasteboard->pasteLocation.empty()) return false;
    if (!pasteboard->FulfilPromises()) return false;
  }
  for (const AKRef<AKPasteboardItem>& item : pasteboard->items) {
    std::string path = item->GetFilePath();
    if (!path.empty()) files->push_back(path);
  }
  return !files->empty();
}

// ---- handler

void LDragDropHandler::Attach(LWindow* window) {
  auto* base = window ? dynamic_cast<LCocoaViewBase*>(static_cast<AKView*>(window->view)) : nullptr;
  if (!base) return;
  base->pDragDropHandler = this;
  base->RegisterForDraggedTypes({kAKPasteboardTypeFileURL, kAKPasteboardTypeURLList});
}

void LDragDropHandler::Detach(LWindow* window) {
  auto* base = window ? dynamic_cast<LCocoaViewBase*>(static_cast<AKView*>(window->view)) : nullptr;
  // Clears the pointer only while it is still this handler, so one attached later stays in place.
  if (base && base->pDragDropHandler == this) base->pDragDropHandler = nullptr;
}

// ---- drop target

void LDropTarget::Attach(LWindow* w, AKView* v, uint32_t accepted) {
  window = w;
  view = v;
  acceptedFlavor = accepted;
  auto* base = dynamic_cast<LCocoaViewBase*>(v);
  if (!base) return;
  base->pDropTarget = this;
  std::vector<std::string> types = {kAKPasteboardTypeFileURL, kAKPasteboardTypeURLList};
  // Only types already given a code are registered here, so FlavorForType must have seen a custom
  // type before Attach.
  for (const std::string& t : FlavorTypes()) types.push_back(t);
  base->RegisterForDraggedTypes(types);
}

void LDropTarget::Detach() {
  if (auto* base = dynamic_cast<LCocoaViewBase*>(view); base && base->pDropTarget == this) {
    base->pDropTarget = nullptr;
  }
  view = nullptr;
  Reset();
}

void LDropTarget::Reset() {
  flavor = 0;
  itemIndex = 0;
  files.clear();
}

LPoint LDropTarget::Position(const AKDraggingInfo* info) const {
  LPoint p{0, 0};
  if (!window || !window->view) return p;
  AKPoint local = window->view->ConvertPointFromView(info->locationInWindow, nullptr);
  // View points become window pixels, rounded to the nearest: at a scale of 2, 10.4 gives 20.8 and
  // so 21.
  const double s = window->GetBackingScaleFactor();
  if (s > 1) {
    local.x *= s;
    local.y *= s;
  }
  p.x = int32_t(std::lround(local.x));
  p.y = int32_t(std::lround(local.y));
  if (window->IsTopLevel()) p.y += window->GetToolbarHeight();
  return p;
}

unsigned LDropTarget::DragEntered(AKDraggingInfo* info) {
  if (!window || !window->IsValid() || !info || !info->pasteboard) return kAKDragOperationNone;
  Reset();
  const auto& items = info->pasteboard->items;
  for (size_t i = 0; i < items.size() && !flavor; ++i) {
    for (const std::string& type : items[i]->GetTypes()) {
      uint32_t f = FlavorForType(type);
      // File types are passed over, so an item offering both a file and a supported flavour is
      // taken as that flavour. The break leaves only the inner loop; the outer one stops because
      // flavor is now set.
      if (f != kFlavorFileList && IsFlavorSupported(f)) {
        flavor = f;
        // Stored counting from 1, so that 0 can mean no item.
        itemIndex = i + 1;
        break;
      }
    }
  }
  if (!flavor) {
    if (!CollectDraggedFiles(info->pasteboard.Get(), &files)) {
      files.clear();
      return kAKDragOperationNone;
    }
    flavor = kFlavorFileList;
  }
  if (!IsFlavorSupported(flavor)) return kAKDragOperationNone;
  LPoint p = Position(info);
  OnDragEnter(&p);
  return kAKDragOperationCopy;
}

unsigned LDropTarget::DragUpdated(AKDraggingInfo* info) {
  if (!flavor) return kAKDragOperationNone;
  LPoint p = Position(info);
  OnDragOver(&p);
  return kAKDragOperationCopy;
}

void LDropTarget::DragExited() {
  // Called before Reset, so an override can still read the flavor and files of the drag.
  OnDragLeave();
  Reset();
}

bool LDropTarget::Drop(AKDraggingInfo* info) {
  if (!flavor || !info) return false;
  LPoint p = Position(info);
  if (flavor == kFlavorFileList) {
    // A copy, because Reset empties files before OnDrop receives the list.
    std::vector<std::string> list = files;
    // Whatever order the source listed them in, files arrive in name order without case.
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
      // Whole paths are compared, and those that differ only in case keep the source's order.
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    Reset();
    OnDrop(kFlavorFileList, &list, nullptr, &p);
    return true;
  }
  std::string data;
  const auto& items = info->pasteboard->items;
  const uint32_t f = flavor;
  // The items are read again from this call's info, so the stored index is checked against their
  // present count before use.
  const bool have = itemIndex >= 1 && itemIndex <= items.size() &&
                    items[itemIndex - 1]->GetData(TypeForFlavor(f), &data);
  Reset();
  if (!have) return false;
  OnDrop(f, nullptr, &data, &p);
  return true;
}

// ---- file list

void LDragFileList::Begin(const LDragInfo* drag) {
  info = drag;
  index = 0;
  files.clear();
  path.clear();
  if (!drag || !drag->info) return;
  // The result can be ignored: on failure the list is left empty, index stays 0 and HasPath is
  // false.
  CollectDraggedFiles(drag->info->pasteboard.Get(), &files);
  if (!files.empty()) Next();
}

void LDragFileList::Next() {
  // With two files index runs 1, 2, 3. At 3 HasPath turns false while path still holds the second
  // file, so test HasPath before using path.
  ++index;
  if (index <= files.size()) path = files[index - 1];
}
