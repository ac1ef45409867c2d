// Self-drawn controls that show a caption: the text-control base with its font, colours, format,
// enabled and focus state; push buttons (a click is a press and a release on the control, Return
// presses the focused one); labels; and check boxes.
#pragma once

#include "graphics/LFontDescription.h"
#include "graphics/paint/LDrawTextFormat.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/layout/LSelfDrawnMessage.h"
#include "platform/appkit/AKTheme.h"

enum : int32_t {
  SDM_SelectAll = 0x06000BD2,
  SDM_GetToolTipText = 0x08000401,
  SDM_GetText = 0x08000402,
  SDM_SetText = 0x0A000401,
  SDM_SetToolTipText = 0x0A000402,
  SDM_AddItem = 0x0A000403,
  SDM_SetCueText = 0x0A000404,
  SDM_GetIntValue = 0x0C000402,
  SDM_GetItemCount = 0x0C000403,
  SDM_GetTextWidth = 0x0C000404,
  SDM_GetTextLength = 0x0C000BD1,
  SDM_SetHorzAlign = 0x0E000403,
  SDM_SetVertAlign = 0x0E000404,
  SDM_SetIntValue = 0x0E000405,
  SDM_SetSingleLineFormat = 0x0E00040A,
  SDM_SetTrimming = 0x0E00040B,
  SDM_GetFont = 0x10000402,
  SDM_AddItems = 0x12000403,
  SDM_SetAltTextColor = 0x16000103,
  SDM_SetFillColor = 0x16000102,
  SDM_SetHoverFillColor = 0x16000401,
  SDM_SetPressedFillColor = 0x16000403,
  SDM_IsButton = 0x18000105,
  SDM_WantsFocus = 0x18000107,
  SDM_GetCheck = 0x18000402,
  SDM_IsEnabled = 0x18000403,
  SDM_AcceptsInput = 0x18000404,
  SDM_ShowsFocus = 0x18000405,
  SDM_SetCheck = 0x1A000402,
  SDM_SetReadOnly = 0x1A000BD3,
  SDM_SetFontScale = 0x1E000401,
  SDM_IsLatched = 0x180008B1,
  SDM_SetLatched = 0x1A0008B1,
};

// The font record of the set-font and get-font messages: a face name and size, unit (2: pixel
// height, the only kind applied), scale and style.
struct LSelfDrawnFontRecord {
  char faceName[260];
  float size;
  int32_t kind;
  float scale;
  int32_t style;
};
static_assert(sizeof(LSelfDrawnFontRecord) == 276);

// The font a control draws with: the record when it gives a pixel height, else one character
// height of the host window (the system font at its size without one).
LFontDescription SelfDrawnFont(const LSelfDrawnFontRecord& record, const LSelfDrawnControl* control);
// Takes a set-font message's record when it gives a pixel height: 1 (also when ignored), 6 for a
// malformed record; *applied tells whether the font changed.
int ApplySelfDrawnFontMessage(LSelfDrawnMessage& message, LSelfDrawnFontRecord* font, bool* applied);
// The keyboard focus ring of the framework's own controls, around the rectangle.
void DrawSelfDrawnFocusRing(LPaintContext* context, const float rect[4], float scale);
// A colour pair of the light and the dark look, chosen by the theme in force.
LGuiColor SelfDrawnThemeColor(uint8_t light, uint8_t dark);
LGuiColor SelfDrawnThemeColor(const LGuiColor& light, const LGuiColor& dark);
LTextBox SelfDrawnTextBox(float left, float top, float right, float bottom);
void FillSelfDrawnRect(LPaintContext* context, const LGuiColor& color, float left, float top, float right, float bottom);
// The format of one line of text, left-aligned, vertically centred and cut with an ellipsis.
LDrawTextFormat SelfDrawnLineFormat();
// Under the desktop's theme, draws its part over the bounds (pixels, at the backing scale) in
// the state (kAKTheme* flags) and gives its text colour and label rectangle (pixels) when asked;
// false, drawing nothing, without the theme.
bool DrawSelfDrawnThemePart(LPaintContext* context, AKThemePart part, const float bounds[4], unsigned state, double scale,
                            LGuiColor* textColor, float label[4]);
// The one-pixel frame on pixel centres around the bounds.
void StrokeSelfDrawnFrame(LPaintContext* context, const float bounds[4], const LGuiColor& color);
// The frame colour of a box of text: the desktop theme's border colour (its frames round lists
// and text views) where a theme draws, else the box's own.
LGuiColor SelfDrawnFrameColor(const LGuiColor& own);

