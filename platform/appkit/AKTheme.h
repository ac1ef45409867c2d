// The desktop's look, when the host has one: its colours, and a painter that draws the controls
// in the theme's own shapes and states. Without one (the headless host) the controls keep the
// model's own drawing, so renders made without a display stay as they are.
#pragma once

#include <cairo.h>

#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKGeometry.h"

struct AKThemeColors {
  bool dark = false;
  AKColor windowBackground = AKColor::WindowBackground();
  AKColor windowText = AKColor::ControlText();
  AKColor viewBackground = AKColor::TextBackground();
  AKColor viewText = AKColor::Text();
  AKColor selectedBackground = AKColor::SelectedContent();
  AKColor selectedText = AKColor::White();
  AKColor disabledText = AKColor::DisabledControlText();
  AKColor border = AKColor::Grey(0.7);
  AKColor headerBackground = AKColor::Grey(0.96);
  AKColor link = AKColor::Link();
  // Tips: the theme's tooltip node, as it shows on an opaque window.
  AKColor tooltipBackground = AKColor::Grey(235.0 / 255.0);
  AKColor tooltipText = AKColor::Black();
  AKColor tooltipBorder = AKColor::ControlShadow();
};

// The kinds of control the painter draws: each is one node path of the theme.
enum class AKThemePart {
  kButton,
  kDefaultButton,
  kSuggestedButton,  // the button of a window's main action
  kFlatButton,      // a toolbar's button: its face shows only under the pointer or pressed
  kCheck,           // the mark of a check box
  kRadio,           // the mark of a radio button
  kPopUp,           // a pop-up button (combo box button with its arrow)
  kEntry,           // a text field's box
  kComboEntry,      // the text part of an editable combo box
  kComboButton,     // the arrow button of an editable combo box
  kScaleTrough,
  kScaleHighlight,  // the filled part of a slider's trough
  kScaleSlider,
  kScrollbarTrough,
  kScrollbarSlider,
  kTab,
  kNotebook,        // the panel that tabs open
  kHeader,          // a list's column header button
  kProgressTrough,
  kProgressBar,
  kSpinButton,      // a button of a stepper: + with kAKThemeUp, else −; beside the text, or the
                    // upper or lower half of an upright stepper (kAKThemeVertical). The slice of
                    // the spin box it stands in: the box's own frame is left round it
  kSpinBox,         // the box round a stepper's text and its buttons, which it joins
  kFrame,
  kTooltip,
  kMenu,
  kMenuItem,
  kMenuSeparator,   // the line between groups of a menu's items
  kInfoBar,             // a message bar of the information type
  kInfoBarButton,       // a button on it
  kErrorInfoBar,        // a message bar telling of a failure
  kErrorInfoBarButton,
  kInfoBarCloseButton,  // the close button at a message bar's end: a flat button with the close icon
  kErrorInfoBarCloseButton,
  kSelectedRow,
  kExpander,        // a disclosure triangle
  kImageButton,     // a flat button that shows an icon (DrawIcon): its face only under the pointer
  kScrolledWindowFrame,  // the frame round a framed list's or text view's scrolled area
  kMenuBar,         // a window's bar of menu titles
  kMenuBarItem,     // a title on it: kAKThemeHover while its menu is open
  kCount
};

// States of a part (bits).
constexpr unsigned kAKThemeHover = 1u << 0;
constexpr unsigned kAKThemePressed = 1u << 1;
constexpr unsigned kAKThemeChecked = 1u << 2;
constexpr unsigned kAKThemeFocused = 1u << 3;
constexpr unsigned kAKThemeDisabled = 1u << 4;
constexpr unsigned kAKThemeSelected = 1u << 5;
constexpr unsigned kAKThemeBackdrop = 1u << 6;
constexpr unsigned kAKThemeMixed = 1u << 7;
constexpr unsigned kAKThemeVertical = 1u << 8;  // scroll bars, sliders and steppers standing upright
constexpr unsigned kAKThemeUp = 1u << 9;        // a stepper's + (upper) button; a disclosure triangle open

