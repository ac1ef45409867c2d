// The multi-line text view of the self-drawn toolkit: a text field that wraps its lines, keeps a
// vertical scroll bar at its right edge (thumb, page clicks, the wheel, and arrows in the model's
// own drawing), and undoes edits made within 300 ms of each other as one step.
#pragma once

#include <memory>

#include "gui/layout/selfdrawn/LSelfDrawnScrollContainer.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextField.h"

class LSelfDrawnTextView : public LSelfDrawnFocusTextField {
 public:
  static constexpr int32_t kUndoGroupMs = 300;

  LSelfDrawnTextView(LSelfDrawnContainer* parent, int id);
  ~LSelfDrawnTextView() override;

  void OnCreate() override;
  void OnDestroy() override;
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnChildCommand(int childId, int64_t argument) override;
  float LayoutWidth() const override;
  void OnScrolled() override;

  // Scrolls the content to a vertical offset (pixels from the top), kept within the text.
  void ScrollTo(int top);
  int MaxScroll();
  // The height of the laid-out text with its margins.
  float ContentHeight();
  void PlaceBar();

  std::unique_ptr<LSelfDrawnScrollBar> bar;
  int32_t lineStep = 20;
};

LSelfDrawnTextView* CreateSelfDrawnTextView(LSelfDrawnContainer* parent, int id, const float bounds[4]);
