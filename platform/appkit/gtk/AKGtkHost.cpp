#include "platform/appkit/gtk/AKGtkHost.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKColorList.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKDragging.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKKeyboardLayout.h"
#include "platform/appkit/AKPasteboard.h"
#include "platform/appkit/AKPrintOperation.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKDesktopBuses.h"
#include "platform/appkit/gtk/AKGtkAccessible.h"
#include "platform/appkit/gtk/AKGtkTheme.h"

namespace {

int64_t firstFrameTime = 0;

// Beyond this many, a damaged region is drawn as its bounding box: each rectangle drawn on its
// own walks the view tree again.
constexpr int kMostDamagedRectangles = 64;

// Where the pointer stands (root space), as our windows' own events last gave it, while it is
// over one of them. Asking the X server instead is a round trip each time: a window drawing a
// button's hover look at every repaint would wait on a busy server as often.
struct PointerSeen {
  bool inside = false;
  const void* window = nullptr;  // the window it entered: one closed under it sends no leave
  double x = 0, y = 0;
};
PointerSeen pointerSeen;

void NotePointer(double xRoot, double yRoot) {
  pointerSeen.x = xRoot;
  pointerSeen.y = yRoot;
}

// ---- coordinates: GDK's root space (logical pixels, top-left origin) and the model's screen
// space (points, bottom-left origin of the primary monitor).

GdkMonitor* PrimaryMonitor(GdkDisplay* display) {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  return primary ? primary : gdk_display_get_monitor(display, 0);
}

struct Space {
  double originX = 0;  // root x of the primary's left edge
  double bottom = 0;   // root y of the primary's bottom edge
};

Space CurrentSpace() {
  Space s;
  GdkDisplay* display = gdk_display_get_default();
  if (GdkMonitor* primary = display ? PrimaryMonitor(display) : nullptr) {
    GdkRectangle g;
    gdk_monitor_get_geometry(primary, &g);
    s.originX = g.x;
    s.bottom = g.y + g.height;
  }
  return s;
}

AKRect RootToModel(double x, double y, double w, double h) {
  Space s = CurrentSpace();
  return AKRect(x - s.originX, s.bottom - (y + h), w, h);
}

void ModelToRoot(const AKRect& r, double* x, double* y) {
  Space s = CurrentSpace();
  *x = r.MinX() + s.originX;
  *y = s.bottom - r.MaxY();
}

uint64_t ModifiersFromState(guint state) { return AKModifiersFromGdkState(state); }

std::string Utf8OfKeyval(guint keyval) {
  gunichar c = gdk_keyval_to_unicode(keyval);
  if (!c) {
    switch (keyval) {
      case GDK_KEY_BackSpace: c = 0x08; break;
      case GDK_KEY_Tab:
      case GDK_KEY_ISO_Left_Tab: c = 0x09; break;
      case GDK_KEY_Return: c = 0x0D; break;
      case GDK_KEY_KP_Enter: c = 0x03; break;
      case GDK_KEY_Escape: c = 0x1B; break;
      case GDK_KEY_Delete: c = 0x7F; break;
      default: return std::string();
    }
  }
  char buffer[8];
  int n = g_unichar_to_utf8(c, buffer);
  return std::string(buffer, size_t(n));
}

// ---- keyboard layout over GDK's keymap

class GdkLayout final : public AKKeyboardLayout {
 public:
  explicit GdkLayout(GdkKeymap* keymap) : keymap_(keymap) {}

  uint16_t TranslateKeyCode(uint16_t keyCode, uint32_t state) const override {
    static const AKUSKeyboardLayout us;
    uint16_t special = us.TranslateKeyCode(keyCode, 0);
    // Keys without characters answer as the platform's layouts do (arrows 0x1C..., function
    // keys 0x10), whatever X calls them.
    if (special && special < 0x20 && special != 0x09 && special != 0x0D && special != 0x1B &&
        special != 0x08) {
      return special;
    }
    unsigned evdev = AKEvdevCodeForVirtualKey(keyCode);
    if (!evdev) return 0;
    GdkModifierType mods = GdkModifierType(0);
    if (state & kAKKeyStateShift) mods = GdkModifierType(mods | GDK_SHIFT_MASK);
    if (state & kAKKeyStateCapsLock) mods = GdkModifierType(mods | GDK_LOCK_MASK);
    guint keyval = 0;
    if (!gdk_keymap_translate_keyboard_state(keymap_, evdev + 8, mods, 0, &keyval, nullptr,
                                             nullptr, nullptr)) {
      return 0;
    }
    std::string s = Utf8OfKeyval(keyval);
    if (s.empty()) return 0;
    gunichar c = g_utf8_get_char(s.c_str());
    return c <= 0xFFFF ? uint16_t(c) : 0;
  }

  int FindKeyCodeForCharacter(uint16_t character) const override {
    if (!character) return -1;
    guint keyval = gdk_unicode_to_keyval(character);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keyval(keymap_, keyval, &keys, &count)) return -1;
    int best = -1, bestLevel = 99, bestCode = 1 << 30;
    for (int i = 0; i < count; ++i) {
      if (keys[i].group != 0 || keys[i].level > 1) continue;
      uint16_t vk = AKVirtualKeyForEvdevCode(keys[i].keycode - 8);
      if (vk == kAKKeyNone) continue;
      // Unshifted characters first, then the lowest key code, as the platform searches.
      if (keys[i].level < bestLevel || (keys[i].level == bestLevel && vk < bestCode)) {
        best = vk;
        bestLevel = keys[i].level;
        bestCode = vk;
      }
    }
    g_free(keys);
    return best;
  }

 private:
  GdkKeymap* keymap_;
};

// ---- clipboard

const char* const kUtf8Targets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                    "COMPOUND_TEXT"};

std::vector<std::string> TargetsOfType(const std::string& type) {
  std::vector<std::string> targets;
  if (type == kAKPasteboardTypeUTF8PlainText) {
    for (const char* t : kUtf8Targets) targets.push_back(t);
  } else if (type == kAKPasteboardTypeRTF) {
    targets = {"text/rtf", "application/rtf"};
  } else if (type == kAKPasteboardTypeUTF16PlainText) {
    targets = {"text/plain;charset=utf-16"};
  }
  targets.push_back(type);  // our own name too, so that our processes find each other's types
  return targets;
}

