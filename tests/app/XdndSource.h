// A drag source of its own X connection: drops file paths on a window through the XDND protocol
// (enter, position, drop, the selection request for "text/uri-list", finished), as a file
// manager does.
#pragma once

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace xdnd {

// Plays the source side of one XDND drop from its own X connection. DropFiles claims the
// XdndSelection and sends enter and position, then polls for events until the target reports that
// it is done or the time runs out. The first accepting status triggers the drop message, and a
// request for the paths is answered with the text UriList built. The three flags are set by
// separate messages, so a caller can tell a refused position from an accepted drop whose paths
// were not fetched.
struct DropResult {
  bool accepted = false;    // the target's status accepted the position
  bool dataSent = false;    // the target asked for the paths and got them
  bool finished = false;    // the target said it is done
};

inline std::string UriList(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) {
    list += "file://";
    for (unsigned char c : path) {
      const bool plain = isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
      if (plain) {
        list += char(c);
      } else {
        // Room for the percent sign, two hex digits and the terminator; an unsigned byte needs no
        // more than two digits.
        char escaped[4];
        snprintf(escaped, sizeof escaped, "%%%02X", c);
        list += escaped;
      }
    }
    list += "\r\n";
  }
  return list;
}

// Drops the paths on the top-level window at (x, y) of the root window.
inline DropResult DropFiles(unsigned long target, int x, int y, const std::vector<std::string>& paths,
                            int timeoutMs = 20000) {
  DropResult result;
  Display* d = XOpenDisplay(nullptr);
  // Without a display all three flags stay false.
  if (!d) return result;
  auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
  const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
             selection = atom("XdndSelection"), copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");
  // This window is not mapped; it only gives the source an identity, owns the selection and
  // receives the replies.
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, source, PropertyChangeMask);
  // A server time for the selection: the time of a property change of our own.
  XChangeProperty(d, source, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("xdnd"), 4);
  XEvent e;
  // Blocks until the property change above is reported, so the event mask has to be selected
  // before that change is made.
  XWindowEvent(d, source, PropertyChangeMask, &e);
  const Time now = e.xproperty.time;
  XSetSelectionOwner(d, selection, source, now);
  long version = 5;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, target, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data && count == 1) {
    // Xlib hands back format 32 data as an array of longs, hence the read through Atom. The lower
    // of 5 and the target's version is used; without the property it stays 5.
    version = std::min(5L, long(*reinterpret_cast<Atom*>(data)));
  }
  if (data) XFree(data);
  auto send = [&](Atom message, long l1, long l2, long l3, long l4) {
    XEvent m{};
    m.xclient.type = ClientMessage;
    m.xclient.window = target;
    m.xclient.message_type = message;
    m.xclient.format = 32;
    m.xclient.data.l[0] = long(source);
    m.xclient.data.l[1] = l1;
    m.xclient.data.l[2] = l2;
    m.xclient.data.l[3] = l3;
    m.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &m);
    XFlush(d);
  };
  // The version sits in the top byte, so 5 becomes 0x05000000. The low bit left at 0 says that the
  // types are listed in the message itself, here just one.
  send(enter, version << 24, long(uriList), 0, 0);
  // Root coordinates share one long, x in the high 16 bits: (100, 50) becomes 0x00640032.
  send(position, 0, (long(x) << 16) | long(y), long(now), long(copy));
  const std::string list = UriList(paths);
  bool dropped = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!result.finished && std::chrono::steady_clock::now() < end) {
    // XNextEvent would block past the deadline on an empty queue, so the loop sleeps 10 ms and
    // looks at the clock again.
    if (!XPending(d)) {
      usleep(10000);
      continue;
    }
    XNextEvent(d, &e);
    if (e.type == ClientMessage && e.xclient.message_type == status) {
      result.accepted = (e.xclient.data.l[1] & 1) != 0;
      // Several statuses may arrive; the flag keeps the drop to a single message.
      if (!dropped && result.accepted) {
        dropped = true;
        send(drop, 0, long(now), 0, 0);
      }
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      result.finished = true;
    } else if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // None tells the requestor that the conversion was refused, which stands for every type but
      // the URI list.
      reply.xselection.property = None;
      if (r.target == uriList) {
        // By the selection conventions, a requestor that names no property gets the data under the
        // target's own atom.
        const Atom property = r.property != None ? r.property : r.target;
        XChangeProperty(d, r.requestor, property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.xselection.property = property;
        result.dataSent = true;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    }
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return result;
}

}  // namespace xdnd
