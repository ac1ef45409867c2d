// The small controls and decorations: boxes (titled frames and separator lines), image views,
// progress indicators, sliders and steppers.
#pragma once

#include <string>

#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKImage.h"

class LRunLoopTimer;

enum AKBoxType : int { kAKBoxPrimary = 0, kAKBoxSeparator = 2, kAKBoxCustom = 4 };
enum AKBorderType : int { kAKNoBorder = 0, kAKLineBorder = 1, kAKBezelBorder = 2, kAKGrooveBorder = 3 };
enum AKTitlePosition : int { kAKNoTitle = 0, kAKAboveTop = 1, kAKAtTop = 2 };

class AKThemePainter;

class AKBox : public AKView {
 public:
  explicit AKBox(const AKRect& frame) : AKView(frame) {}

  bool IsFlipped() const override { return true; }
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title);
  void SetTitlePosition(int position);
  int GetBoxType() const { return boxType_; }
  void SetBoxType(int type);
  void SetBorderType(int type);
  void SetBorderColor(const AKColor& color);
  const AKFont& GetTitleFont() const { return titleFont_; }
  void SetTitleFont(const AKFont& font) { titleFont_ = font; }
  // Where the title stands, in a gap of the top edge (the box's own coordinates); empty when it
  // shows none.
  AKRect TitleRect() const;

  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 protected:
  void DrawNative(AKGraphicsContext& context);

  std::string title_;
  AKFont titleFont_ = AKFont::SystemFont(kAKSmallSystemFontSize);
  AKColor borderColor_ = AKColor::ControlShadow();
  int titlePosition_ = kAKAtTop;
  int boxType_ = kAKBoxPrimary;
  int borderType_ = kAKLineBorder;
};

enum AKImageAlignment : int { kAKImageAlignCenter = 0 };
enum AKImageFrameStyle : int { kAKImageFrameNone = 0 };

class AKImageView : public AKControl {
 public:
  explicit AKImageView(const AKRect& frame) : AKControl(frame) {}

  AKImage* GetImage() const { return image_.Get(); }
  void SetImage(AKImage* image);
  void SetImageScaling(int scaling);
  void SetImageAlignment(int alignment) { alignment_ = alignment; }
  void SetImageFrameStyle(int style) { frameStyle_ = style; }
  void SetAlphaValue(double alpha);

  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 protected:
  AKRef<AKImage> image_;
  int scaling_ = 0;
  int frameStyle_ = kAKImageFrameNone;
  double alpha_ = 1.0;
};

class AKProgressIndicator : public AKView {
 public:
  explicit AKProgressIndicator(const AKRect& frame);
  ~AKProgressIndicator() override;

  bool IsFlipped() const override { return true; }
  double GetDoubleValue() const { return value_; }
  void SetDoubleValue(double value);
  double GetMinValue() const { return min_; }
  double GetMaxValue() const { return max_; }
  void SetMinValue(double v) { min_ = v; SetNeedsDisplay(true); }
  void SetMaxValue(double v) { max_ = v; SetNeedsDisplay(true); }
  bool IsIndeterminate() const { return indeterminate_; }
  void SetIndeterminate(bool on);
  void StartAnimation();
  void StopAnimation();

  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  void DrawThemed(cairo_t* cr, AKThemePainter* painter);
  static void Tick(void* self);

  LRunLoopTimer* timer_ = nullptr;
  AKColor tint_;
  double value_ = 0, min_ = 0, max_ = 100;
  double phase_ = 0;
  bool hasTint_ = false;
  bool indeterminate_ = true;
  bool animating_ = false;
};

class AKSlider : public AKControl {
 public:
  explicit AKSlider(const AKRect& frame);