class GtkPasteboard final : public AKPasteboardBackend {
 public:
  void Publish(const std::vector<AKPasteboardTypedData>& items) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (items.empty()) {
      // An emptied clipboard owned here is given up; the next item published takes it again.
      if (current_) gtk_clipboard_clear(clipboard);
      current_ = nullptr;
      return;
    }
    auto* content = new Content;
    content->owner = this;
    content->items = items;
    std::vector<GtkTargetEntry> entries;
    std::vector<std::string> names;
    for (size_t i = 0; i < items.size(); ++i) {
      for (const std::string& t : TargetsOfType(items[i].type)) {
        names.push_back(t);
        content->targetItem[t] = i;
      }
    }
    for (size_t i = 0; i < names.size(); ++i) {
      entries.push_back({const_cast<char*>(names[i].c_str()), 0, guint(i)});
    }
    current_ = content;
    if (!gtk_clipboard_set_with_data(clipboard, entries.data(), guint(entries.size()), Get,
                                     Clear, content)) {
      current_ = nullptr;
      delete content;
      return;
    }
    gtk_clipboard_set_can_store(clipboard, entries.data(), gint(entries.size()));
  }

  bool Fetch(const std::string& type, std::string* bytes) override {
    if (current_) {
      for (const AKPasteboardTypedData& item : current_->items) {
        if (item.type == type) {
          if (bytes) *bytes = item.bytes;
          return true;
        }
      }
      return false;
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Only what the owner lists is asked for: some owners answer any target with their text.
    GdkAtom* offered = nullptr;
    gint count = 0;
    std::vector<std::string> names;
    if (gtk_clipboard_wait_for_targets(clipboard, &offered, &count)) {
      for (gint i = 0; i < count; ++i) {
        gchar* name = gdk_atom_name(offered[i]);
        if (name) names.push_back(name);
        g_free(name);
      }
      g_free(offered);
    }
    auto listed = [&names](const std::string& t) {
      return std::find(names.begin(), names.end(), t) != names.end();
    };
    if (type == kAKPasteboardTypeUTF8PlainText) {
      bool any = false;
      for (const char* t : kUtf8Targets) any = any || listed(t);
      if (!any && !listed(type)) return false;
      gchar* text = gtk_clipboard_wait_for_text(clipboard);
      if (!text) return false;
      if (bytes) *bytes = text;
      g_free(text);
      return true;
    }
    for (const std::string& target : TargetsOfType(type)) {
      if (!listed(target)) continue;
      GtkSelectionData* data =
          gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target.c_str(), FALSE));
      if (!data) continue;
      gint length = gtk_selection_data_get_length(data);
      bool ok = length >= 0;
      if (ok && bytes) {
        bytes->assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                      size_t(length));
      }
      gtk_selection_data_free(data);
      if (ok) return true;
    }
    return false;
  }

 private:
  struct Content {
    GtkPasteboard* owner;
    std::vector<AKPasteboardTypedData> items;
    std::map<std::string, size_t> targetItem;
  };

  static void Get(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    auto* content = static_cast<Content*>(data);
    gchar* name = gdk_atom_name(gtk_selection_data_get_target(selection));
    std::string target = name ? name : "";
    g_free(name);
    auto it = content->targetItem.find(target);
    if (it == content->targetItem.end()) return;
    const std::string& bytes = content->items[it->second].bytes;
    if (content->items[it->second].type == kAKPasteboardTypeUTF8PlainText) {
      // Text targets carry the text without the terminator the pasteboard keeps.
      size_t n = bytes.find('\0');
      gtk_selection_data_set_text(selection, bytes.data(),
                                  gint(n == std::string::npos ? bytes.size() : n));
      return;
    }
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), gint(bytes.size()));
  }

  static void Clear(GtkClipboard*, gpointer data) {
    auto* content = static_cast<Content*>(data);
    if (content->owner->current_ == content) content->owner->current_ = nullptr;
    delete content;
  }

  Content* current_ = nullptr;
};

// ---- windows

class GtkPeer;
std::vector<GtkPeer*>& LivePeers() {
  static auto* peers = new std::vector<GtkPeer*>;
  return *peers;
}

const char* CursorName(AKCursor::Kind kind) {
  switch (kind) {
    case AKCursor::kIBeam: return "text";
    case AKCursor::kPointingHand: return "pointer";
    case AKCursor::kCrosshair: return "crosshair";
    case AKCursor::kOpenHand: return "grab";
    case AKCursor::kClosedHand: return "grabbing";
    case AKCursor::kResizeLeftRight: return "ew-resize";
    case AKCursor::kResizeUpDown: return "ns-resize";
    case AKCursor::kOperationNotAllowed: return "not-allowed";
    default: return "default";
  }
}

