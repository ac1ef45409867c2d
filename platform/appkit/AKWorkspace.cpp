#include "platform/appkit/AKWorkspace.h"

#include <gio/gio.h>
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <unistd.h>

// The leak check of the sanitizer build (gcc names it __SANITIZE_ADDRESS__, clang a feature).
#if defined(__SANITIZE_ADDRESS__)
#define QV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LEAK_CHECKED 1
#endif
#endif
#if defined(QV_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void TakeError(GError* failure, std::string* error, const char* fallback) {
  if (error && error->empty()) *error = failure ? failure->message : fallback;
  if (failure) g_error_free(failure);
}

// Deletes what the folder holds (links themselves, never what they point to), keeping the folder.
// Folders are emptied first unless the folder's own service deletes them whole (the trash
// service deletes a trashed folder in one step and refuses its contents one by one).
bool DeleteChildren(GFile* folder, std::string* error, bool recurse = true) {
  GError* failure = nullptr;
  GFileEnumerator* children = g_file_enumerate_children(
      folder, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &failure);
  if (!children) {
    // A Trash that was never made is empty.
    const bool missing = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    if (missing) g_error_free(failure);
    else TakeError(failure, error, "The Trash could not be read.");
    return missing;
  }
  bool ok = true;
  for (;;) {
    GFileInfo* info = nullptr;
    GFile* child = nullptr;
    if (!g_file_enumerator_iterate(children, &info, &child, nullptr, &failure)) {
      TakeError(failure, error, "The Trash could not be read.");
      ok = false;
      break;
    }
    if (!info) break;
    if (recurse && g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY)
      ok = DeleteChildren(child, error) && ok;
    if (!g_file_delete(child, nullptr, &failure)) {
      TakeError(failure, error, "A file in the Trash could not be deleted.");
      ok = false;
    }
  }
  g_object_unref(children);
  return ok;
}

bool EmptyTrashAt(const std::string& trash, std::string* error) {
  bool ok = true;
  for (const char* part : {"/files", "/info", "/expunged"}) {
    GFile* folder = g_file_new_for_path((trash + part).c_str());
    ok = DeleteChildren(folder, error) && ok;
    g_object_unref(folder);
  }
  return ok;
}

bool IsPlainFolder(const std::string& path, bool sticky) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         (!sticky || (info.st_mode & S_ISVTX) != 0);
}

}  // namespace

bool AKWorkspace::MoveToTrash(const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = "No file was named.";
    return false;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GError* failure = nullptr;
  bool ok;
  {
#if defined(QV_LEAK_CHECKED)
    // GIO keeps a string it escaped when the move fails (a file that cannot leave its folder).
    // Only the stack of this call could tell it from a leak of ours, and stacks walked by frame
    // pointers end inside GIO: the leak check leaves out what this call allocates instead.
    __lsan::ScopedDisabler gioKeeps;
#endif
    ok = g_file_trash(file, nullptr, &failure);
  }
  if (!ok && error) *error = failure ? failure->message : "The file could not be moved to the Trash.";
  if (failure) g_error_free(failure);
  g_object_unref(file);
  return ok;
}

bool AKWorkspace::EmptyTrashFolders(const std::vector<std::string>& volumeRoots,
                                    std::string* error) {
  if (error) error->clear();
  bool ok = EmptyTrashAt(std::string(g_get_user_data_dir()) + "/Trash", error);
  const std::string uid = std::to_string(getuid());
  for (const std::string& root : volumeRoots) {
    const std::string base = root == "/" ? std::string() : root;
    // The shared ".Trash" counts only as the freedesktop.org Trash rules allow: a sticky folder, no link.
    if (IsPlainFolder(base + "/.Trash", true) && IsPlainFolder(base + "/.Trash/" + uid, false))
      ok = EmptyTrashAt(base + "/.Trash/" + uid, error) && ok;
    if (IsPlainFolder(base + "/.Trash-" + uid, false))
      ok = EmptyTrashAt(base + "/.Trash-" + uid, error) && ok;
  }
  return ok;
}

namespace {
const std::vector<std::string>* gTestVolumes = nullptr;
}  // namespace

void AKWorkspace::SetTrashVolumesForTesting(const std::vector<std::string>* volumeRoots) {
  gTestVolumes = volumeRoots;
}

bool AKWorkspace::EmptyTrash(std::string* error) {
  if (error) error->clear();
  if (gTestVolumes) return EmptyTrashFolders(*gTestVolumes, error);
  // The desktop's trash service sees every volume's Trash as one folder.
  GFile* trash = g_file_new_for_uri("trash:///");
  GError* failure = nullptr;
  GFileEnumerator* probe = g_file_enumerate_children(trash, G_FILE_ATTRIBUTE_STANDARD_NAME,
                                                     G_FILE_QUERY_INFO_NONE, nullptr, &failure);
  if (probe) {
    g_object_unref(probe);
    const bool ok = DeleteChildren(trash, error, false);
    g_object_unref(trash);
    return ok;
  }
  g_error_free(failure);
  g_object_unref(trash);
  std::vector<std::string> roots;
  GList* mounts = g_unix_mounts_get(nullptr);
  for (GList* m = mounts; m; m = m->next) {
    auto* mount = static_cast<GUnixMountEntry*>(m->data);
    if (!g_unix_mount_is_system_internal(mount)) roots.push_back(g_unix_mount_get_mount_path(mount));
    g_unix_mount_free(mount);
  }
  g_list_free(mounts);
  return EmptyTrashFolders(roots, error);
}

std::string AKWorkspace::FileManagerName() {
  GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
  std::string name = app && g_app_info_get_display_name(app) ? g_app_info_get_display_name(app) : "";
  if (app) g_object_unref(app);
  return name.empty() ? "the file manager" : name;
}
