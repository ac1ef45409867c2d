// Buttons: push buttons, check boxes, radio buttons, toggle and square buttons, the round help
// button and the disclosure triangle, with a title, an image placed beside it, a state, and a key
// equivalent. A click tracks the mouse until the button goes up and acts when it goes up inside.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKImage.h"

// Button types and bezel styles, as the platform numbers them.
enum AKButtonType : int {
  kAKButtonTypeMomentaryLight = 0,
  kAKButtonTypePushOnPushOff = 1,
  kAKButtonTypeToggle = 2,
  kAKButtonTypeSwitch = 3,
  kAKButtonTypeRadio = 4,
  kAKButtonTypeMomentaryChange = 5,
  kAKButtonTypeOnOff = 6,
  kAKButtonTypeMomentaryPushIn = 7,
};

enum AKBezelStyle : int {
  kAKBezelStyleRounded = 1,
  kAKBezelStyleRegularSquare = 2,
  kAKBezelStyleDisclosure = 5,
  kAKBezelStyleShadowlessSquare = 6,
  kAKBezelStyleCircular = 7,
  kAKBezelStyleTexturedSquare = 8,
  kAKBezelStyleHelpButton = 9,
  kAKBezelStyleSmallSquare = 10,
};

enum AKImagePosition : int {
  kAKNoImage = 0,
  kAKImageOnly = 1,
  kAKImageLeft = 2,
  kAKImageRight = 3,
  kAKImageBelow = 4,
  kAKImageAbove = 5,
  kAKImageOverlaps = 6,
};

enum AKImageScaling : int {
  kAKImageScaleProportionallyDown = 0,
  kAKImageScaleAxesIndependently = 1,
  kAKImageScaleNone = 2,
  kAKImageScaleProportionallyUpOrDown = 3,
};

enum AKControlState : int { kAKMixedState = -1, kAKOffState = 0, kAKOnState = 1 };

class AKThemePainter;

class AKButton : public AKControl {
 public:
  explicit AKButton(const AKRect& frame);

  // ---- kind
  int GetButtonType() const { return buttonType_; }
  virtual void SetButtonType(int type);
  int GetBezelStyle() const { return bezelStyle_; }
  void SetBezelStyle(int style);
  void SetBordered(bool on);
  bool IsCheckBoxLike() const { return buttonType_ == kAKButtonTypeSwitch; }
  bool IsRadio() const { return buttonType_ == kAKButtonTypeRadio; }

  // ---- title and image
  const std::string& GetTitle() const { return title_; }
  virtual void SetTitle(const std::string& title);
  // The colour of the title (the attributed title's foreground); none: the look's own.
  void SetTitleColor(const std::optional<AKColor>& color);
  AKImage* GetImage() const { return image_.Get(); }
  void SetImage(AKImage* image);
  void SetImagePosition(int position);
  void SetImageScaling(int scaling);
  // The desktop theme's symbolic icon ("go-up-symbolic") that a themed button shows in place of
  // its title, as the toolkit's image buttons do; the title stays where no theme draws it.
  void SetThemeIconName(const std::string& name);

  // ---- state
  int GetState() const { return state_; }
  virtual void SetState(int state);
  void SetAllowsMixedState(bool on) { allowsMixedState_ = on; }
  // The state a click moves to.
  int GetNextState() const;

  // ---- keyboard
  const std::string& GetKeyEquivalent() const { return keyEquivalent_; }
  void SetKeyEquivalent(const std::string& key);
  uint64_t GetKeyEquivalentModifierMask() const { return keyEquivalentMask_; }
  void SetKeyEquivalentModifierMask(uint64_t mask) { keyEquivalentMask_ = mask; }
  void SetShowsBorderOnlyWhileMouseInside(bool on);

  // Acts as a click: the next state, radio siblings off, then the action.
  virtual void PerformClick();
  bool PerformKeyEquivalent(AKEvent* e) override;

  // The keyboard reaches every enabled button; a click leaves the focus where it was. Space and
  // Return press the focused button.
  bool AcceptsFirstResponder() const override { return enabled_; }
  bool FocusesOnClick() const override { return false; }
  AKThemePart GetFocusRingPart() const override;
  void KeyDown(AKEvent* e) override;

  // ---- events and drawing
  void MouseDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  AKSize GetIntrinsicContentSize() const override;
  bool IsMouseInside() const { return mouseInside_; }
  void MouseEntered(AKEvent* e) override;
  void MouseExited(AKEvent* e) override;
  void UpdateTrackingAreas() override;
  // The rectangles of the parts in a frame: the check box or radio mark, the picture and the
  // title.
  AKRect MarkRect() const;

 protected:
  // The light (or dark-appearance) drawing of the platform.
  void DrawNative(AKGraphicsContext& context);
  // The desktop theme's drawing (false: this kind is left to DrawNative).
  bool DrawThemed(cairo_t* cr, AKThemePainter* painter);
  // The picture and title inside content, in the style's colour.
  void DrawPictureAndTitle(cairo_t* cr, const AKRect& content, AKTextStyle style, double dim);

  AKRef<AKImage> image_;
  std::string themeIconName_;
  AKRef<AKTrackingArea> ownTrackingArea_;
  std::string title_;
  std::string keyEquivalent_;
  std::optional<AKColor> titleColor_;
  AKTextLayoutCache titleLayout_;
  uint64_t keyEquivalentMask_ = 0;
  int buttonType_ = kAKButtonTypeMomentaryPushIn;
  int bezelStyle_ = kAKBezelStyleRounded;
  int imagePosition_ = kAKNoImage;
  int imageScaling_ = kAKImageScaleProportionallyDown;
  int state_ = kAKOffState;
  bool allowsMixedState_ = false;
  bool bordered_ = true;
  bool borderOnlyWhileInside_ = false;
  bool mouseInside_ = false;
};