class GtkPeer final : public AKWindowPeer {
 public:
  explicit GtkPeer(AKWindow* window) : window_(window) {
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(widget_);
    gtk_window_set_gravity(GTK_WINDOW(widget_), GDK_GRAVITY_STATIC);
    area_ = AKGtkNewAccessibleCanvas(window);
    gtk_widget_set_can_focus(area_, TRUE);
    gtk_widget_set_size_request(area_, 1, 1);
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                     GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                     GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                     GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_container_add(GTK_CONTAINER(widget_), area_);
    g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(area_, "enter-notify-event", G_CALLBACK(OnCrossing), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnCrossing), this);
    g_signal_connect(area_, "scroll-event", G_CALLBACK(OnScroll), this);
    g_signal_connect(widget_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(widget_, "key-release-event", G_CALLBACK(OnKey), this);
    g_signal_connect(widget_, "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect(area_, "size-allocate", G_CALLBACK(OnAllocate), this);
    g_signal_connect(widget_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(widget_, "focus-in-event", G_CALLBACK(OnFocus), this);
    g_signal_connect(widget_, "focus-out-event", G_CALLBACK(OnFocus), this);
    g_signal_connect(widget_, "window-state-event", G_CALLBACK(OnState), this);
    g_signal_connect(widget_, "notify::scale-factor", G_CALLBACK(OnScale), this);
    // Text goes through the desktop's input method, so that compose sequences, dead keys and
    // characters that no key of the layout gives arrive as text.
    im_ = gtk_im_multicontext_new();
    g_signal_connect(im_, "commit", G_CALLBACK(OnCommit), this);
    g_signal_connect(area_, "realize", G_CALLBACK(OnRealize), this);
    g_signal_connect(widget_, "realize", G_CALLBACK(OnToplevelRealize), nullptr);
    // Files dragged from other programs (XDND) arrive as a list of URIs.
    static const GtkTargetEntry kDropTargets[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(area_, GtkDestDefaults(0), kDropTargets, 1,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect(area_, "drag-motion", G_CALLBACK(OnDragMotion), this);
    g_signal_connect(area_, "drag-leave", G_CALLBACK(OnDragLeave), this);
    g_signal_connect(area_, "drag-drop", G_CALLBACK(OnDragDrop), this);
    g_signal_connect(area_, "drag-data-received", G_CALLBACK(OnDragData), this);
    scale_ = gtk_widget_get_scale_factor(widget_);
    LivePeers().push_back(this);
  }

  ~GtkPeer() override { Close(); }

  void SetClientRect(const AKRect& rect) override {
    if (!widget_) return;
    double x, y;
    ModelToRoot(rect, &x, &y);
    int w = std::max(1, int(std::lround(rect.Width())));
    int h = std::max(1, int(std::lround(rect.Height())));
    placed_ = AKRect(x, y, w, h);
    gtk_window_move(GTK_WINDOW(widget_), int(std::lround(x)), int(std::lround(y)));
    if (gtk_widget_get_realized(widget_))
      gtk_window_resize(GTK_WINDOW(widget_), w, h);
    else
      gtk_window_set_default_size(GTK_WINDOW(widget_), w, h);
  }

  void SetVisible(bool visible) override {
    if (!widget_) return;
    if (visible) {
      gtk_widget_show_all(widget_);
      gtk_window_move(GTK_WINDOW(widget_), int(std::lround(placed_.MinX())),
                      int(std::lround(placed_.MinY())));
      ApplyCursor();
    } else {
      gtk_widget_hide(widget_);
    }
  }

  void MakeKey() override {
    if (widget_ && gtk_widget_get_visible(widget_)) {
      gtk_window_present(GTK_WINDOW(widget_));
      gtk_widget_grab_focus(area_);
    }
  }

  void SetTitle(const std::string& title) override {
    if (widget_) gtk_window_set_title(GTK_WINDOW(widget_), title.c_str());
  }

  void Invalidate(const AKRect& rect) override {
    if (!area_) return;
    int x = int(std::floor(rect.MinX())), y = int(std::floor(rect.MinY()));
    int w = int(std::ceil(rect.MaxX())) - x, h = int(std::ceil(rect.MaxY())) - y;
    gtk_widget_queue_draw_area(area_, x, y, w, h);
  }

  void DisplayNow() override {
    GdkWindow* gdk = area_ ? gtk_widget_get_window(area_) : nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gdk) gdk_window_process_updates(gdk, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void SetStyle(uint64_t style) override {
    if (!widget_) return;
    GtkWindow* w = GTK_WINDOW(widget_);
    gtk_window_set_decorated(w, (style & kAKWindowStyleTitled) != 0);
    gtk_window_set_resizable(w, (style & kAKWindowStyleResizable) != 0);
    gtk_window_set_deletable(w, (style & kAKWindowStyleClosable) != 0);
    if (!gtk_widget_get_realized(widget_)) {
      gtk_window_set_type_hint(w, (style & kAKWindowStyleTitled)
                                      ? (window_->IsPanel() ? GDK_WINDOW_TYPE_HINT_DIALOG
                                                            : GDK_WINDOW_TYPE_HINT_NORMAL)
                                      : GDK_WINDOW_TYPE_HINT_UTILITY);
    }
  }

  void SetLevel(int level) override {
    if (widget_) gtk_window_set_keep_above(GTK_WINDOW(widget_), level > 0);
    // Raised to the modal level after it was published, the window is announced as a dialog.
    if (area_) AKGtkAccessibleWindowChanged(area_);
  }

  void SetParent(AKWindow* parent) override {
    if (!widget_) return;
    auto* p = parent ? dynamic_cast<GtkPeer*>(parent->GetPeer()) : nullptr;
    gtk_window_set_transient_for(GTK_WINDOW(widget_),
                                 p && p->widget_ ? GTK_WINDOW(p->widget_) : nullptr);
    // A window made before its parent was set (the progress window, a modal window) was published
    // as a frame; assistive tools announce it as the dialog it now is. One losing its parent as it
    // closes keeps the role it had.
    if (parent && area_) AKGtkAccessibleWindowChanged(area_);
  }

  void SetMinimized(bool minimized) override {
    if (!widget_) return;
    if (minimized)
      gtk_window_iconify(GTK_WINDOW(widget_));
    else
      gtk_window_deiconify(GTK_WINDOW(widget_));
  }

  // The window manager keeps the user's resizing above the least size; never above the work
  // area less a title bar, so that a small screen still holds the window.
  void SetContentMinSize(const AKSize& size) override {
    if (!widget_) return;
    GdkDisplay* display = gtk_widget_get_display(widget_);
    GdkWindow* gdk = gtk_widget_get_window(widget_);
    GdkMonitor* monitor =
        gdk ? gdk_display_get_monitor_at_window(display, gdk) : PrimaryMonitor(display);
    GdkRectangle work{0, 0, 1 << 15, 1 << 15};
    if (monitor) gdk_monitor_get_workarea(monitor, &work);
    GdkGeometry hints{};
    hints.min_width = std::clamp(int(std::lround(size.width)), 1, std::max(1, work.width));
    hints.min_height = std::clamp(int(std::lround(size.height)), 1,
                                  std::max(1, work.height - int(kAKTitleBarHeight)));
    gtk_window_set_geometry_hints(GTK_WINDOW(widget_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  void SetFullScreen(bool on) override {
    if (!widget_) return;
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(widget_));
    else
      gtk_window_unfullscreen(GTK_WINDOW(widget_));
  }

  void Close() override {
    if (pointerSeen.window == this) pointerSeen = PointerSeen();
    auto& peers = LivePeers();
    peers.erase(std::remove(peers.begin(), peers.end(), this), peers.end());
    if (leaveSource_) g_source_remove(leaveSource_);
    leaveSource_ = 0;
    drag_ = DragState();
    if (im_) {
      g_signal_handlers_disconnect_by_data(im_, this);
      gtk_im_context_set_client_window(im_, nullptr);
      g_object_unref(im_);
      im_ = nullptr;
    }
    if (!widget_) return;
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_signal_handlers_disconnect_by_data(area_, this);
    AKGtkAccessibleCanvasClosed(area_);
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
    widget_ = nullptr;
    area_ = nullptr;
  }

  void ApplyCursor() {
    GdkWindow* gdk = area_ ? gtk_widget_get_window(area_) : nullptr;
    if (!gdk) return;
    gdk_window_set_cursor(gdk, currentCursor);
  }

  GtkWidget* widget_ = nullptr;
  GtkWidget* area_ = nullptr;
  static GdkCursor* currentCursor;
  // Where the toplevel's window is on the root window (GDK's coordinates), from its last
  // configure event.
  std::optional<std::pair<int, int>> topOrigin_;

 private:
  AKPoint BasePoint(double x, double y) const { return {x, window_->GetClientHeight() - y}; }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    AKRef<AKWindow> window(self->window_);
    window->TakeDirtyRect();
    // Each damaged rectangle on its own: a row of a list and a status line at the window's
    // other end would otherwise redraw everything between them, which on a busy window (a
    // batch's rows changing many times a second) holds up the main loop.
    cairo_rectangle_list_t* parts = cairo_copy_clip_rectangle_list(cr);
    if (parts->status == CAIRO_STATUS_SUCCESS && parts->num_rectangles > 0 &&
        parts->num_rectangles <= kMostDamagedRectangles) {
      for (int i = 0; i < parts->num_rectangles; ++i) {
        const cairo_rectangle_t& r = parts->rectangles[i];
        window->DrawClientArea(cr, AKRect(r.x, r.y, r.width, r.height));
      }
    } else {
      double x0, y0, x1, y1;
      cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
      window->DrawClientArea(cr, AKRect(x0, y0, x1 - x0, y1 - y0));
    }
    cairo_rectangle_list_destroy(parts);
    AKGtkAccessibleCanvasChanged(self->area_);
    if (!firstFrameTime) firstFrameTime = g_get_monotonic_time();
    return TRUE;
  }

  void Post(AKEvent* e) { AKApplication::GetShared()->PostEvent(e); }

  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    NotePointer(event->x_root, event->y_root);
    if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return TRUE;
    bool down = event->type == GDK_BUTTON_PRESS;
    int type;
    switch (event->button) {
      case 1: type = down ? kAKEventLeftMouseDown : kAKEventLeftMouseUp; break;
      case 3: type = down ? kAKEventRightMouseDown : kAKEventRightMouseUp; break;
      default: type = down ? kAKEventOtherMouseDown : kAKEventOtherMouseUp; break;
    }
    if (down) {
      // Click counting follows the desktop's double-click time and distance.
      gint interval = 400, distance = 5;
      g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &interval,
                   "gtk-double-click-distance", &distance, nullptr);
      bool same = event->button == self->lastButton_ &&
                  event->time - self->lastPressTime_ <= guint32(interval) &&
                  std::fabs(event->x - self->lastPress_.x) <= distance &&
                  std::fabs(event->y - self->lastPress_.y) <= distance;
      self->clickCount_ = same ? self->clickCount_ + 1 : 1;
      self->lastButton_ = event->button;
      self->lastPressTime_ = event->time;
      self->lastPress_ = {event->x, event->y};
      self->buttonsDown_ |= 1u << event->button;
      gtk_widget_grab_focus(self->area_);
    } else {
      self->buttonsDown_ &= ~(1u << event->button);
    }
    auto e = AKMakeMouseEvent(type, self->window_, self->BasePoint(event->x, event->y),
                              ModifiersFromState(event->state), self->clickCount_);
    e->buttonNumber = event->button == 1 ? 0 : event->button == 3 ? 1 : int(event->button) - 1;
    self->Post(e.Get());
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    NotePointer(event->x_root, event->y_root);
    int type = kAKEventMouseMoved;
    if (event->state & GDK_BUTTON1_MASK)
      type = kAKEventLeftMouseDragged;
    else if (event->state & GDK_BUTTON3_MASK)
      type = kAKEventRightMouseDragged;
    else if (event->state & GDK_BUTTON2_MASK)
      type = kAKEventOtherMouseDragged;
    auto e = AKMakeMouseEvent(type, self->window_, self->BasePoint(event->x, event->y),
                              ModifiersFromState(event->state), 0);
    self->Post(e.Get());
    return TRUE;
  }

  static gboolean OnCrossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    // Under a grab of another client (a window being moved) no motion arrives: the server is
    // asked again until the pointer enters anew.
    pointerSeen.inside = event->type == GDK_ENTER_NOTIFY && event->mode != GDK_CROSSING_GRAB;
    pointerSeen.window = self;
    NotePointer(event->x_root, event->y_root);
    if (event->mode != GDK_CROSSING_NORMAL) return FALSE;
    int type = event->type == GDK_ENTER_NOTIFY ? kAKEventMouseEntered : kAKEventMouseExited;
    auto e = AKMakeMouseEvent(type, self->window_, self->BasePoint(event->x, event->y),
                              ModifiersFromState(event->state), 0);
    self->Post(e.Get());
    return FALSE;
  }

  static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    double dx = 0, dy = 0;
    switch (event->direction) {
      case GDK_SCROLL_UP: dy = 1; break;
      case GDK_SCROLL_DOWN: dy = -1; break;
      case GDK_SCROLL_LEFT: dx = 1; break;
      case GDK_SCROLL_RIGHT: dx = -1; break;
      default: {
        // Smooth deltas count lines downwards and rightwards; the platform's grow upwards.
        double sx = 0, sy = 0;
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &sx, &sy);
        dx = -sx;
        dy = -sy;
        break;
      }
    }
    if (dx == 0 && dy == 0) return TRUE;
    auto e = AKMakeScrollEvent(self->window_, self->BasePoint(event->x, event->y), dx, dy, false,
                               ModifiersFromState(event->state));
    self->Post(e.Get());
    return TRUE;
  }

  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    bool down = event->type == GDK_KEY_PRESS;
    uint16_t vk = AKVirtualKeyForEvdevCode(event->hardware_keycode >= 8
                                               ? unsigned(event->hardware_keycode - 8)
                                               : 0u);
    uint64_t mods = ModifiersFromState(event->state);
    if (event->is_modifier) {
      // GDK reports the state before the key; the model reports the state after it.
      uint64_t bit = 0;
      switch (vk) {
        case kAKKeyShift:
        case kAKKeyRightShift: bit = kAKEventModifierShift; break;
        case kAKKeyCommand:
        case kAKKeyRightCommand: bit = kAKEventModifierCommand; break;
        case kAKKeyOption:
        case kAKKeyRightOption: bit = kAKEventModifierOption; break;
        case kAKKeyControl:
        case kAKKeyRightControl: bit = kAKEventModifierControl; break;
        case kAKKeyCapsLock: bit = kAKEventModifierCapsLock; break;
        default: break;
      }
      mods = down ? (mods | bit) : (mods & ~bit);
      auto e = AKMakeKeyEvent(kAKEventFlagsChanged, self->window_, vk, "", "", mods, false);
      self->Post(e.Get());
      return TRUE;
    }
    bool repeat = false;
    if (down) {
      repeat = std::find(self->keysDown_.begin(), self->keysDown_.end(),
                         event->hardware_keycode) != self->keysDown_.end();
      if (!repeat) self->keysDown_.push_back(event->hardware_keycode);
    } else {
      std::erase(self->keysDown_, event->hardware_keycode);
    }
    // Keys with Command, Option or Control are shortcuts and never text for the input method
    // (which would also take Ctrl+Shift+U for its own).
    const guint shortcut = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK;
    if (self->im_ && !(event->state & shortcut)) {
      self->imKey_ = event;
      self->imKeyCode_ = vk;
      self->imRepeat_ = repeat;
      const bool taken = gtk_im_context_filter_keypress(self->im_, event);
      self->imKey_ = nullptr;
      if (taken) return TRUE;
    }
    std::string chars = Utf8OfKeyval(event->keyval);
    std::string ignoring;
    guint plain = 0;
    if (gdk_keymap_translate_keyboard_state(
            gdk_keymap_get_for_display(gdk_display_get_default()), event->hardware_keycode,
            GdkModifierType(event->state & GDK_SHIFT_MASK), event->group, &plain, nullptr,
            nullptr, nullptr)) {
      ignoring = Utf8OfKeyval(plain);
    }
    auto e = AKMakeKeyEvent(down ? kAKEventKeyDown : kAKEventKeyUp, self->window_, vk, chars,
                            ignoring, mods, repeat);
    self->Post(e.Get());
    return TRUE;
  }

