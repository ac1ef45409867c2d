// The test's own look at the windows of its X display, over a connection of its own: which are
// shown, their names, classes and owners, and which holds the keyboard. Each look is a few round
// trips to the server, where the xdotool process a test used to start for it cost a tenth of a
// second of a core (most of it loading libraries), and a test waiting for a window asked ten
// times a second. xdotool stays for what a user does (keys, clicks).
// XCB rather than Xlib: a window that goes away while it is looked at answers with an error
// returned with the request, never one through the process-wide handler, which the desktop
// toolkit of a test that makes windows in process holds (from another thread, too).
#pragma once

#include <regex.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace xwindows {

class Windows {
 public:
  // On DISPLAY as it is now.
  Windows() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    netName_ = Atom("_NET_WM_NAME");
    netPid_ = Atom("_NET_WM_PID");
  }
  ~Windows() { xcb_disconnect(connection_); }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;
  bool Connected() const { return root_ != 0; }

  // What a window is looked for by, all of it at once; empty patterns and pid 0 ask nothing.
  // The patterns are extended regular expressions matched in any case, as xdotool's are.
  struct Query {
    Query(std::string name, std::string class_ = "", long pid = 0, bool shownOnly = true)
        : name(std::move(name)), class_(std::move(class_)), pid(pid), shownOnly(shownOnly) {}
    std::string name;   // of the name
    std::string class_; // of the class (WM_CLASS)
    long pid;           // the owner as _NET_WM_PID says
    bool shownOnly;
  };
  // Every window below the root that answers the query, level by level and each level in
  // stacking order from the bottom, as xdotool's search lists them.
  std::vector<uint32_t> Find(const Query& q) {
    Pattern name(q.name), cls(q.class_);
    std::vector<uint32_t> found, level = {root_};
    while (!level.empty()) {
      std::vector<xcb_query_tree_cookie_t> trees;
      for (uint32_t w : level) trees.push_back(xcb_query_tree(connection_, w));
      std::vector<uint32_t> next;
      for (xcb_query_tree_cookie_t cookie : trees) {
        xcb_query_tree_reply_t* tree = Reply(xcb_query_tree_reply(connection_, cookie, &error_));
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
        free(tree);
      }
      for (uint32_t w : next) {
        if (Answers(w, q, name, cls)) found.push_back(w);
      }
      level.swap(next);
    }
    return found;
  }
  uint32_t First(const Query& q) {
    const std::vector<uint32_t> found = Find(q);
    return found.empty() ? 0 : found.front();
  }

  // The name a window manager would show: _NET_WM_NAME, else WM_NAME.
  std::string Name(uint32_t window) {
    std::string name = Property(window, netName_);
    return name.empty() ? Property(window, XCB_ATOM_WM_NAME) : name;
  }
  bool IsShown(uint32_t window) {
    xcb_get_window_attributes_reply_t* a =
        Reply(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), &error_));
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return shown;
  }
  // The window a box is shown over (WM_TRANSIENT_FOR); 0 when none, or when the window has gone.
  uint32_t TransientFor(uint32_t window) {
    xcb_get_property_reply_t* r = Reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        &error_));
    uint32_t owner = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
      owner = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    free(r);
    return owner;
  }
  // The window that holds the keyboard.
  uint32_t Focused() {
    xcb_get_input_focus_reply_t* r = Reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), &error_));
    const uint32_t focus = r ? r->focus : 0;
    free(r);
    return focus;
  }
  // Gives the window the keyboard, as xdotool's windowfocus does; the server may refuse a window
  // not shown yet (ask Focused).
  void GiveFocus(uint32_t window) {
    xcb_generic_error_t* e = xcb_request_check(
        connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    free(e);
  }

  // The window's area of the screen as the screen shows it (what covers the window too), in rows
  // of 0xXXRRGGBB words, clipped to the screen; empty when it cannot be read. Read over this
  // connection: a screenshot tool's process cost a test a fifth of a second of a core a look,
  // and its file had to be decoded again.
  std::vector<uint32_t> ScreenPixels(uint32_t window, int* width, int* height) {
    *width = *height = 0;
    xcb_get_geometry_reply_t* g = Reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), &error_));
    xcb_get_geometry_reply_t* r = Reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), &error_));
    xcb_translate_coordinates_reply_t* at = Reply(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), &error_));
    std::vector<uint32_t> pixels;
    if (g && r && at) {
      const int left = std::max(0, int(at->dst_x)), top = std::max(0, int(at->dst_y));
      const int w = std::min(int(r->width), at->dst_x + int(g->width)) - left;
      const int h = std::min(int(r->height), at->dst_y + int(g->height)) - top;
      xcb_get_image_reply_t* image =
          w > 0 && h > 0 ? Reply(xcb_get_image_reply(connection_,
                                                     xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(left),
                                                                   int16_t(top), uint16_t(w), uint16_t(h), ~0u),
                                                     &error_))
                         : nullptr;
      // Four bytes a pixel in the server's order, as a 24-bit screen of this machine's server
      // keeps them; another layout is not read.
      if (image && xcb_get_image_data_length(image) == 4 * w * h &&
          xcb_get_setup(connection_)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
        pixels.resize(size_t(w) * size_t(h));
        memcpy(pixels.data(), xcb_get_image_data(image), 4 * pixels.size());
        *width = w, *height = h;
      }
      free(image);
    }
    free(g);
    free(r);
    free(at);
    return pixels;
  }

  // The ids one a line, as xdotool prints them.
  static std::string Lines(const std::vector<uint32_t>& windows) {
    std::string out;
    for (uint32_t w : windows) out += std::to_string(w) + "\n";
    return out;
  }

  // Waits up to ms for look() to give a window, looking every 50 ms; 0 when none came.
  template <class Look>
  static uint32_t WaitFor(Look look, int ms) {
    for (int waited = 0;; waited += 50) {
      if (const uint32_t w = look()) return w;
      if (waited >= ms) return 0;
      usleep(50000);
    }
  }

 private:
  // The reply, freeing the error a window that went away gives (none of the test's doing).
  template <class T>
  T* Reply(T* reply) {
    free(error_);
    error_ = nullptr;
    return reply;
  }
  uint32_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        Reply(xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), &error_));
    const uint32_t atom = r ? r->atom : 0;
    free(r);
    return atom;
  }
  // A property of 8-bit items (a text), empty when there is none.
  std::string Property(uint32_t window, uint32_t property) {
    xcb_get_property_reply_t* r = Reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), &error_));
    std::string text;
    if (r && r->format == 8)
      text.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    free(r);
    return text;
  }
  long Pid(uint32_t window) {
    xcb_get_property_reply_t* r = Reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, netPid_, XCB_ATOM_CARDINAL, 0, 1), &error_));
    long pid = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
      pid = long(*static_cast<const uint32_t*>(xcb_get_property_value(r)));
    free(r);
    return pid;
  }
  // A compiled pattern; an empty one matches everything.
  struct Pattern {
    explicit Pattern(const std::string& text)
        : given(!text.empty()), ok(given && regcomp(&re, text.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0) {}
    ~Pattern() {
      if (ok) regfree(&re);
    }
    bool Matches(const std::string& text) const { return !given || (ok && regexec(&re, text.c_str(), 0, nullptr, 0) == 0); }
    regex_t re{};
    bool given, ok;
  };
  bool Answers(uint32_t w, const Query& q, const Pattern& name, const Pattern& cls) {
    if (name.given && !name.Matches(Name(w))) return false;
    if (cls.given) {
      // WM_CLASS holds the instance, then the class, each ended by a zero.
      const std::string both = Property(w, XCB_ATOM_WM_CLASS);
      const size_t end = both.find('\0');
      if (end == std::string::npos || !cls.Matches(both.substr(end + 1).c_str())) return false;
    }
    if (q.pid && Pid(w) != q.pid) return false;
    return !q.shownOnly || IsShown(w);
  }

  xcb_connection_t* connection_;
  xcb_generic_error_t* error_ = nullptr;
  uint32_t root_ = 0, netName_ = 0, netPid_ = 0;
};

}  // namespace xwindows
