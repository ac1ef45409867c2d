/*
 * Runs windows without a display: each window's peer draws into an image surface in memory, and
 * screens, panels and printing are answered from settable data and responders. Simulated input is
 * turned from client points or key codes into events and posted to the shared application.
 * Invalidating a window posts one deferred display to the run loop, while RenderWindow draws at
 * once into a surface of its own. The end of the code holds the installed host, for which the
 * headless one stands in while none is set.
 */
#include "platform/appkit/AKHeadlessHost.h"

#include <cairo.h>

#include <cmath>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKKeyboardLayout.h"
#include "platform/appkit/AKWindow.h"

namespace {

// Keeps the title, visibility and backing surface of one window; requests that only a real desktop
// could carry out do nothing. Once closed, it ignores further displays.
class HeadlessPeer final : public AKWindowPeer {
 public:
  explicit HeadlessPeer(AKWindow* window) : window_(window) {}
  ~HeadlessPeer() override { DropSurface(); }

  void SetClientRect(const AKRect& rect) override { client_ = rect; }
  void SetVisible(bool visible) override { visible_ = visible; }
  void MakeKey() override {}
  void SetTitle(const std::string& title) override { title_ = title; }
  void Invalidate(const AKRect&) override { ScheduleDisplay(); }
  void DisplayNow() override { Display(); }
  void SetStyle(uint64_t) override {}
  void SetLevel(int) override {}
  void SetParent(AKWindow*) override {}
  void SetMinimized(bool) override {}
  void SetFullScreen(bool) override {}
  void Close() override {
    closed_ = true;
    DropSurface();
  }

  // Draws what the window has invalidated into the backing surface.
  void Display() {
    // Cleared before drawing, so that an invalidation made while the window draws can schedule
    // another display.
    scheduled_ = false;
    if (closed_) return;
    double scale = window_->GetBackingScaleFactor();
    // Rounded up so that a partly covered last pixel still has room: 100.5 points at scale 1 need
    // 101 pixels.
    int w = int(std::ceil(window_->GetFrame().Width() * scale));
    int h = int(std::ceil(window_->GetClientHeight() * scale));
    AKRect dirty = window_->TakeDirtyRect();
    if (w <= 0 || h <= 0) return;
    // A new surface has no content, so after a change of size or scale the whole client area is
    // drawn, whatever the window reported as dirty.
    if (!surface_ || cairo_image_surface_get_width(surface_) != w ||
        cairo_image_surface_get_height(surface_) != h || scale != surfaceScale_) {
      DropSurface();
      surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      surfaceScale_ = scale;
      dirty = AKRect(0, 0, window_->GetFrame().Width(), window_->GetClientHeight());
    }
    // Returning here leaves the count alone: displays_ counts only the passes that really drew.
    if (dirty.IsEmpty()) return;
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, scale, scale);
    window_->DrawClientArea(cr, dirty);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    ++displays_;
  }

  cairo_surface_t* surface_ = nullptr;
  std::string title_;
  int displays_ = 0;
  bool visible_ = false;

 private:
  void ScheduleDisplay() {
    // Invalidations that come before the posted call has run share it, so a burst of them costs
    // one display.
    if (scheduled_ || closed_) return;
    scheduled_ = true;
    // The window outlives this post: it holds a reference until the call has run, and a peer
    // replaced or closed meanwhile is not the window's peer any more.
    AKRef<AKWindow> window(window_);
    LRunLoop::Post([window, self = this] {
      if (window->GetPeer() == self) self->Display();
    });
  }

  void DropSurface() {
    if (surface_) cairo_surface_destroy(surface_);
    // Reset because both Close and the destructor come through here, and the surface must be
    // released once.
    surface_ = nullptr;
  }

  AKWindow* window_;
  AKRect client_;
  double surfaceScale_ = 0;
  bool scheduled_ = false;
  bool closed_ = false;
};

HeadlessPeer* PeerOf(AKWindow* window) {
  // Null also when the window has no peer or its peer belongs to another host; the getters below
  // then return 0 or an empty title.
  return window ? dynamic_cast<HeadlessPeer*>(window->GetPeer()) : nullptr;
}

}  // namespace

AKHeadlessHost::AKHeadlessHost() {
  AKScreenInfo screen;
  screen.frame = AKRect(0, 0, 1440, 900);
  // Screen y grows upwards, so the 25 points left out (900 - 875) lie at the top.
  screen.visibleFrame = AKRect(0, 0, 1440, 875);
  screen.displayId = 1;
  screens_.push_back(screen);
}

AKHeadlessHost::~AKHeadlessHost() = default;

AKHeadlessHost* AKHeadlessHost::GetDefault() {
  static AKHeadlessHost* host = new AKHeadlessHost;  // lives until exit
  return host;
}