  // The window's place comes with its configure events (GDK gives a toplevel's in root
  // coordinates); asking the server for it at each event held the loop for a round trip per event
  // while a window was dragged over a loaded server. Asked once, before the first event.
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    GdkWindow* gdk = self->area_ ? gtk_widget_get_window(self->area_) : nullptr;
    GdkWindow* topWindow = self->widget_ ? gtk_widget_get_window(self->widget_) : nullptr;
    if (!gdk || !topWindow) return FALSE;
    if (event) {
      self->topOrigin_ = {event->x, event->y};
    } else if (!self->topOrigin_) {
      int tx = 0, ty = 0;
      gdk_window_get_origin(topWindow, &tx, &ty);
      self->topOrigin_ = {tx, ty};
    }
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(self->area_, self->widget_, 0, 0, &x, &y);
    x += self->topOrigin_->first;
    y += self->topOrigin_->second;
    int w = gtk_widget_get_allocated_width(self->area_);
    int h = gtk_widget_get_allocated_height(self->area_);
    GtkAllocation top;
    gtk_widget_get_allocation(self->widget_, &top);
    if (w <= 1 && h <= 1) {
      w = top.width;
      h = top.height;
    }
    AKRef<AKWindow> window(self->window_);
    window->HostDidMoveOrResize(RootToModel(x, y, w, h));
    return FALSE;
  }

  // A configure event comes before the area takes its new size: a window grown by the program
  // would keep its old size in the model (and draw only that much) without this second report.
  static void OnAllocate(GtkWidget*, GdkRectangle*, gpointer data) { OnConfigure(nullptr, nullptr, data); }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    AKRef<AKWindow> window(static_cast<GtkPeer*>(data)->window_);
    // The program decides: a close request is never the window manager's to carry out.
    window->HostRequestsClose();
    return TRUE;
  }

  // Where no compositing manager acknowledges frames, GDK still asks the server at the end of
  // frames whether one has come (every 15 s while no window manager runs): a round trip that
  // holds the loop for as long as a loaded server takes to answer. Asked once, at the first
  // window; frames are then not synchronised (as none could be).
  static void OnToplevelRealize(GtkWidget* widget, gpointer) {
    // At the first window, not before: a run without windows reads no theme (the fonts' family).
    static const bool fontsAsked = (AKPrepareSystemFonts(), true);
    (void)fontsAsked;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    static const bool acknowledged = gdk_x11_screen_supports_net_wm_hint(
        gdk_window_get_screen(gdk), gdk_atom_intern_static_string("_NET_WM_FRAME_DRAWN"));
    if (!acknowledged) gdk_x11_window_set_frame_sync_enabled(gdk, FALSE);
  }

  static void OnRealize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    if (self->im_) gtk_im_context_set_client_window(self->im_, gtk_widget_get_window(widget));
  }

  // Text from the input method: the key being filtered when it came with one, otherwise (a
  // composition that ended on its own) no key.
  static void OnCommit(GtkIMContext*, const gchar* text, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    if (!text || !*text || !g_utf8_validate(text, -1, nullptr)) return;
    const bool fromKey = self->imKey_ != nullptr;
    uint64_t mods = fromKey ? ModifiersFromState(self->imKey_->state) : 0;
    auto e = AKMakeKeyEvent(kAKEventKeyDown, self->window_, fromKey ? self->imKeyCode_ : uint16_t(kAKKeyNone),
                            text, text, mods, fromKey && self->imRepeat_);
    self->Post(e.Get());
  }

  // ---- drops from other programs. GTK reports a leave before every drop, so a leave is acted
  // on only once the loop has run and no drop followed it.

  struct DragState {
    GdkDragContext* context = nullptr;  // the drag being followed (not referenced: GTK keeps it)
    AKRef<AKDraggingInfo> info;         // set once the URI list has arrived
    bool requested = false;
    bool dropping = false;
    bool entered = false;
    double x = 0, y = 0;
  };

  static unsigned ModelOperations(GdkDragAction actions) {
    unsigned m = 0;
    if (actions & GDK_ACTION_COPY) m |= kAKDragOperationCopy | kAKDragOperationGeneric;
    if (actions & GDK_ACTION_MOVE) m |= kAKDragOperationMove;
    if (actions & GDK_ACTION_LINK) m |= kAKDragOperationLink;
    return m;
  }

  static GdkDragAction GdkOperation(unsigned operation, GdkDragContext* context) {
    const GdkDragAction offered = gdk_drag_context_get_actions(context);
    if ((operation & (kAKDragOperationCopy | kAKDragOperationGeneric)) && (offered & GDK_ACTION_COPY))
      return GDK_ACTION_COPY;
    if ((operation & kAKDragOperationMove) && (offered & GDK_ACTION_MOVE)) return GDK_ACTION_MOVE;
    if ((operation & kAKDragOperationLink) && (offered & GDK_ACTION_LINK)) return GDK_ACTION_LINK;
    return operation ? gdk_drag_context_get_suggested_action(context) : GdkDragAction(0);
  }

  void FollowDrag(GdkDragContext* context) {
    if (drag_.context == context) return;
    drag_ = DragState();
    drag_.context = context;
    drag_.entered = true;
  }

  // Offers the drag at its current point to the window; the operation the window answered.
  unsigned UpdateDrag() {
    drag_.info->locationInWindow = BasePoint(drag_.x, drag_.y);
    AKRef<AKWindow> window(window_);
    unsigned op = AKWindowDraggingUpdated(window.Get(), drag_.info.Get(), drag_.entered);
    drag_.entered = false;
    return op;
  }

  void FinishDrop(GdkDragContext* context, guint time) {
    bool ok = false;
    if (drag_.info) {
      drag_.info->locationInWindow = BasePoint(drag_.x, drag_.y);
      AKRef<AKWindow> window(window_);
      AKRef<AKDraggingInfo> info = drag_.info;
      ok = AKWindowPerformDrop(window.Get(), info.Get());
    }
    drag_ = DragState();
    gtk_drag_finish(context, ok, FALSE, time);
  }

  static gboolean OnDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    self->FollowDrag(context);
    self->leavePending_ = false;
    self->drag_.x = x;
    self->drag_.y = y;
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) {
      gdk_drag_status(context, GdkDragAction(0), time);
      return TRUE;
    }
    if (!self->drag_.info) {
      // The list is asked for once; its arrival answers this position.
      if (!self->drag_.requested) {
        self->drag_.requested = true;
        gtk_drag_get_data(widget, context, target, time);
      }
      return TRUE;
    }
    gdk_drag_status(context, GdkOperation(self->UpdateDrag(), context), time);
    return TRUE;
  }

  static void OnDragLeave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    if (self->drag_.context != context) return;
    self->leavePending_ = true;
    if (!self->leaveSource_) self->leaveSource_ = g_idle_add(OnLeaveIdle, self);
  }

  static gboolean OnLeaveIdle(gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    self->leaveSource_ = 0;
    if (self->leavePending_ && !self->drag_.dropping) {
      self->leavePending_ = false;
      if (self->drag_.info) {
        AKRef<AKWindow> window(self->window_);
        AKRef<AKDraggingInfo> info = self->drag_.info;
        AKWindowDraggingExited(window.Get(), info.Get());
      }
      self->drag_ = DragState();
    }
    return G_SOURCE_REMOVE;
  }

  // Where the pointer is over the widget now, or the point given. The drop carries the last
  // position the source sent, and a source sends one position at a time, each once the last
  // was answered: a button released before the answer came drops at an older point.
  static void PointerOverWidget(GtkWidget* widget, GdkDragContext* context, gint* x, gint* y) {
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer = gdk_drag_context_get_device(context);
    if (!window || !pointer || gdk_device_get_source(pointer) != GDK_SOURCE_MOUSE) return;
    int px = 0, py = 0;
    gdk_window_get_device_position(window, pointer, &px, &py, nullptr);
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    if (!gtk_widget_get_has_window(widget)) px -= area.x, py -= area.y;
    if (px < 0 || py < 0 || px >= area.width || py >= area.height) return;
    *x = px, *y = py;
  }

  static gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                             guint time, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    self->FollowDrag(context);
    self->leavePending_ = false;
    self->drag_.dropping = true;
    PointerOverWidget(widget, context, &x, &y);
    self->drag_.x = x;
    self->drag_.y = y;
    if (self->drag_.info) {
      self->FinishDrop(context, time);
      return TRUE;
    }
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) {
      self->drag_ = DragState();
      gtk_drag_finish(context, FALSE, FALSE, time);
      return TRUE;
    }
    if (!self->drag_.requested) {
      self->drag_.requested = true;
      gtk_drag_get_data(widget, context, target, time);
    }
    return TRUE;
  }

  static void OnDragData(GtkWidget*, GdkDragContext* context, gint, gint,
                         GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    if (self->drag_.context != context) return;
    auto info = AKMake<AKDraggingInfo>();
    info->pasteboard = AKMake<AKDraggingPasteboard>();
    info->sourceOperationMask = ModelOperations(gdk_drag_context_get_actions(context));
    // Only local files are taken; URIs of other kinds and malformed ones are left out.
    gchar** uris = gtk_selection_data_get_length(selection) > 0
                       ? gtk_selection_data_get_uris(selection)
                       : nullptr;
    for (gchar** u = uris; u && *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (path && *path) info->pasteboard->items.push_back(AKPasteboardItem::ForFile(path));
      g_free(path);
    }
    g_strfreev(uris);
    self->drag_.info = info;
    if (self->drag_.dropping) {
      self->FinishDrop(context, time);
      return;
    }
    gdk_drag_status(context, GdkOperation(self->UpdateDrag(), context), time);
  }

  static gboolean OnFocus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    if (self->im_) {
      if (event->in)
        gtk_im_context_focus_in(self->im_);
      else
        gtk_im_context_focus_out(self->im_);
    }
    AKRef<AKWindow> window(static_cast<GtkPeer*>(data)->window_);
    window->HostDidChangeKey(event->in != 0);
    return FALSE;
  }

  static gboolean OnState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    AKRef<AKWindow> window(static_cast<GtkPeer*>(data)->window_);
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      window->HostDidChangeMinimized(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    }
    // GTK's own windows take the backdrop look from this state, not from the keyboard focus:
    // without a window manager that reports it, GDK counts every window as focused.
    if (event->changed_mask & GDK_WINDOW_STATE_FOCUSED) {
      window->HostDidChangeActive(event->new_window_state & GDK_WINDOW_STATE_FOCUSED);
    }
    return FALSE;
  }

  static void OnScale(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkPeer*>(data);
    int old = self->scale_;
    self->scale_ = gtk_widget_get_scale_factor(self->widget_);
    if (old != self->scale_) {
      AKScreen::Reload();
      AKRef<AKWindow> window(self->window_);
      window->HostDidChangeBackingScale(old);
    }
  }

  AKWindow* window_;
  GtkIMContext* im_ = nullptr;
  GdkEventKey* imKey_ = nullptr;  // the key the input method is filtering, while it does
  uint16_t imKeyCode_ = kAKKeyNone;
  bool imRepeat_ = false;
  DragState drag_;
  bool leavePending_ = false;
  guint leaveSource_ = 0;
  AKRect placed_;
  AKPoint lastPress_;
  std::vector<guint16> keysDown_;
  guint32 lastPressTime_ = 0;
  guint lastButton_ = 0;
  unsigned buttonsDown_ = 0;
  int clickCount_ = 0;
  int scale_ = 1;
};

