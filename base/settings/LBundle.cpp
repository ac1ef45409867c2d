#include "base/settings/LBundle.h"

#include <cstring>
#include <new>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"

const char* LBundle::GetInfoString(const char* key, const char* def) const {
  const LPlistValue* value = info ? info->Get(key) : nullptr;
  return value && value->kind == kPlistString ? value->text.CStr() : def;
}

void CreateBundleFromPath(LPtr<LBundle>& holder, const char* folderPath) {
  holder.Reset();
  if (!FolderExists(folderPath)) return;
  LPtr<LBundle> bundle(new (std::nothrow) LBundle);
  if (!bundle || strlen(folderPath) > kPathMaxLength) return;
  CopyStringBounded(bundle->path, kPathSize, folderPath);
  char infoPath[kPathSize];
  if (JoinPath(infoPath, folderPath, "Contents/Info.plist") && FileExists(infoPath))
    LoadPropertyListFile(bundle->info, infoPath);
  holder = static_cast<LPtr<LBundle>&&>(bundle);
}
