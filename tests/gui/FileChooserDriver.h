// Drives the desktop's file chooser from inside its own modal loop, for tests of windows that
// open one.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

namespace xdisplay {

// Drives the file chooser titled `title` once it is mapped: `fill` sets its fields, then, once the
// chooser answers `expected` as its file (an open dialog selects asynchronously, after its folder
// has loaded), the dialog is accepted with the response our host waits for. A dialog that never
// gets there is cancelled after a long time-out, so a failure never hangs the test.
class ChooserDriver {
 public:
  ChooserDriver(std::string title, std::function<void(GtkFileChooser*)> fill, std::string expected)
      : title_(std::move(title)), fill_(std::move(fill)), expected_(std::move(expected)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(60)) {
    source_ = g_timeout_add(50, &ChooserDriver::Tick, this);
  }
  ~ChooserDriver() {
    if (source_) g_source_remove(source_);
  }
  bool filled() const { return filled_; }
  bool accepted() const { return accepted_; }

 private:
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<ChooserDriver*>(data);
    if (self->Step()) return G_SOURCE_CONTINUE;
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }

  GtkDialog* FindDialog() const {
    GtkDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
      if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data)) continue;
      const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
      if (t && title_ == t && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = GTK_DIALOG(w->data);
    }
    g_list_free(windows);
    return found;
  }

  // False when done.
  bool Step() {
    GtkDialog* dialog = FindDialog();
    if (!dialog) return std::chrono::steady_clock::now() < deadline_;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (std::chrono::steady_clock::now() > deadline_) {
      gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!filled_) {
      fill_(chooser);
      filled_ = true;
      filledAt_ = now;
      return true;
    }
    gchar* name = gtk_file_chooser_get_filename(chooser);
    const bool ready = name && expected_ == name;
    g_free(name);
    if (!ready) {
      // A choice made while the chooser was still reading its folder can be lost under load:
      // made again, as a user would look and choose again.
      if (now - filledAt_ > std::chrono::seconds(3)) {
        fill_(chooser);
        filledAt_ = now;
      }
      return true;
    }
    // A folder selected while the chooser still reads the folder around it is dropped when the
    // reading ends, and the chooser then answers with the folder it shows. Opened instead, the
    // folder is the answer either way, as when a user goes into it and chooses.
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
      gtk_file_chooser_set_current_folder(chooser, expected_.c_str());
    accepted_ = true;
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    return false;
  }

  std::string title_;
  std::function<void(GtkFileChooser*)> fill_;
  std::string expected_;
  std::chrono::steady_clock::time_point deadline_, filledAt_;
  guint source_ = 0;
  bool filled_ = false;
  bool accepted_ = false;
};

}  // namespace xdisplay
