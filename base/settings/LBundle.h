// A bundle: a folder holding a program or a plug-in, with the property list that describes it
// ("Contents/Info.plist") when it has one.
#pragma once

#include <string>

#include "base/settings/LPropertyList.h"
#include "base/strings/LPtr.h"

struct LBundle {
  std::string path;
  LPlistHolder info;  // null when the bundle has no readable Info.plist

  // A text of the info dictionary, or def.
  const char* GetInfoString(const char* key, const char* def) const;
};

// Releases what the holder held, then makes the bundle of the folder; the holder stays null
// when the path names no folder.
void CreateBundleFromPath(LPtr<LBundle>& holder, const char* folderPath);