AKWindowPeer* AKHeadlessHost::CreatePeer(AKWindow* window) { return new HeadlessPeer(window); }

void AKHeadlessHost::SetScreens(const std::vector<AKScreenInfo>& screens) {
  screens_ = screens;
  AKScreen::Reload();
}

void AKHeadlessHost::SetSingleScreen(double width, double height, double scale) {
  AKScreenInfo screen;
  screen.frame = AKRect(0, 0, width, height);
  screen.visibleFrame = AKRect(0, 0, width, height - 25);
  screen.backingScaleFactor = scale;
  screen.displayId = 1;
  SetScreens({screen});
}

AKFilePanelResult AKHeadlessHost::RunFilePanel(const AKFilePanelRequest& request) {
  // Recorded before the responder is asked, so the request can be inspected even when there is
  // none and the default result is returned.
  lastFilePanelRequest = request;
  if (filePanelResponder) return filePanelResponder(request);
  return AKFilePanelResult();
}

bool AKHeadlessHost::RunColorPanel(AKColor* color, AKWindow*, const std::string&) {
  return colorPanelResponder ? colorPanelResponder(color) : false;
}

// Draws the whole client area into a new surface that the caller must destroy. The peer's surface
// and display count are not touched. Null without a window or when its area is empty.
cairo_surface_t* AKHeadlessHost::RenderWindow(AKWindow* window) {
  if (!window) return nullptr;
  double scale = window->GetBackingScaleFactor();
  double width = window->GetFrame().Width(), height = window->GetClientHeight();
  int w = int(std::ceil(width * scale)), h = int(std::ceil(height * scale));
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  window->DrawClientArea(cr, AKRect(0, 0, width, height));
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

int AKHeadlessHost::GetDisplayCount(AKWindow* window) {
  HeadlessPeer* peer = PeerOf(window);
  return peer ? peer->displays_ : 0;
}

std::string AKHeadlessHost::GetPeerTitle(AKWindow* window) {
  HeadlessPeer* peer = PeerOf(window);
  return peer ? peer->title_ : std::string();
}

AKPoint AKHeadlessHost::ClientToBase(AKWindow* window, AKPoint clientPoint) {
  // Client points count y down from the top, base points up from the bottom: in a client area 300
  // high, y 20 becomes 280.
  return {clientPoint.x, window->GetClientHeight() - clientPoint.y};
}

void AKHeadlessHost::PostMouse(AKWindow* window, int type, AKPoint clientPoint,
                               uint64_t modifiers, int clickCount) {
  AKPoint base = ClientToBase(window, clientPoint);
  mouse_ = window->ConvertPointToScreen(base);
  // Bit 0 is the left button and bit 1 the right one. Moves, drags and other buttons leave the
  // mask as it is. Position and mask change when the event is posted, not when it is handled.
  if (type == kAKEventLeftMouseDown) buttons_ |= 1;
  if (type == kAKEventLeftMouseUp) buttons_ &= ~uint64_t(1);
  if (type == kAKEventRightMouseDown) buttons_ |= 2;
  if (type == kAKEventRightMouseUp) buttons_ &= ~uint64_t(2);
  auto e = AKMakeMouseEvent(type, window, base, modifiers, clickCount);
  AKApplication::GetShared()->PostEvent(e.Get());
}

void AKHeadlessHost::Click(AKWindow* window, AKPoint clientPoint, uint64_t modifiers,
                           int clickCount) {
  PostMouse(window, kAKEventLeftMouseDown, clientPoint, modifiers, clickCount);
  PostMouse(window, kAKEventLeftMouseUp, clientPoint, modifiers, clickCount);
}

void AKHeadlessHost::RightClick(AKWindow* window, AKPoint clientPoint, uint64_t modifiers) {
  PostMouse(window, kAKEventRightMouseDown, clientPoint, modifiers, 1);
  PostMouse(window, kAKEventRightMouseUp, clientPoint, modifiers, 1);
}

void AKHeadlessHost::PostKey(AKWindow* window, int type, uint16_t keyCode, uint64_t modifiers,
                             bool repeat) {
  const AKKeyboardLayout* layout = AKGetKeyboardLayout();
  // Only shift and caps lock take part in the translation; the other modifiers reach the event as
  // flags without changing its characters.
  uint32_t state = 0;
  if (modifiers & kAKEventModifierShift) state |= kAKKeyStateShift;
  if (modifiers & kAKEventModifierCapsLock) state |= kAKKeyStateCapsLock;
  // Encodes one 16-bit unit as UTF-8: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. Zero, a key
  // without a character, gives an empty string.
  auto utf8 = [](uint16_t c) {
    std::string s;
    if (c == 0) return s;
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
    return s;
  };
  std::string chars = utf8(layout->TranslateKeyCode(keyCode, state));
  // Masking the state drops caps lock here and keeps shift.
  std::string ignoring = utf8(layout->TranslateKeyCode(keyCode, state & kAKKeyStateShift));
  auto e = AKMakeKeyEvent(type, window, keyCode, chars, ignoring, modifiers, repeat);
  AKApplication::GetShared()->PostEvent(e.Get());
}

void AKHeadlessHost::PressKey(AKWindow* window, uint16_t keyCode, uint64_t modifiers) {
  PostKey(window, kAKEventKeyDown, keyCode, modifiers, false);
  PostKey(window, kAKEventKeyUp, keyCode, modifiers, false);
}

// Types the text one character at a time. An ASCII character the layout has a key for is pressed
// and released as that key; any other is sent as a single key down with no key code and the
// character as its text.
void AKHeadlessHost::TypeText(AKWindow* window, const std::string& utf8) {
  const AKKeyboardLayout* layout = AKGetKeyboardLayout();
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length: 0x41 is 1 byte, 0xC3 starts 2, 0xE2 starts 3. This relies on
    // well-formed UTF-8; a sequence cut off at the end is taken as short as it is.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::string ch = utf8.substr(i, len);
    i += len;
    int key = len == 1 ? layout->FindKeyCodeForCharacter(c) : -1;
    if (key >= 0) {
      // If the key gives something else without shift, shift is taken to be needed: for 'A' on a
      // key that gives 'a', the flag is added to the modifiers held.
      bool shifted = layout->TranslateKeyCode(uint16_t(key), 0) != c;
      uint64_t mods = modifiers_ | (shifted ? uint64_t(kAKEventModifierShift) : 0);
      PostKey(window, kAKEventKeyDown, uint16_t(key), mods, false);
      PostKey(window, kAKEventKeyUp, uint16_t(key), mods, false);
      continue;
    }
    auto e = AKMakeKeyEvent(kAKEventKeyDown, window, kAKKeyNone, ch, ch, modifiers_, false);
    AKApplication::GetShared()->PostEvent(e.Get());
  }
}

