#include "platform/appkit/AKWorkspace.h"

#include <gio/gio.h>

bool AKWorkspace::MoveToTrash(const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = "No file was named.";
    return false;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GError* failure = nullptr;
  bool ok = g_file_trash(file, nullptr, &failure);
  if (!ok && error) *error = failure ? failure->message : "The file could not be moved to the Trash.";
  if (failure) g_error_free(failure);
  g_object_unref(file);
  return ok;
}
