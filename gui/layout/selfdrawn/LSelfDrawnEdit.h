// The one-line edit of the self-drawn toolkit (a text field that keeps to one line: pasted line
// breaks, NULs and bad UTF-8 never reach its text), the edit that takes numbers only, and the spin
// field: a number edit with two arrows that step its value within a range.
#pragma once

#include <cstdint>
#include <string>

#include "gui/layout/selfdrawn/LSelfDrawnTextField.h"

enum : int32_t {
  SDM_GetMaxValue = 0x0C000405,
  SDM_GetMinValue = 0x0C000406,
  SDM_GetRawIntValue = 0x0C000464,
  SDM_SetMaxValue = 0x0E000406,
  SDM_SetMinValue = 0x0E000407,
  SDM_SetStep = 0x0E000408,
  SDM_SetArrowDirection = 0x0E000164,
  SDM_SetDoubleValue = 0x2A000401,
};

class LSelfDrawnEdit : public LSelfDrawnFocusTextField {
 public:
  LSelfDrawnEdit(LSelfDrawnContainer* parent, int id);
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  // The text as UTF-16 units counts them (the length message answers in those).
  uint64_t Utf16Length() const;

  std::string placeholder;
  LGuiColor placeholderColor;
  char tooltip[260] = {};
};

// True for an optional '-' then digits with at most one decimal separator ('-' alone counts).
bool IsSelfDrawnNumberText(const std::string& utf8);

class LSelfDrawnNumberEdit : public LSelfDrawnEdit {
 public:
  using LSelfDrawnEdit::LSelfDrawnEdit;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  bool AcceptsText(const std::string& utf8) const override { return utf8.empty() || IsSelfDrawnNumberText(utf8); }
  // The integer the text holds; false for anything but an optional '-' and digits. Values beyond
  // the int32 range give its nearer end.
  bool GetIntValue(int32_t* out) const;
};

// An arrow of a spin field; drawn insensitive at its end of the field's range.
class LSelfDrawnSpinArrow : public LSelfDrawnButton {
 public:
  LSelfDrawnSpinArrow(LSelfDrawnContainer* parent, int id) : LSelfDrawnButton(parent, id, 1) { showsFocus = false; }
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int32_t direction = 0;  // 0 up, other values down
};

class LSelfDrawnIntSpinField : public LSelfDrawnContainer {
 public:
  LSelfDrawnIntSpinField(LSelfDrawnContainer* parent, int id);
  void OnCreate() override;
  void Paint(LPaintContext* context) override;
  void PaintFocus(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  void OnLayout() override;
  void OnChildCommand(int childId, int64_t argument) override;
  // One step up (+1) or down (-1), kept within the range without overflowing.
  void Step(int direction);
  // Whether a step that way can change the value: not at (or beyond) that end of the range.
  bool CanStep(int direction) const { return direction > 0 ? value < maximum : value > minimum; }
  // Takes the value (the edit's text is the caller's); the arrows show anew whether each can step.
  void SetValue(int32_t next);
  void RefreshArrows();

  int32_t value = 0;
  int32_t step = 1;
  int32_t maximum = INT32_MAX;
  int32_t minimum = INT32_MIN;
  bool enabled = true;
  // Under the desktop's theme drawn as the theme's spin button (text, −, +); set by the factory.
  bool themed = false;
  LSelfDrawnSpinArrow* up = nullptr;
  LSelfDrawnSpinArrow* down = nullptr;
  LSelfDrawnNumberEdit* edit = nullptr;
};

LSelfDrawnEdit* CreateSelfDrawnEdit(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnNumberEdit* CreateSelfDrawnNumberEdit(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnIntSpinField* CreateSelfDrawnIntSpinField(LSelfDrawnContainer* parent, int id, const float bounds[4]);