void AKHeadlessHost::PostScroll(AKWindow* window, AKPoint clientPoint, double dx, double dy,
                                bool precise) {
  AKPoint base = ClientToBase(window, clientPoint);
  mouse_ = window->ConvertPointToScreen(base);
  auto e = AKMakeScrollEvent(window, base, dx, dy, precise, modifiers_);
  AKApplication::GetShared()->PostEvent(e.Get());
}

// ---- the installed host

namespace {
AKHost* installedHost = nullptr;
}

AKHost* AKGetHost() { return installedHost ? installedHost : AKHeadlessHost::GetDefault(); }

void AKSetHost(AKHost* host) {
  // Set before the reload, so that a call to AKGetHost during it already gets the new host.
  // Passing null brings the headless default back.
  installedHost = host;
  AKScreen::Reload();
}

// With an export path the pages go to a PDF file and no panel is asked. Otherwise the responder
// plays the print panel, and the pages are drawn and thrown away. Either way printedPages starts
// from zero and counts the pages drawn in this run.
int AKHeadlessHost::RunPrintOperation(const AKPrintRequest& request) {
  printedPages = 0;
  if (!request.exportPath.empty()) {
    AKPrintRequest counted = request;
    // The wrapper counts each page before passing it on. It holds the request by reference, so it
    // must not be kept beyond this call.
    counted.drawPage = [this, &request](cairo_t* cr, int page) {
      ++printedPages;
      if (request.drawPage) request.drawPage(cr, page);
    };
    return AKPrintToPdfFile(counted, request.exportPath);
  }
  AKPrintSettings chosen = request.settings;
  // Having no responder counts as cancelling; a responder may change the settings before it
  // accepts.
  if (!printPanelResponder || !printPanelResponder(&chosen)) return kAKPrintCancelled;
  // Landscape swaps the sides: paper 600 by 800 gives a page 800 wide and 600 high, which also
  // becomes the printable area when none was chosen.
  const double w = chosen.landscape ? chosen.paperHeight : chosen.paperWidth;
  const double h = chosen.landscape ? chosen.paperWidth : chosen.paperHeight;
  if (chosen.imageable.IsEmpty()) chosen.imageable = AKRect(0, 0, w, h);
  // The begin callback returns the number of pages: a negative one cancels, and zero draws nothing
  // but still reports done. Without the callback there is one page.
  const int pages = request.begin ? request.begin(chosen) : 1;
  if (pages < 0) return kAKPrintCancelled;
  // A recording surface without extents is unbounded, so it takes pages of any size. All pages
  // share it, and it is destroyed unread.
  cairo_surface_t* sink = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(sink);
  for (int i = 0; i < pages; ++i) {
    ++printedPages;
    if (request.drawPage) request.drawPage(cr, i);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(sink);
  return kAKPrintDone;
}
