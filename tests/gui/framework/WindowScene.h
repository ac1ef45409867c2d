// A window full of painted controls (buttons, check boxes, sliders, progress bars and labels,
// each a painted control of its own), shared by the rendering tests, the benchmark and the real
// window test.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/framework/LDialog.h"
#include "gui/framework/LPaintControl.h"

namespace windowscene {

// One painted control: a kind chosen by its index, a caption, and a pressed state that clicks
// toggle (so a test can see a click on screen).
class SceneControl : public LCustomPaintControl {
 public:
  SceneControl(int index) : index(index) { snprintf(caption, sizeof caption, "Item %d", index); }

  void OnPaint(LPaintContext* pc) override {
    const float w = float(width), h = float(height);
    const float k = float(backingScale);
    LGuiColorAlpha top = pressed ? MakeGuiColorAlpha(40, 120, 220) : MakeGuiColorAlpha(92, 92, 96);
    LGuiColorAlpha bottom =
        pressed ? MakeGuiColorAlpha(20, 80, 170) : MakeGuiColorAlpha(64, 64, 68);
    switch (index % 4) {
      case 0: {  // push button
        pc->FillGradientRect(&top, &bottom, 1, 0, 0, int(w), int(h));
        LGuiColor border = MakeGuiColor(30, 30, 30);
        pc->StrokeRectWithColor(&border, 0.5f * k, 0.5f * k, w - k, h - k, k);
        break;
      }
      case 1: {  // check box with a label
        LGuiColor box = pressed ? MakeGuiColor(40, 120, 220) : MakeGuiColor(235, 235, 235);
        pc->FillRoundRect(&box, true, true, true, true, 4 * k, h / 2 - 7 * k, 14 * k, 14 * k,
                          3 * k);
        break;
      }
      case 2: {  // slider: a track and a knob
        LGuiSolidBrush track(MakeGuiColorAlpha(120, 120, 120));
        pc->FillRect(&track, 6 * k, h / 2 - 2 * k, w - 12 * k, 4 * k);
        LGuiSolidBrush knob(pressed ? MakeGuiColorAlpha(40, 120, 220)
                                    : MakeGuiColorAlpha(220, 220, 220));
        pc->FillEllipse(&knob, (w - 14 * k) * float(index % 7) / 6.0f, h / 2 - 7 * k, 14 * k,
                        14 * k);
        break;
      }
      default: {  // progress bar
        LGuiSolidBrush frame(MakeGuiColorAlpha(48, 48, 48));
        pc->FillRect(&frame, 0, h / 2 - 5 * k, w, 10 * k);
        LGuiSolidBrush fill(MakeGuiColorAlpha(67, 112, 203));
        pc->FillRect(&fill, 0, h / 2 - 5 * k, w * float(index % 10 + 1) / 10.0f, 10 * k);
        break;
      }
    }
    if (index % 4 != 3) {
      LDrawTextFormat format;
      format.horizontalAlignment = index % 4 == 0 ? LDrawTextFormat::kAlignCentre
                                                  : LDrawTextFormat::kAlignLeft;
      format.verticalAlignment = LDrawTextFormat::kAlignMiddle;
      LFontDescription font;
      font.size = 13 * k;
      pc->SetFont(font);
      LGuiSolidBrush text(MakeGuiColorAlpha(235, 235, 235));
      float left = index % 4 == 1 ? 24 * k : 0;
      if (index % 4 != 2) {
        pc->DrawTextInBox(caption, LTextBox{left, 0, w, h}, &format, &text);
      }
    }
  }

  void OnLButtonDown(int, int) override {
    pressed = !pressed;
    ++clicks;
    Invalidate();
  }

  int index;
  char caption[32];
  bool pressed = false;
  int clicks = 0;
};

// A dialog of columns x rows painted controls filling width x height pixels.
class SceneWindow : public LDialog {
 public:
  bool Build(int widthPixels, int heightPixels, int columns, int rows) {
    if (!CreateDialogWindow(widthPixels, heightPixels, nullptr)) return false;
    SetTitle("Painted controls");
    const int margin = int(10 * GetBackingScaleFactor());
    const int cellW = (widthPixels - margin) / columns, cellH = (heightPixels - margin) / rows;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        int id = 1000 + r * columns + c;
        CreatePaintControl(id);
        MoveControl(id, margin + c * cellW, margin + r * cellH, cellW - margin, cellH - margin);
        auto control = std::make_unique<SceneControl>(r * columns + c);
        control->Attach(this, id);
        controls.push_back(std::move(control));
      }
    }
    ready = true;
    return true;
  }
  void OnDestroy() override {
    for (auto& c : controls) c->Detach();
  }
  std::vector<std::unique_ptr<SceneControl>> controls;
};

}  // namespace windowscene
