// The image viewer on the headless host: a 3-page PDF shows "Page 1 / 3" and its navigator
// moves, Ctrl + wheel zooms in steps of the delta over the divisor between 10 % and 500 %, a
// damaged file says so, the picture is published to assistive tools by its name and zoom, and the
// effects variant shows pages after the file's effects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "app/preview/QVImageViewer.h"
#include "gui/framework/LMouseHandler.h"
#include "options/ConversionOptions.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKEvent.h"
#include "tests/app/PdfFixtures.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

using wintest::Host;

class ImageViewerTest : public wintest::SettingsWindowTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterPdfImagePages()); }
  std::string Label(QVImageViewer& v) {
    char text[260] = {};
    v.navigator.GetControlText(QVPageNavigator::kLabel, text);
    return text;
  }
  std::string Message(QVImageViewer& v) {
    char text[260] = {};
    v.GetControlText(QVImageViewer::kMessageId, text);
    return text;
  }
  // Three scanned pages of a 300 x 400 gradient.
  bool MakeThreePagePdf(const std::string& convert, const std::string& pdf) {
    const std::string jpeg = dir.file("p.jpg");
    return qvtest::RunTool({convert, "-size", "300x400", "gradient:red-blue", jpeg}).exitCode == 0 &&
           qvtest::WriteFile(pdf, qvtest::ScanPdfPages(qvtest::ReadFile(jpeg), 300, 400, 3));
  }
  // Runs the viewer modally; body runs inside once its first load has been reported.
  void Run(QVImageViewer& viewer, const std::function<void()>& body) {
    LRunLoop::Post([&] {
      EXPECT_TRUE(wintest::RunUntil([&] { return viewer.state != QVImageViewer::kLoadingState; }, 20000));
      body();
      viewer.EndDialog(kCommandCancel);
    });
    viewer.Show(nullptr);
  }
};

TEST_F(ImageViewerTest, AThreePagePdfPagesAndZooms) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string pdf = dir.file("three.pdf");
  ASSERT_TRUE(MakeThreePagePdf(convert, pdf));
  QVImageViewer viewer(pdf, -1, "");
  Run(viewer, [&] {
    ASSERT_EQ(viewer.state, QVImageViewer::kLoadedState);
    EXPECT_TRUE(viewer.multiPage);
    EXPECT_EQ(Label(viewer), "Page 1 / 3");
    // The page is drawn in the middle of the view, not the bare background.
    {
      cairo_surface_t* shot = Host()->RenderWindow(viewer.nsWindow.Get());
      cairo_surface_flush(shot);
      const int cx = viewer.zoomView.width / 2, cy = viewer.zoomView.height / 2;
      const uint32_t px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot) +
                                                           cy * cairo_image_surface_get_stride(shot))[cx] & 0xFFFFFF;
      cairo_surface_destroy(shot);
      EXPECT_NE(px, 0x4B4B4Bu);
      EXPECT_NE(px, 0xB4B4B4u);
    }
    EXPECT_TRUE(viewer.fitMode);
    EXPECT_FALSE(IsViewEnabled(viewer.navigator.FindControl(QVPageNavigator::kPrevious)));
    // Next twice quickly: only the last request is loaded.
    viewer.navigator.OnCommand(QVPageNavigator::kNext, 0);
    viewer.navigator.OnCommand(QVPageNavigator::kNext, 0);
    EXPECT_TRUE(wintest::RunUntil([&] { return viewer.currentPage == 3 && viewer.state == QVImageViewer::kLoadedState && !viewer.pendingPage; }, 20000));
    EXPECT_EQ(Label(viewer), "Page 3 / 3");
    EXPECT_FALSE(IsViewEnabled(viewer.navigator.FindControl(QVPageNavigator::kNext)));
    EXPECT_EQ(viewer.shown.GetWidth(), 200);  // 150 pt at 96 dpi

    // Ctrl + wheel: one ratio a notch, a touchpad's single units in proportion but never
    // nothing, kept within 10 % .. 500 %.
    Host()->SetModifierFlags(kAKEventModifierCommand);
    viewer.SetZoomPercent(100);
    viewer.zoomView.OnMouseWheel(10, 10, kWheelDeltaPerNotch);
    EXPECT_EQ(viewer.ZoomPercent(), 125);
    viewer.zoomView.OnMouseWheel(10, 10, -kWheelDeltaPerNotch);
    EXPECT_EQ(viewer.ZoomPercent(), 100);
    viewer.zoomView.OnMouseWheel(10, 10, 1);
    EXPECT_EQ(viewer.ZoomPercent(), 103);
    EXPECT_FALSE(viewer.fitMode);
    viewer.zoomView.OnMouseWheel(10, 10, 6000);
    EXPECT_EQ(viewer.ZoomPercent(), 500);
    viewer.zoomView.OnMouseWheel(10, 10, -6000);
    EXPECT_EQ(viewer.ZoomPercent(), 10);
    EXPECT_DOUBLE_EQ(viewer.zoomHost.zoom, 0.1);
    viewer.zoomView.OnMouseWheel(10, 10, -1);
    EXPECT_EQ(viewer.ZoomPercent(), 10);
    // Without Ctrl the wheel scrolls and leaves the zoom alone.
    Host()->SetModifierFlags(0);
    viewer.zoomView.OnMouseWheel(10, 10, 60);
    EXPECT_EQ(viewer.ZoomPercent(), 10);
    // "Auto" fits again.
    viewer.OnCommand(QVImageViewer::kAutoCommand, 0);
    EXPECT_TRUE(viewer.fitMode);
    EXPECT_LT(viewer.zoomHost.zoom, 0);
  });
}