GdkCursor* GtkPeer::currentCursor = nullptr;

// ---- the host

class GtkHost final : public AKGtkHost {
 public:
  GtkHost() : layout_(gdk_keymap_get_for_display(gdk_display_get_default())) {
    GdkDisplay* display = gdk_display_get_default();
    g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed",
                     G_CALLBACK(OnKeysChanged), this);
    g_signal_connect(display, "monitor-added", G_CALLBACK(OnMonitors), this);
    g_signal_connect(display, "monitor-removed", G_CALLBACK(OnMonitors), this);
  }

  // Every window here is opaque (none takes a visual with alpha), as GTK's own tooltips are
  // without a compositing manager.
  bool HasSeeThroughWindows() const override { return false; }

  std::vector<AKScreenInfo> GetScreens() override {
    std::vector<AKScreenInfo> screens;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return screens;
    GdkMonitor* primary = PrimaryMonitor(display);
    int n = gdk_display_get_n_monitors(display);
    std::vector<GdkMonitor*> order;
    if (primary) order.push_back(primary);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      if (m != primary) order.push_back(m);
    }
    uint32_t id = 1;
    for (GdkMonitor* m : order) {
      GdkRectangle g, work;
      gdk_monitor_get_geometry(m, &g);
      gdk_monitor_get_workarea(m, &work);
      AKScreenInfo info;
      info.frame = RootToModel(g.x, g.y, g.width, g.height);
      info.visibleFrame = RootToModel(work.x, work.y, work.width, work.height);
      info.backingScaleFactor = std::max(1, gdk_monitor_get_scale_factor(m));
      info.displayId = id++;
      screens.push_back(info);
    }
    return screens;
  }

  AKWindowPeer* CreatePeer(AKWindow* window) override { return new GtkPeer(window); }

  AKPoint GetMouseLocation() override {
    if (pointerSeen.inside) return RootToModel(pointerSeen.x, pointerSeen.y, 0, 0).origin;
    int x = 0, y = 0;
    if (GdkDevice* pointer = Pointer()) gdk_device_get_position(pointer, nullptr, &x, &y);
    return RootToModel(x, y, 0, 0).origin;
  }

  uint64_t GetPressedMouseButtons() override {
    GdkModifierType mask = PointerState();
    uint64_t b = 0;
    if (mask & GDK_BUTTON1_MASK) b |= 1;
    if (mask & GDK_BUTTON3_MASK) b |= 2;
    if (mask & GDK_BUTTON2_MASK) b |= 4;
    return b;
  }

  uint64_t GetModifierFlags() override { return ModifiersFromState(PointerState()); }

  void SetCursor(AKCursor* cursor) override {
    GdkDisplay* display = gdk_display_get_default();
    GdkCursor* made = nullptr;
    if (cursor && cursor->GetKind() == AKCursor::kImage && cursor->GetImage()) {
      made = gdk_cursor_new_from_surface(display, cursor->GetImage(), cursor->GetHotSpot().x,
                                         cursor->GetHotSpot().y);
    } else {
      made = gdk_cursor_new_from_name(display,
                                      CursorName(cursor ? cursor->GetKind() : AKCursor::kArrow));
    }
    if (GtkPeer::currentCursor) g_object_unref(GtkPeer::currentCursor);
    GtkPeer::currentCursor = made;
    for (GtkPeer* peer : LivePeers()) peer->ApplyCursor();
  }

  void Beep() override { gdk_display_beep(gdk_display_get_default()); }

  AKFilePanelResult RunFilePanel(const AKFilePanelRequest& request) override {
    AKFilePanelResult result;
    GtkFileChooserAction action =
        request.mode == AKFilePanelRequest::kSave ? GTK_FILE_CHOOSER_ACTION_SAVE
        : (request.canChooseDirectories && !request.canChooseFiles)
            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
            : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string accept = request.prompt;
    if (accept.empty()) {
      accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save"
               : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Choose"
                                                                  : "_Open";
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), ParentOf(request.parent), action, "_Cancel", GTK_RESPONSE_CANCEL,
        accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.allowsMultipleSelection &&
                                                      action == GTK_FILE_CHOOSER_ACTION_OPEN);
    gtk_file_chooser_set_create_folders(chooser, request.canCreateDirectories);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, request.nameFieldValue.c_str());
    }
    if (!request.directory.empty()) {
      gtk_file_chooser_set_current_folder(chooser, request.directory.c_str());
    }
    std::vector<GtkFileFilter*> filters;
    for (const AKFileFilter& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(ext).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
      filters.push_back(filter);
    }
    if (!filters.empty()) {
      int index = std::clamp(request.selectedFilter, 0, int(filters.size()) - 1);
      gtk_file_chooser_set_filter(chooser, filters[size_t(index)]);
    }
    const gint response = RunPanel(GTK_DIALOG(dialog));
    if (!filters.empty()) {
      GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
      for (size_t i = 0; i < filters.size(); ++i) {
        if (filters[i] == chosen) result.selectedFilter = int(i);
      }
    }
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) {
        result.paths.push_back(static_cast<char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
      result.accepted = !result.paths.empty();
    }
    gtk_widget_destroy(dialog);
    return result;
  }

  bool RunColorPanel(AKColor* color, AKWindow* parent, const std::string& title) override {
    GtkWidget* dialog = gtk_color_chooser_dialog_new(title.c_str(), ParentOf(parent));
    GdkRGBA rgba{color->red, color->green, color->blue, color->alpha};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    // The colour lists attached to the panel are offered as palettes of their own.
    for (const AKColorList* list : AKColorList::GetColorPanelLists()) {
      std::vector<GdkRGBA> colors;
      for (const auto& entry : list->GetEntries())
        colors.push_back({entry.second.red, entry.second.green, entry.second.blue, 1.0});
      if (colors.empty()) continue;
      gtk_color_chooser_add_palette(GTK_COLOR_CHOOSER(dialog), GTK_ORIENTATION_HORIZONTAL,
                                    std::min<int>(int(colors.size()), 8), int(colors.size()),
                                    colors.data());
    }
    bool ok = RunPanel(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (ok) {
      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
      *color = {rgba.red, rgba.green, rgba.blue, rgba.alpha};
    }
    gtk_widget_destroy(dialog);
    return ok;
  }

  int RunPrintOperation(const AKPrintRequest& request) override {
    GtkPrintOperation* op = gtk_print_operation_new();
    const AKPrintSettings& in = request.settings;
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* paper = gtk_paper_size_new_custom(
        in.paperName.empty() ? "custom" : in.paperName.c_str(),
        in.paperName.empty() ? "Custom" : in.paperName.c_str(), in.paperWidth, in.paperHeight,
        GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_page_setup_set_orientation(setup, in.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                       : GTK_PAGE_ORIENTATION_PORTRAIT);
    for (GtkUnit u : {GTK_UNIT_POINTS}) {
      // The imageable area is the application's to choose: no margins of the printer's own.
      gtk_page_setup_set_top_margin(setup, 0, u);
      gtk_page_setup_set_bottom_margin(setup, 0, u);
      gtk_page_setup_set_left_margin(setup, 0, u);
      gtk_page_setup_set_right_margin(setup, 0, u);
    }
    gtk_paper_size_free(paper);
    gtk_print_operation_set_default_page_setup(op, setup);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_n_copies(settings, in.copies);
    GtkPageRange range{in.firstPage - 1, in.lastPage - 1};
    gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
    gtk_print_settings_set_page_ranges(settings, &range, 1);
    gtk_print_operation_set_print_settings(op, settings);
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    gtk_print_operation_set_use_full_page(op, TRUE);
    if (!request.jobName.empty()) gtk_print_operation_set_job_name(op, request.jobName.c_str());
    if (!request.exportPath.empty()) gtk_print_operation_set_export_filename(op, request.exportPath.c_str());

    struct Job {
      const AKPrintRequest* request;
      bool cancelled = false;
    } job{&request};
    auto begin = +[](GtkPrintOperation* o, GtkPrintContext* context, gpointer data) {
      auto* j = static_cast<Job*>(data);
      AKPrintSettings chosen = j->request->settings;
      GtkPageSetup* page = gtk_print_context_get_page_setup(context);
      GtkPaperSize* size = gtk_page_setup_get_paper_size(page);
      chosen.paperName = gtk_paper_size_get_display_name(size);
      chosen.paperWidth = gtk_paper_size_get_width(size, GTK_UNIT_POINTS);
      chosen.paperHeight = gtk_paper_size_get_height(size, GTK_UNIT_POINTS);
      chosen.landscape = gtk_page_setup_get_orientation(page) != GTK_PAGE_ORIENTATION_PORTRAIT;
      chosen.imageable = AKRect(gtk_page_setup_get_left_margin(page, GTK_UNIT_POINTS),
                                gtk_page_setup_get_top_margin(page, GTK_UNIT_POINTS),
                                gtk_print_context_get_width(context), gtk_print_context_get_height(context));
      GtkPrintSettings* s = gtk_print_operation_get_print_settings(o);
      if (s) {
        chosen.copies = gtk_print_settings_get_n_copies(s);
        if (gtk_print_settings_get_print_pages(s) == GTK_PRINT_PAGES_RANGES) {
          gint n = 0;
          GtkPageRange* r = gtk_print_settings_get_page_ranges(s, &n);
          if (n > 0) {
            chosen.firstPage = r[0].start + 1;
            chosen.lastPage = r[n - 1].end + 1;
          }
          g_free(r);
        }
      }
      const int pages = j->request->begin ? j->request->begin(chosen) : 1;
      if (pages < 0) {
        j->cancelled = true;
        gtk_print_operation_cancel(o);
        return;
      }
      gtk_print_operation_set_n_pages(o, pages > 0 ? pages : 1);
    };
    auto draw = +[](GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
      auto* j = static_cast<Job*>(data);
      if (j->request->drawPage) j->request->drawPage(gtk_print_context_get_cairo_context(context), page);
    };
    g_signal_connect(op, "begin-print", G_CALLBACK(begin), &job);
    g_signal_connect(op, "draw-page", G_CALLBACK(draw), &job);
    GError* error = nullptr;
    const GtkPrintOperationAction action = request.exportPath.empty()
                                               ? GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG
                                               : GTK_PRINT_OPERATION_ACTION_EXPORT;
    GtkPrintOperationResult result = gtk_print_operation_run(op, action, ParentOf(request.parent), &error);
    if (error) g_error_free(error);
    g_object_unref(settings);
    g_object_unref(setup);
    g_object_unref(op);
    if (job.cancelled || result == GTK_PRINT_OPERATION_RESULT_CANCEL) return kAKPrintCancelled;
    return result == GTK_PRINT_OPERATION_RESULT_APPLY ? kAKPrintDone : kAKPrintFailed;
  }

  void CancelRunningPanels() override {
    // Each answer ends its dialog's own loop; the innermost returns first.
    const std::vector<GtkDialog*> running = runningPanels_;
    for (GtkDialog* dialog : running) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  }

  GdkLayout layout_;
  GtkPasteboard pasteboard_;

 private:
  std::vector<GtkDialog*> runningPanels_;

  gint RunPanel(GtkDialog* dialog) {
    runningPanels_.push_back(dialog);
    const gint response = gtk_dialog_run(dialog);
    runningPanels_.erase(std::find(runningPanels_.begin(), runningPanels_.end(), dialog));
    return response;
  }

  static GtkWindow* ParentOf(AKWindow* window) {
    auto* peer = window ? dynamic_cast<GtkPeer*>(window->GetPeer()) : nullptr;
    return peer && peer->widget_ ? GTK_WINDOW(peer->widget_) : nullptr;
  }

  // GTK's patterns compare case: "png" becomes "*.[pP][nN][gG]".
  static std::string CaseInsensitivePattern(const std::string& ext) {
    if (ext == "*" || ext.empty()) return "*";
    std::string p = "*.";
    for (char c : ext) {
      if (g_ascii_isalpha(c)) {
        p += '[';
        p += char(g_ascii_tolower(c));
        p += char(g_ascii_toupper(c));
        p += ']';
      } else if (c == '*' || c == '?' || c == '[') {
        p += '[';
        p += c;
        p += ']';
      } else {
        p += c;
      }
    }
    return p;
  }

  static GdkDevice* Pointer() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
  }

  static GdkModifierType PointerState() {
    GdkModifierType mask = GdkModifierType(0);
    GdkDevice* pointer = Pointer();
    GdkScreen* screen = gdk_screen_get_default();
    if (pointer && screen) {
      gdk_window_get_device_position(gdk_screen_get_root_window(screen), pointer, nullptr,
                                     nullptr, &mask);
    }
    return mask;
  }

  static void OnKeysChanged(GdkKeymap*, gpointer data) {
    AKSetKeyboardLayout(&static_cast<GtkHost*>(data)->layout_);
  }

  static void OnMonitors(GdkDisplay*, GdkMonitor*, gpointer) { AKScreen::Reload(); }
};

}  // namespace

