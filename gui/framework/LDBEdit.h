// The framework's painted edit box: a painted control that shows one line of text in a framed
// field. It is deleted through its virtual destructor by whoever owns it (LDBEditDestroyer).
#pragma once

#include <string>

#include "gui/framework/LPaintControl.h"

class LDBEdit : public LPaintControl {
 public:
  LDBEdit() = default;
  ~LDBEdit() override = default;

  const std::string& GetText() const { return text_; }
  void SetText(const char* text);
  void Paint(LPaintContext* context) override;

 private:
  std::string text_;
};
