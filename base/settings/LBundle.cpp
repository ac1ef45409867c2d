/*
 * Makes a bundle object from a folder and reads texts from its property list; the holder receives
 * the bundle only when it is complete.
 */
#include "base/settings/LBundle.h"

#include <cstring>
#include <new>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"

const char* LBundle::GetInfoString(const char* key, const char* def) const {
  const LPlistValue* value = info ? info->Get(key) : nullptr;
  // The returned text belongs to the property list and must not outlive it. A value of another
  // kind counts as absent.
  return value && value->kind == kPlistString ? value->text.CStr() : def;
}

void CreateBundleFromPath(LPtr<LBundle>& holder, const char* folderPath) {
  holder.Reset();
  if (!FolderExists(folderPath)) return;
  LPtr<LBundle> bundle(new (std::nothrow) LBundle);
  if (!bundle) return;
  bundle->path = folderPath;
  const std::string infoPath = JoinPath(folderPath, "Contents/Info.plist");
  // The result is not checked: the bundle is made with or without a list.
  if (FileExists(infoPath.c_str())) LoadPropertyListFile(bundle->info, infoPath.c_str());
  holder = static_cast<LPtr<LBundle>&&>(bundle);
}
