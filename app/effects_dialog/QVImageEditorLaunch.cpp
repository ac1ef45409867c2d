/*
 * Finds the desktop application for a picture and launches it. Both public functions go through
 * EditorFor, so the id reported and the application started follow the same choice. That choice
 * runs from the file to its content type and from the type to an application, and a null at either
 * step ends it with no application.
 */
#include "app/effects_dialog/QVImageEditorLaunch.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstring>

namespace {

// Names are compared whole after splitting at the semicolons, so "Graphics;RasterGraphics;"
// matches and "VectorGraphics;" does not. A null application gives false, which lets ChooseEditor
// pass a missing default.
bool IsRasterEditor(GAppInfo* app) {
  if (!app || !G_IS_DESKTOP_APP_INFO(app)) return false;
  const char* categories = g_desktop_app_info_get_categories(G_DESKTOP_APP_INFO(app));
  if (!categories) return false;
  gchar** names = g_strsplit(categories, ";", -1);
  bool found = false;
  for (gchar** n = names; *n && !found; ++n) found = std::strcmp(*n, "RasterGraphics") == 0;
  g_strfreev(names);
  return found;
}

// The content type by the file's bytes and name; null when the file cannot be read.
gchar* ContentTypeOf(GFile* file) {
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  if (!info) return nullptr;
  // The string belongs to info, so it is copied before info is released.
  gchar* type = g_strdup(g_file_info_get_content_type(info));
  g_object_unref(info);
  return type;
}

// A new reference to the application for the type, or null.
GAppInfo* ChooseEditor(const char* type) {
  GAppInfo* fallback = g_app_info_get_default_for_type(type, FALSE);
  if (IsRasterEditor(fallback)) return fallback;
  GList* all = g_app_info_get_all_for_type(type);
  GAppInfo* editor = nullptr;
  for (GList* it = all; it && !editor; it = it->next) {
    GAppInfo* app = G_APP_INFO(it->data);
    // Freeing the list drops its references, so the chosen application needs one of its own.
    if (IsRasterEditor(app) && g_app_info_should_show(app)) editor = G_APP_INFO(g_object_ref(app));
  }
  g_list_free_full(all, g_object_unref);
  if (editor) {
    if (fallback) g_object_unref(fallback);
    return editor;
  }
  return fallback;
}

GAppInfo* EditorFor(const std::string& path, GFile** fileOut) {
  if (path.empty()) return nullptr;
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* type = ContentTypeOf(file);
  GAppInfo* app = type ? ChooseEditor(type) : nullptr;
  g_free(type);
  // The caller owns the file only when an application is returned; otherwise *fileOut stays
  // untouched.
  if (app && fileOut) *fileOut = file;
  else g_object_unref(file);
  return app;
}

}  // namespace

std::string FindImageEditorFor(const std::string& path) {
  GAppInfo* app = EditorFor(path, nullptr);
  if (!app) return {};
  const char* id = g_app_info_get_id(app);
  std::string out = id ? id : "";
  g_object_unref(app);
  return out;
}

bool OpenInImageEditor(const std::string& path) {
  GFile* file = nullptr;
  GAppInfo* app = EditorFor(path, &file);
  if (!app) return false;
  GList files = {file, nullptr, nullptr};
  GError* error = nullptr;
  const bool started = g_app_info_launch(app, &files, nullptr, &error);
  if (error) g_error_free(error);
  g_object_unref(file);
  g_object_unref(app);
  return started;
}