namespace {

// GDK's modifier states (any of them) and the one that names the modifier, beside the platform's.
struct ModifierPair {
  guint states, named;
  uint64_t modifier;
};
constexpr ModifierPair kModifierPairs[] = {
    {GDK_SHIFT_MASK, GDK_SHIFT_MASK, kAKEventModifierShift},
    {GDK_LOCK_MASK, GDK_LOCK_MASK, kAKEventModifierCapsLock},
    {GDK_CONTROL_MASK, GDK_CONTROL_MASK, kAKEventModifierCommand},
    {GDK_MOD1_MASK, GDK_MOD1_MASK, kAKEventModifierOption},
    {GDK_SUPER_MASK | GDK_MOD4_MASK, GDK_SUPER_MASK, kAKEventModifierControl},
};

}  // namespace

uint64_t AKModifiersFromGdkState(unsigned state) {
  uint64_t m = 0;
  for (const ModifierPair& p : kModifierPairs)
    if (state & p.states) m |= p.modifier;
  return m;
}

unsigned AKGdkStateForModifiers(uint64_t modifiers) {
  unsigned state = 0;
  for (const ModifierPair& p : kModifierPairs)
    if (modifiers & p.modifier) state |= p.named;
  return state;
}

int64_t AKGtkHost::GetFirstFrameTime() { return firstFrameTime; }

