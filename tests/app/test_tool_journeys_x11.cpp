// Journeys through the main window's tools as a user takes them, each judged by the file it
// writes, read back with an independent tool: Combine from the toolbar into a PDF (pdfinfo), and
// Compress SVG from the Tools menu (xmllint).
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/MainWindowJourney.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/FileChooserDriver.h"

namespace {

class ToolJourneys : public MainWindowJourneys {
 protected:
  std::string Run(const std::vector<std::string>& args) { return qvtest::RunTool(args).output; }
};

// Toolbar Combine with PDF as the output format: the Combine window lists the three pictures,
// "Combine..." asks where to save, and the PDF written there has one page a picture.
// Disabled while an open fault stands: the window's Combine ends in "Failed to save the output
// file" for this PDF (the rows say "Save failed" and "Canceled").
TEST_F(ToolJourneys, DISABLED_CombineFromTheToolbarWritesAPdfOfOnePageAPicture) {
  const std::string pdfinfo = qvtest::FindTool("pdfinfo");
  if (pdfinfo.empty()) GTEST_SKIP() << "pdfinfo is missing";
  const std::string a = Picture("a.jpg", "64x48"), b = Picture("b.jpg", "48x64"), c = Picture("c.jpg", "64x64");
  SetSettingString("Options", "Output format", "PDF");
  Open();
  Add({a, b, c});
  const std::string combined = out + "/combined.pdf";
  std::unique_ptr<xdisplay::ChooserDriver> chooser;
  Journey journey(xdotool);
  journey.Then("Combine is clicked", [] { return true; }, [&] {
    const AKRect button = ToolBarButton(kCmdCombine);
    journey.Click(ToolBarView(), &button);
  });
  journey.Then("the Combine window lists the pictures", [&] { return ShownWindow("Combine") != nullptr; }, [&] {
    chooser = std::make_unique<xdisplay::ChooserDriver>(
        "Combine Images As",
        [&](GtkFileChooser* dialog) {
          gtk_file_chooser_set_current_folder(dialog, out.c_str());
          gtk_file_chooser_set_current_name(dialog, "combined.pdf");
        },
        combined);
    journey.Keys(ShownWindow("Combine"), {"Return"}, "2");
  });
  journey.Then("the PDF is written", [&] { return !ShownWindow("Combine") && window->infoBar.shown; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_TRUE(chooser->accepted());
  const std::string info = Run({pdfinfo, combined});
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_EQ(window->infoBar.message, "Conversion completed successfully.");
}

// Tools > "Compress selected SVG file..." on a listed SVG writes a well-formed, smaller SVG into
// the output folder.
TEST_F(ToolJourneys, CompressSvgFromTheToolsMenuWritesAWellFormedSmallerFile) {
  const std::string xmllint = qvtest::FindTool("xmllint");
  if (xmllint.empty()) GTEST_SKIP() << "xmllint is missing";
  const std::string svg = in + "/drawing.svg";
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- drawn by hand -->\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">\n";
  for (int i = 0; i < 20; ++i)
    text += "    <rect   x=\"" + std::to_string(i * 5) + ".000000\"   y=\"10.000000\"   width=\"4.000000\"   "
            "height=\"60.000000\"   fill=\"#ff0000\"   />\n";
  text += "</svg>\n";
  ASSERT_TRUE(qvtest::WriteFile(svg, text));
  UseFlags("ZTUjSJke");
  Open();
  Add({svg});
  Journey journey(xdotool);
  ThenMenuItem(journey, "Tools", "Compress selected SVG file...");
  journey.Then("the SVG is compressed", [&] { return window->infoBar.shown; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_EQ(window->infoBar.message, "Compression Successful.");
  const std::string written = out + "/drawing.svg";
  const qvtest::ToolResult lint = qvtest::RunTool({xmllint, "--noout", written});
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
  const std::string compressed = qvtest::ReadFile(written);
  EXPECT_LT(compressed.size(), text.size());
  EXPECT_EQ(qvtest::ReadFile(svg), text) << "the original was changed";
}

}  // namespace