class AKThemePainter {
 public:
  virtual ~AKThemePainter() = default;
  virtual const AKThemeColors& GetColors() const = 0;
  // Whether the theme is a dark one: its colours' answer, which a painter may give without
  // reading them where it is known otherwise.
  virtual bool IsDark() { return GetColors().dark; }
  // Draws the part's background, frame and mark into rect (points of the current user space).
  virtual void DrawPart(cairo_t* cr, AKThemePart part, const AKRect& rect, unsigned state) = 0;
  // The keyboard focus ring of a focused control of that part whose box is rect, as the theme
  // draws it (its outline style, colour and offset).
  virtual void DrawFocus(cairo_t* cr, AKThemePart part, const AKRect& rect) = 0;
  // The colour of text drawn on the part in that state.
  virtual AKColor GetTextColor(AKThemePart part, unsigned state) = 0;
  // The weight of text drawn on the part (400 regular, 700 bold).
  virtual int GetFontWeight(AKThemePart) { return 400; }
  // The theme's smallest size of the part with its padding, border and margin, in points.
  virtual AKSize GetMinimumSize(AKThemePart part) = 0;
  // Where the part's own text goes in its box at rect: inside its margin, border and padding, and
  // left of its arrow (a pop-up). The model's own drawing keeps 8 points each side.
  virtual AKRect GetLabelRect(AKThemePart, const AKRect& rect) { return rect.Inset(8, 0); }
  // Draws the theme's symbolic icon of that name ("window-close-symbolic") centred in rect, as
  // an image button shows it in that state (kAKThemeSelected: on a selected row), at most the
  // theme's button icon size and at the target's pixel density. False when the theme has no
  // such icon (the caller draws its own).
  virtual bool DrawIcon(cairo_t*, const char* /*name*/, const AKRect& /*rect*/, unsigned /*state*/) {
    return false;
  }
  // Asks for the theme's dark or light variant (where the theme in force is not fixed to one).
  virtual void SetPreferDark(bool dark) = 0;
};

// The host's painter, or null (the headless host).
AKThemePainter* AKGetThemePainter();
// Installs the painter (not owned; it lives until exit). Main thread.
void AKSetThemePainter(AKThemePainter* painter);
// The theme's colours, or the model's light ones without a painter.
const AKThemeColors& AKGetThemeColors();

// The desktop's interface font, which the system font stands for: its family (null without one)
// and its size in points of the view model (the desktop's points at its resolution). The system
// font's 13 points take that size and every other size of the system font is scaled alike. Set
// once by the host before the first window (fonts made earlier keep theirs).
void AKSetThemeFont(const char* family, double size);
const char* AKGetThemeFontFamily();
// Instead of setting the font at once: a function that sets it, called once when the font is
// first asked for.
void AKSetThemeFontSource(void (*source)());
// The factor from the system font's sizes to the theme font's (1 without a theme font).
double AKGetThemeFontScale();

// Whether the window being drawn is in the backdrop (not the active one): the painter then draws
// every part and text in its backdrop state, as the desktop's toolkit does. Set by the window
// around its drawing.
void AKSetThemeBackdrop(bool backdrop);
bool AKIsThemeBackdrop();

// Posted (about no object) after the desktop's theme or its light/dark preference changed; every
// window has been marked for a full redraw by then.
extern const char* const kAKThemeDidChangeNotification;
// The host calls this when the theme changed.
void AKThemeDidChange();

// Marks the target of a window's drawing, so that code drawing both windows and pictures (the
// paint context) restyles only the former.
void AKMarkWindowSurface(cairo_t* cr);
bool AKIsWindowSurface(cairo_t* cr);

// A text colour of the model's standard ones (black, white: what the light and dark looks put on
// their backgrounds) becomes the theme's own for that background; other colours stay.
AKColor AKThemeTextColor(const AKColor& color, bool onView);
bool AKIsStandardTextColor(const AKColor& color);
// Likewise a background of the model's standard greys (window greys of the light and dark looks,
// white) becomes the theme's window or view background.
AKColor AKThemeBackgroundColor(const AKColor& color, bool onView);