class LSelfDrawnTextControl : public LSelfDrawnControl {
 public:
  LSelfDrawnTextControl(LSelfDrawnContainer* parent, int id);
  void OnCreate() override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  // Press and release: a release after a press on the control takes the focus and notifies.
  int PressReleaseInput(LSelfDrawnMessage& event);
  int DispatchInputEvent(LSelfDrawnMessage& event) override { return PressReleaseInput(event); }
  LFontDescription Font() const { return SelfDrawnFont(font, this); }
  // Focus is drawn while the control has it, shows it and its parent asks for rings.
  bool DrawsFocus() const;
  void PaintFocus(LPaintContext* context) override;
  float BackingScale() const;
  void SetText(const char* utf8);

  bool pressed = false;
  bool enabled = true;
  char text[260] = {};
  LDrawTextFormat format;
  LGuiColor disabledBackColor, disabledBorderColor, altTextColor, textColor, secondaryColor, disabledTextColor;
  float nominalHeight = 0;
  bool hasFocus = false;
  bool showsFocus = false;
  LSelfDrawnFontRecord font{};
};

class LSelfDrawnButton : public LSelfDrawnTextControl {
 public:
  LSelfDrawnButton(LSelfDrawnContainer* parent, int id, int alignment = 1);
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  // The fill of the state: disabled, pressed or latched, hovered, or normal.
  const LGuiColor& FillColor() const;

  bool latched = false;
  // Under the desktop's theme a push button is drawn as the theme's (a window's main action as
  // its suggested button). Set for the push buttons made by CreateSelfDrawnButton and
  // CreateSelfDrawnDefaultButton; buttons styled otherwise (links on a coloured band, steppers'
  // arrows, pictures) keep their own fill.
  bool themed = false, mainAction = false;
  LGuiColor hoverFillColor, pressedFillColor;
  int alignment;

 private:
  bool PaintThemed(LPaintContext* context);
};

// One text in a font, colour and format; takes no focus and no input.
class LSelfDrawnLabel : public LSelfDrawnTextControl {
 public:
  LSelfDrawnLabel(LSelfDrawnContainer* parent, int id);
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage&) override { return 0; }
  int MeasureTextHeight(int width) const;
  int MeasureTextWidth() const;
};

// A label in a white box with a black frame and a soft shadow, that can size itself to its text.
class LSelfDrawnFramedLabel : public LSelfDrawnLabel {
 public:
  static constexpr int32_t kGetPreferredBounds = 0x10000101;
  LSelfDrawnFramedLabel(LSelfDrawnContainer* parent, int id);
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  // Right and bottom for the given left and top, so that the box fits the text within the
  // parent's bounds.
  void PreferredBounds(float rect[4]) const;
};

// A horizontal line across the control at its vertical centre.
class LSelfDrawnSeparatorLine : public LSelfDrawnControl {
 public:
  LSelfDrawnSeparatorLine(LSelfDrawnContainer* parent, int id);
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  LGuiColor lineColor;
  float leftInset = 0, rightInset = 0;
};

class LSelfDrawnCheckBox : public LSelfDrawnTextControl {
 public:
  LSelfDrawnCheckBox(LSelfDrawnContainer* parent, int id);
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  // A click toggles an enabled box; Space toggles the focused one, as a native check box does.
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void Toggle();
  void Layout();
  void PaintFocus(LPaintContext* context) override;

  char tooltip[260] = {};
  bool checked = false;
  LGuiColor hoverFill;
  float box[4] = {};
  float labelBox[4] = {};
};

LSelfDrawnButton* CreateSelfDrawnButton(LSelfDrawnContainer* parent, int id, const float bounds[4]);
// The dialog's default button: id "ok  " and the accent colours.
LSelfDrawnButton* CreateSelfDrawnDefaultButton(LSelfDrawnContainer* parent, const char* caption, const float bounds[4]);
LSelfDrawnLabel* CreateSelfDrawnLabel(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnFramedLabel* CreateSelfDrawnFramedLabel(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnSeparatorLine* CreateSelfDrawnSeparatorLine(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnCheckBox* CreateSelfDrawnCheckBox(LSelfDrawnContainer* parent, int id, const float bounds[4]);

// Constructs a control in the container: placed, appended, registered and created.
template <class T, class... Args>
T* CreateSelfDrawnChild(LSelfDrawnContainer* parent, const float bounds[4], Args&&... args) {
  if (!parent) return nullptr;
  auto control = std::make_unique<T>(parent, std::forward<Args>(args)...);
  if (bounds) {
    for (int i = 0; i < 4; ++i) control->bounds[i] = bounds[i];
  }
  return static_cast<T*>(parent->AddChild(std::move(control)));
}
