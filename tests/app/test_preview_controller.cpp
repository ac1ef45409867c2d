// The main window's preview controller alone, with no window: which selected file the pane is
// asked to show as the selection changes and Next and Previous step through it, and that a step
// past either end loads nothing again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window/QVPreviewController.h"
#include "app/preview/PreviewPane.h"
#include "options/ConversionOptions.h"

namespace {

// Every load the pane starts asks for the options once.
class CountingHost final : public QVPreviewHost {
 public:
  ConversionOptions& GetPreviewConversionOptions() override {
    ++loads;
    return options;
  }
  std::string GetPreviewFilePath() override { return {}; }
  void ShowPreviewMessage(const char*) override {}
  ConversionOptions options;
  int loads = 0;
};

enum Action { kSelect, kNext, kPrevious, kStepTo };

struct Step {
  Action action;
  std::vector<std::string> selection;  // kSelect
  int to;                              // kStepTo
  int index;                           // the controller's index afterwards
  const char* shown;                   // the pane's file afterwards ("" none)
  int newLoads;                        // loads the step started
};

void RunSteps(bool stepping, const std::vector<Step>& steps) {
  CountingHost host;
  QVPreviewController preview;
  preview.SetStepsThroughSelection(stepping);
  preview.AttachPane(&host, nullptr, 0);
  ASSERT_NE(preview.Pane(), nullptr);
  // No run loop delivers the loaders' ends here, so each load's thread stays counted: the pane's
  // limit, twice the usable processors, would refuse the fifth load on a two-core machine.
  preview.Pane()->threadLimit = steps.size() + 1;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    const int before = host.loads;
    switch (s.action) {
      case kSelect: EXPECT_TRUE(preview.ShowSelection(s.selection)); break;
      case kNext: EXPECT_TRUE(preview.Next()); break;
      case kPrevious: EXPECT_TRUE(preview.Previous()); break;
      case kStepTo: EXPECT_TRUE(preview.StepTo(s.to)); break;
    }
    EXPECT_EQ(preview.Index(), s.index);
    EXPECT_EQ(preview.Pane()->path, s.shown);
    EXPECT_EQ(host.loads - before, s.newLoads);
  }
  preview.DetachPane();
  EXPECT_EQ(preview.Pane(), nullptr);
}

const std::vector<std::string> kThree = {"/absent/a.png", "/absent/b.png", "/absent/c.png"};

}  // namespace

TEST(PreviewController, StepsThroughTheSelectionAndStaysAtItsEnds) {
  RunSteps(true, {
                     {kSelect, kThree, 0, 0, "/absent/a.png", 1},
                     {kPrevious, {}, 0, 0, "/absent/a.png", 0},  // before the first: kept
                     {kNext, {}, 0, 1, "/absent/b.png", 1},
                     {kNext, {}, 0, 2, "/absent/c.png", 1},
                     {kNext, {}, 0, 2, "/absent/c.png", 0},  // past the last: kept
                     {kPrevious, {}, 0, 1, "/absent/b.png", 1},
                     {kStepTo, {}, 1, 1, "/absent/b.png", 0},  // the shown file again
                     {kStepTo, {}, 2, 2, "/absent/c.png", 1},
                 });
}

TEST(PreviewController, TheSameSelectionKeepsItsFileAndANewOneStartsAtItsFirst) {
  RunSteps(true, {
                     {kSelect, kThree, 0, 0, "/absent/a.png", 1},
                     {kNext, {}, 0, 1, "/absent/b.png", 1},
                     {kSelect, kThree, 0, 1, "/absent/b.png", 0},
                     {kSelect, {"/absent/c.png", "/absent/a.png"}, 0, 0, "/absent/c.png", 1},
                     {kNext, {}, 0, 1, "/absent/a.png", 1},
                     {kSelect, {}, 0, -1, "", 0},  // nothing selected clears the pane
                     {kNext, {}, 0, -1, "", 0},
                     {kPrevious, {}, 0, -1, "", 0},
                 });
}

TEST(PreviewController, WithoutSteppingTheFirstSelectedFileShows) {
  RunSteps(false, {
                      {kSelect, kThree, 0, -1, "/absent/a.png", 1},
                      {kNext, {}, 0, -1, "/absent/a.png", 0},
                      {kSelect, {"/absent/b.png"}, 0, -1, "/absent/b.png", 1},
                      {kSelect, {}, 0, -1, "", 0},
                  });
}

TEST(PreviewController, WithoutAPaneNothingIsShownOrRefused) {
  QVPreviewController preview;
  preview.SetStepsThroughSelection(true);
  EXPECT_TRUE(preview.ShowSelection(kThree));
  EXPECT_TRUE(preview.Next());
  EXPECT_TRUE(preview.ShowAt(1));
  EXPECT_EQ(preview.Pane(), nullptr);
  preview.Reset();
  preview.FollowTabs();
  preview.FollowViewSize();
}