unsigned long AKGtkHost::GetNativeWindowId(AKWindow* window) {
  auto* peer = window ? dynamic_cast<GtkPeer*>(window->GetPeer()) : nullptr;
  GdkWindow* gdk = peer && peer->widget_ ? gtk_widget_get_window(peer->widget_) : nullptr;
  return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}

AKGtkHost* AKInstallGtkHost() {
  static GtkHost* host = nullptr;
  if (host) return host;
  // Every window draws with cairo: GDK need not set up OpenGL, which costs a good part of start-up
  // on machines with a software renderer. A setting of the user's own stays.
  g_setenv("GDK_GL", "disable", FALSE);
  // With no accessibility bus to reach, the bridge would start a session bus to look for one;
  // no reader listens there. The variable is the bridge's own switch, read by gtk_init alone.
  const bool quietBridge = !g_getenv("NO_AT_BRIDGE") && !AKAccessibilityBusReachable();
  if (quietBridge) g_setenv("NO_AT_BRIDGE", "1", TRUE);
  // The font map reads the font configuration on a thread of its own from its creation: made
  // before the display opens, that reading overlaps opening it and loading the theme instead of
  // holding up the first text measured. The configuration reads the environment, so the
  // environment changes only before the thread starts or after the reading ends: a variable
  // added meanwhile may move the table under the reader.
  PangoFontMap* fonts = pango_cairo_font_map_get_default();
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (quietBridge) {
    if (PANGO_IS_FC_FONT_MAP(fonts)) pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(fonts));
    g_unsetenv("NO_AT_BRIDGE");
  }
  AKEndDesktopBusLookup();
  if (!opened) return nullptr;
  host = new GtkHost;  // lives until exit: windows keep pointing at it
  AKSetHost(host);
  AKSetKeyboardLayout(&host->layout_);
  AKInstallGtkTheme();
  AKPasteboard::GetGeneral().SetBackend(&host->pasteboard_);
  // Content that another program puts on the clipboard counts as a change of the pasteboard.
  // The new owner's window tells whose it is: ours are not foreign to GDK (the clear of our
  // own content may come after this event).
  g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                   G_CALLBACK(+[](GtkClipboard*, GdkEvent* event, gpointer) {
                     GdkWindow* owner = event ? event->owner_change.owner : nullptr;
                     if (!owner || gdk_window_get_window_type(owner) == GDK_WINDOW_FOREIGN)
                       AKPasteboard::GetGeneral().NoteChangedElsewhere();
                   }),
                   nullptr);
  return host;
}