  double GetMinValue() const { return min_; }
  double GetMaxValue() const { return max_; }
  void SetMinValue(double v);
  void SetMaxValue(double v);
  double GetDoubleValue() const override { return value_; }
  void SetDoubleValue(double value) override;
  std::string GetStringValue() const override;
  void SetStringValue(const std::string& value) override;
  // Vertical when taller than wide, unless set.
  bool IsVertical() const;
  void SetVertical(int vertical) { vertical_ = vertical; }
  int GetNumberOfTickMarks() const { return tickMarks_; }
  void SetNumberOfTickMarks(int n);
  bool AllowsTickMarkValuesOnly() const { return tickValuesOnly_; }
  bool IsTracking() const { return tracking_; }

  // ---- geometry (in the slider's coordinates)
  virtual AKRect BarRect() const;
  virtual AKRect KnobRect() const;
  // The side (points) of the knob: the height the slider needs to show it whole.
  static double KnobSize();
  // The height a slider with tick marks needs under the desktop's theme: its knob's box, then
  // the marks below it, as the theme's scale puts its marks after its slider.
  static double MarkedHeight();
  AKRect TickMarkRect(int index) const;
  double ValueAtPoint(const AKPoint& p) const;

  void MouseDown(AKEvent* e) override;
  // Keyboard: a stop of its own; the arrows move the knob a step, Page Up and Page Down ten
  // steps, Home and End to the ends, each as a short drag does.
  bool AcceptsFirstResponder() const override { return enabled_; }
  bool FocusesOnClick() const override { return false; }
  void KeyDown(AKEvent* e) override;
  // The step of one arrow key: the distance of two tick marks when only they are allowed,
  // else a hundredth of the range.
  virtual double KeyIncrement() const;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 protected:
  // Hooks of the tracking (start and end of a drag) and of the drawing.
  virtual void StartTracking(const AKPoint&) {}
  virtual void StopTracking() {}
  virtual void DrawBar(AKGraphicsContext& context, const AKRect& bar);
  virtual void DrawKnob(AKGraphicsContext& context, const AKRect& knob);
  virtual void DrawTickMarks(AKGraphicsContext& context);
  void TrackTo(const AKPoint& p);

  double min_ = 0, max_ = 1, value_ = 0;
  int tickMarks_ = 0;
  int vertical_ = -1;
  bool tickValuesOnly_ = false;
  bool tracking_ = false;
};

class AKStepper : public AKControl {
 public:
  explicit AKStepper(const AKRect& frame);
  ~AKStepper() override;

  double GetMinValue() const { return min_; }
  double GetMaxValue() const { return max_; }
  double GetIncrement() const { return increment_; }
  void SetMinValue(double v) { min_ = v; }
  void SetMaxValue(double v) { max_ = v; }
  void SetIncrement(double v) { increment_ = v; }
  void SetValueWraps(bool on) { wraps_ = on; }
  double GetDoubleValue() const override { return value_; }
  void SetDoubleValue(double value) override;
  std::string GetStringValue() const override;
  // Size to the natural size of the arrows (13 x 23 points for the regular size).
  void SizeToFit();
  // Steps once up (true) or down and sends the action.
  void Step(bool up);
  // The arrow held down: 1 the upper, -1 the lower, 0 none.
  int GetPressedHalf() const { return pressedHalf_; }
  // Lying beside a text, as the desktop's spin button: − on the left half, + on the right,
  // joined to the text's box (drawn by whoever draws that box).
  void SetHorizontal(bool on);
  // The half at a point of the view: 1 the upper (or +), -1 the lower (or −), 0 outside.
  int HalfAt(const AKPoint& p) const;
  // Whether a half would change the value: not at its end of a range that does not wrap.
  bool CanStep(bool up) const;
  // The half under the pointer (drawn lit), for hosts that track it: 1, -1 or 0.
  virtual int GetHoveredHalf() const { return 0; }

  void MouseDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  static void Repeat(void* self);

  LRunLoopTimer* repeat_ = nullptr;
  double min_ = 0, max_ = 59, increment_ = 1, value_ = 0;
  int pressedHalf_ = 0;  // 1 upper, -1 lower
  bool horizontal_ = false;
  bool wraps_ = false;
  bool autorepeat_ = true;
};
