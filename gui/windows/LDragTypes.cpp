/*
 * Maps type names to ids in both directions through one linked list owned by a static registry.
 * Registering looks a name up first and adds an entry at the head only when it is new.
 */
#include "gui/windows/LDragTypes.h"

#include <cstdlib>
#include <cstring>

#include "gui/framework/LDragDrop.h"
#include "gui/windows/LCommandLinkButton.h"
#include "platform/appkit/AKDragging.h"

namespace {

struct Registry {
  LDragTypeEntry* list = nullptr;
  int nextId = 1;
  ~Registry() { FreeDragTypeList(&list); }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

int* FindDragType(LDragTypeEntry* list, const char* name, int* defaultValue) {
  for (LDragTypeEntry* e = list; e && name; e = e->next) {
    // The pointer leads into the entry, so SetDragType can change the id in place.
    if (strcmp(e->name, name) == 0) return &e->id;
  }
  return defaultValue;
}

void SetDragType(LDragTypeEntry** list, const char* name, int id) {
  if (!list || !name) return;
  if (int* existing = FindDragType(*list, name, nullptr)) {
    *existing = id;
    return;
  }
  auto* entry = new LDragTypeEntry;
  CopyTextCut259(entry->name, name);
  entry->id = id;
  entry->next = *list;
  *list = entry;
}

void FreeDragTypeList(LDragTypeEntry** list) {
  while (list && *list) {
    LDragTypeEntry* next = (*list)->next;
    delete *list;
    *list = next;
  }
}

int RegisterDragType(const char* name) {
  if (!name) return 0;
  Registry& r = TheRegistry();
  int none = 0;
  // Zero can mean "not found" because ids start at 1.
  const int id = *FindDragType(r.list, name, &none);
  if (id != 0) return id;
  const int fresh = r.nextId++;
  SetDragType(&r.list, name, fresh);
  return fresh;
}

const char* GetDragTypeName(int id) {
  if (id == 0) return "";
  Registry& r = TheRegistry();
  if (uint32_t(id) == kFlavorFileList) {
    // From here on, registering the file-URL name answers kFlavorFileList too.
    SetDragType(&r.list, kAKPasteboardTypeFileURL, int(kFlavorFileList));
    return kAKPasteboardTypeFileURL;
  }
  for (LDragTypeEntry* e = r.list; e; e = e->next) {
    // The text belongs to the entry, which lives until the registry is destroyed at exit.
    if (e->id == id) return e->name;
  }
  return "";
}