// A picture stored in a wide-gamut space is shown as its profile means it.
TEST_F(ImageViewerTest, APictureWithAProfileIsShownInSrgb) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string jpeg = dir.file("adobe.jpg");
  if (!qvcolour::MakeFixture(convert, qvcolour::IccPath("a98.icc"), jpeg))
    GTEST_SKIP() << "no ICC profiles to make the fixture with";
  const std::vector<int> expected = qvcolour::MagickCentres(convert, jpeg);
  QVImageViewer viewer(jpeg, -1, "");
  Run(viewer, [&] {
    ASSERT_EQ(viewer.state, QVImageViewer::kLoadedState);
    EXPECT_LE(qvcolour::LargestDifference(qvcolour::OwnCentres(viewer.shown), expected), 2);
  });
}

TEST_F(ImageViewerTest, SinglePagesAndDamagedFiles) {
  const std::string png = dir.file("one.png"), bad = dir.file("bad.png");
  ASSERT_TRUE(qvtest::SavePicture(png, 64, 48, 1));
  qvtest::WriteFile(bad, "\x89PNG\r\n\x1a\n broken");
  QVImageViewer single(png, -1, "");
  Run(single, [&] {
    EXPECT_EQ(single.state, QVImageViewer::kLoadedState);
    EXPECT_FALSE(single.multiPage);
    EXPECT_EQ(single.shown.GetWidth(), 64);
    // Assistive tools find the picture itself, named by its file and the zoom it is shown at.
    std::vector<AKAccessibleNode> nodes = AKAccessibleWindowChildren(single.nsWindow.Get());
    std::vector<AKAccessibleInfo> images;
    for (size_t i = 0; i < nodes.size(); ++i) {
      AKAccessibleInfo info;
      if (!AKDescribeAccessible(nodes[i], &info)) continue;
      if (info.role == AKAccessibleRole::kImage) images.push_back(info);
      for (const AKAccessibleNode& child : AKAccessibleChildren(nodes[i])) nodes.push_back(child);
    }
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, "one.png");
    EXPECT_EQ(images[0].description, std::to_string(single.ZoomPercent()) + "%");
  });
  QVImageViewer damaged(bad, -1, "");
  Run(damaged, [&] {
    EXPECT_EQ(damaged.state, QVImageViewer::kFailedState);
    EXPECT_EQ(Message(damaged), "Failed to load image.");
  });
}

