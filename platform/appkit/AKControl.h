// Controls: views with an enabled state, a font, an alignment, a value and an action called when
// the user acts on them. Every control of the model is flipped (y downwards from its top). The
// controls draw the platform's light look, or its dark look under a dark appearance.
#pragma once

#include <functional>
#include <string>

#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKView.h"

class AKGraphicsContext;

// Appearance names.
extern const char* const kAKAppearanceNameAqua;
extern const char* const kAKAppearanceNameDarkAqua;
extern const char* const kAKAppearanceNameVibrantDark;

enum AKFocusRingType : int { kAKFocusRingDefault = 0, kAKFocusRingNone = 1, kAKFocusRingExterior = 2 };

class AKControl : public AKView {
 public:
  using Action = std::function<void(AKControl* sender)>;

  explicit AKControl(const AKRect& frame);

  bool IsFlipped() const override { return true; }
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return enabled_; }
  void SetEnabled(bool on) override;

  // ---- action
  void SetAction(Action action) { action_ = std::move(action); }
  bool HasAction() const { return bool(action_); }
  // Calls the action (with the control as sender); false when there is none.
  virtual bool SendAction();

  // ---- attributes
  const AKFont& GetFont() const { return font_; }
  virtual void SetFont(const AKFont& font);
  int GetAlignment() const { return alignment_; }
  virtual void SetAlignment(int alignment);
  virtual void SetLineBreakMode(int mode);
  void SetContinuous(bool on) { continuous_ = on; }
  int GetControlSize() const { return controlSize_; }
  bool IsHighlighted() const { return highlighted_; }
  void SetHighlighted(bool on);
  void SetFocusRingType(int type) { focusRingType_ = type; }

  // ---- values (the base keeps a string)
  virtual std::string GetStringValue() const { return stringValue_; }
  virtual void SetStringValue(const std::string& value);
  virtual double GetDoubleValue() const;
  virtual void SetDoubleValue(double value);
  int GetIntValue() const;

  // Whether the control should be drawn in the dark look (its effective appearance).
  bool DrawsDark() const { return EffectiveAppearanceIsDark(); }
  // The states of the desktop theme's drawing this control is in (disabled, pressed).
  unsigned GetThemeState() const;

  // Pulls the mouse events of a press from the event queue until its button goes up, calling fn
  // for each drag and for the up event; returns the up event. Other events stay queued.
  static AKRef<AKEvent> TrackMouse(AKEvent* down, const std::function<void(AKEvent*)>& fn);

 protected:
  Action action_;
  std::string stringValue_;
  AKFont font_;
  int alignment_ = kAKTextAlignmentNatural;
  int lineBreakMode_ = kAKLineBreakByClipping;
  int controlSize_ = 0;
  int focusRingType_ = kAKFocusRingDefault;
  bool enabled_ = true;
  bool continuous_ = false;
  bool highlighted_ = false;
};

// Strokes the keyboard focus ring around a rectangle (its colour, 3 points wide outside).
void AKDrawFocusRing(cairo_t* cr, const AKRect& rect, double radius);
// The box of a text field: filled with the colour (none: nothing filled), framed by a one-point
// line of the look's grey when framed. Under the desktop's theme a disabled field takes the
// theme's insensitive entry, so that it no longer looks as if it took typing, and one being
// typed in (focused) the theme's focused entry.
void AKDrawFieldBox(cairo_t* cr, const AKRect& rect, const AKColor* fill, bool framed, bool dark,
                    bool enabled = true, bool focused = false);
