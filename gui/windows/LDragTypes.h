// The process-wide table between pasteboard type names and the small integer ids the framework's
// drop targets speak of. Ids are handed out in order of first sight from 1 and never reused;
// 'hfs ' stands for the file-URL type. Main thread only.
#pragma once

#include <cstdint>

// One entry of a registry list (newest first).
struct LDragTypeEntry {
  LDragTypeEntry* next = nullptr;
  char name[260] = {};
  int id = 0;
};

int RegisterDragType(const char* name);
// "" for 0 and for ids never given out; the file-URL type for 'hfs '.
const char* GetDragTypeName(int id);

// The list operations the registry is made of.
int* FindDragType(LDragTypeEntry* list, const char* name, int* defaultValue);
void SetDragType(LDragTypeEntry** list, const char* name, int id);
void FreeDragTypeList(LDragTypeEntry** list);