// The status line names the viewer's keys (the page keys only for a file of pages), as a screen
// reader hears it, and Escape and Ctrl+W each close the viewer.
TEST_F(ImageViewerTest, TheHintNamesTheKeysAndEscapeOrCtrlWCloses) {
  const std::string png = dir.file("one.png");
  ASSERT_TRUE(qvtest::SavePicture(png, 64, 48, 1));
  for (const std::pair<uint16_t, uint64_t>& press :
       {std::pair<uint16_t, uint64_t>{kAKKeyEscape, 0}, {kAKKeyW, kAKEventModifierCommand}}) {
    const uint16_t key = press.first;
    const uint64_t modifiers = press.second;
    SCOPED_TRACE(key);
    QVImageViewer viewer(png, -1, "");
    std::string hint;
    bool closed = false;
    LRunLoop::Post([&] {
      EXPECT_TRUE(
          wintest::RunUntil([&] { return viewer.state != QVImageViewer::kLoadingState; }, 20000));
      std::vector<AKAccessibleNode> nodes = AKAccessibleWindowChildren(viewer.nsWindow.Get());
      for (size_t i = 0; i < nodes.size(); ++i) {
        AKAccessibleInfo info;
        if (!AKDescribeAccessible(nodes[i], &info)) continue;
        if (info.role == AKAccessibleRole::kStatusBar) {
          for (const AKAccessibleNode& part : AKAccessibleChildren(nodes[i])) {
            AKAccessibleInfo p;
            if (AKDescribeAccessible(part, &p) && p.name.rfind("Zoom:", 0) == 0) hint = p.name;
          }
        }
        for (const AKAccessibleNode& child : AKAccessibleChildren(nodes[i])) nodes.push_back(child);
      }
      Host()->PressKey(viewer.nsWindow.Get(), key, modifiers);
      closed = wintest::RunUntil([&] { return viewer.closing; }, 5000);
      if (!closed) viewer.EndDialog(kCommandCancel);
    });
    viewer.Show(nullptr);
    EXPECT_TRUE(closed);
    EXPECT_EQ(hint, QVImageViewer::KeysHint(false));
  }
  for (const char* key : {"+", "Ctrl+0", "Esc", "Ctrl+W"})
    EXPECT_NE(QVImageViewer::KeysHint(false).find(key), std::string::npos) << key;
  EXPECT_EQ(QVImageViewer::KeysHint(false).find("Page Up"), std::string::npos);
  EXPECT_NE(QVImageViewer::KeysHint(true).find("Page Up"), std::string::npos);
}

TEST_F(ImageViewerTest, TheEffectsVariantShowsPagesAfterTheFileEffects) {
  const std::string png = dir.file("colour.png");
  ASSERT_TRUE(qvtest::SavePicture(png, 40, 30, 2));
  ConversionOptions options;
  EffectsOptions effects;
  effects.flip = 1;
  effects.rotation = 2;  // on its side: width and height exchanged
  options.SetFileEffects(png.c_str(), effects);
  QVImageViewerWithEffects viewer(png, -1, "");
  viewer.options = &options;
  Run(viewer, [&] {
    EXPECT_EQ(viewer.state, QVImageViewer::kLoadedState);
    EXPECT_EQ(viewer.shown.GetWidth(), 30);
    EXPECT_EQ(viewer.shown.GetHeight(), 40);
  });
  EXPECT_EQ(options.GetFileEffects(png.c_str()).rotation, 2);  // the window's options unchanged
}

// A viewer whose pages go through a preparer that marks each page with the number of its call
// and notes where it ran; the second call waits until its load is stopped.
class MarkingViewer : public QVImageViewer {
 public:
  using QVImageViewer::QVImageViewer;
  std::function<void(LImageBuffer&, LProgressHandler&)> MakePagePreparer() override {
    return [this](LImageBuffer& page, LProgressHandler& progress) {
      if (LRunLoop::IsMainThread()) ranOnMainThread = true;
      const int call = ++calls;
      if (call == 2) {
        while (!progress.IsCancelled()) usleep(1000);
      }
      if (uint8_t* pixels = page.GetWritablePixels()) pixels[0] = uint8_t(call);
    };
  }
  std::atomic<bool> ranOnMainThread{false};
  std::atomic<int> calls{0};
};

// Effects run beside the window, never in it; a page asked for while the last one is still
// being prepared replaces it, and the stale page never shows.
TEST_F(ImageViewerTest, PagesArePreparedOnTheLoaderAndAStaleOneIsDropped) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string pdf = dir.file("three.pdf");
  ASSERT_TRUE(MakeThreePagePdf(convert, pdf));
  MarkingViewer viewer(pdf, -1, "");
  Run(viewer, [&] {
    ASSERT_EQ(viewer.state, QVImageViewer::kLoadedState);
    EXPECT_EQ(viewer.shown.GetPixels()[0], 1);
    viewer.navigator.OnCommand(QVPageNavigator::kNext, 0);  // held in the preparer
    EXPECT_TRUE(wintest::RunUntil([&] { return viewer.calls.load() == 2; }, 20000));
    // The window still answers while the page is being prepared.
    EXPECT_EQ(viewer.state, QVImageViewer::kLoadingState);
    viewer.navigator.OnCommand(QVPageNavigator::kLast, 0);
    EXPECT_TRUE(wintest::RunUntil([&] { return viewer.currentPage == 3 && viewer.state == QVImageViewer::kLoadedState && !viewer.pendingPage; }, 20000));
    EXPECT_EQ(Label(viewer), "Page 3 / 3");
    EXPECT_EQ(viewer.calls.load(), 3);
    EXPECT_EQ(viewer.shown.GetPixels()[0], 3);
  });
  EXPECT_FALSE(viewer.ranOnMainThread.load());
}

}  // namespace
