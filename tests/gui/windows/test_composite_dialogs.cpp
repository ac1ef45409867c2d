// The smaller composite windows over the headless host: the password prompt, the popup window,
// the property sheet, the resizable dialog base, the file-type groups of the panels (filter texts
// whose groups have no "*." pattern included), the drag type registry and the painted surfaces.
#include <gtest/gtest.h>

#include <cstring>

#include "base/settings/LSettings.h"
#include "options/EffectsOptions.h"
#include "image/model/LImageBuffer.h"
#include "gui/windows/LDragTypes.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LPaintTarget.h"
#include "gui/windows/LPasswordDialog.h"
#include "gui/windows/LPopupWindow.h"
#include "gui/windows/LPropertySheet.h"
#include "gui/windows/LResizableDialog.h"
#include "platform/appkit/AKDragging.h"
#include "platform/appkit/AKHost.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

using wintest::Host;

class CompositeDialogs : public wintest::SettingsWindowTest {};

// ---- password prompt

TEST_F(CompositeDialogs, PasswordOkIsEnabledOnlyWhileTheFieldHoldsText) {
  // The flags start at the opposite of the expected values, so the test fails if the posted steps
  // never run.
  char password[260] = "";
  bool okBefore = true, okAfterTyping = false, okAfterErase = true;
  std::string label;
  bool helpButton = true;
  // The prompt blocks in its own modal loop until it is closed. The steps are therefore posted
  // before the call and run inside it.
  LRunLoop::Post([&] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_NE(box, nullptr);
    char text[260];
    box->GetControlText(LPasswordDialog::kLabelId, text);
    label = text;
    helpButton = box->FindControl(kCommandHelp) != nullptr;
    okBefore = IsViewEnabled(box->FindControl(kCommandOK));
    // Return with an empty field does nothing.
    Host()->PressKey(box->GetNSWindow(), 36);
    // Key presses may only take effect once the queue has run, so it is drained before each state
    // is read.
    LRunLoop::RunPending();
    Host()->TypeText(box->GetNSWindow(), "s");
    LRunLoop::RunPending();
    okAfterTyping = IsViewEnabled(box->FindControl(kCommandOK));
    Host()->PressKey(box->GetNSWindow(), 51);  // backspace
    LRunLoop::RunPending();
    okAfterErase = IsViewEnabled(box->FindControl(kCommandOK));
    // The é is two bytes in UTF-8 but one typed character. The first "s" has been erased, so the
    // password starts with "e".
    Host()->TypeText(box->GetNSWindow(), "ecr\xC3\xA9t");
    LRunLoop::RunPending();
    // With text in the field, Return now acts as OK and ends the modal loop.
    Host()->PressKey(box->GetNSWindow(), 36);
  });
  EXPECT_TRUE(ShowPasswordPrompt(password, "Open PDF", nullptr, nullptr, nullptr, nullptr, nullptr));
  // With no prompt text given, the label is made from the title and a colon.
  EXPECT_EQ(label, "Open PDF:");
  EXPECT_FALSE(helpButton);
  EXPECT_FALSE(okBefore);
  EXPECT_TRUE(okAfterTyping);
  EXPECT_FALSE(okAfterErase);
  EXPECT_STREQ(password, "ecr\xC3\xA9t");

  // Cancel leaves the buffer as it was; the initial text is there, selected, with a help button.
  char kept[260] = "old";
  std::string field;
  LRunLoop::Post([&] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_NE(box, nullptr);
    helpButton = box->FindControl(kCommandHelp) != nullptr;
    char text[260];
    box->GetControlText(LPasswordDialog::kInputId, text);
    field = text;
    // The cancel button is found by the caption passed as the last argument below, which also
    // shows that custom captions are used.
    boxtest::ClickButtonLater("Stop");
  });
  EXPECT_FALSE(ShowPasswordPrompt(kept, "Open", nullptr, "The document is protected.", "pdf",
                                  "Unlock", "Stop"));
  EXPECT_STREQ(kept, "old");
  EXPECT_EQ(field, "old");
  EXPECT_TRUE(helpButton);
}

// ---- popup window

class Owner : public LDialog {};

// Two popups share one owner, each in its own scope: the first closes through focus loss, the
// second through its owner's end.
TEST_F(CompositeDialogs, PopupFollowsItsOwnerAndClosesOnFocusLossOrWithTheOwner) {
  Owner owner;
  ASSERT_TRUE(owner.CreateDialogWindow(600, 400, nullptr));
  // An owner at the modal-panel level (a dialog) takes the popup as its child window.
  owner.SetModalPanelLevel();
  owner.ShowWindow(true);
  owner.GetNSWindow()->MakeKeyAndOrderFront();
  {
    LPopupWindow popup;
    ASSERT_TRUE(popup.ShowPopup(owner.view));
    // Shown through ShowPopup, it waits for its caller.
    EXPECT_FALSE(popup.IsVisible());
    popup.SetWindowSize(200, 100);
    popup.ShowWindow(true);
    // Only the difference of the two frames is compared, so the test does not depend on where the
    // popup was first placed.
    const AKRect before = popup.GetNSWindow()->GetFrame();
    AKRect frame = owner.GetNSWindow()->GetFrame();
    owner.GetNSWindow()->SetFrameOrigin({frame.MinX() + 40, frame.MinY() + 30});
    const AKRect after = popup.GetNSWindow()->GetFrame();
    EXPECT_DOUBLE_EQ(after.MinX() - before.MinX(), 40);
    EXPECT_DOUBLE_EQ(after.MinY() - before.MinY(), 30);
    // With auto-close it cancels itself when it loses the focus.
    popup.SetAutoClose(true);
    // The popup has to be the key window first, as it can only lose a focus that it had.
    popup.GetNSWindow()->MakeKeyWindow();
    EXPECT_TRUE(popup.GetNSWindow()->IsKeyWindow());
    owner.GetNSWindow()->MakeKeyWindow();
    // The check comes after the queue has run, so a close that was put off until then is seen as
    // well.
    LRunLoop::RunPending();
    EXPECT_FALSE(popup.IsValid());
  }
  {
    LPopupWindow popup;
    ASSERT_TRUE(popup.ShowPopup(owner.view));
    popup.ShowWindow(true);
    // Without auto-close a focus change keeps it; the owner going away takes it along.
    popup.GetNSWindow()->MakeKeyWindow();
    // The same focus change as above, but with auto-close left at its default, so the popup must
    // survive it.
    owner.GetNSWindow()->MakeKeyWindow();
    LRunLoop::RunPending();
    EXPECT_TRUE(popup.IsValid());
    // After this the owner's window is gone, so nothing below may use it.
    owner.Destroy();
    LRunLoop::RunPending();
    EXPECT_FALSE(popup.IsValid());
  }
}

// ---- property sheet

class Page : public LPropertyPage {
 public:
  // Returning false refuses the OK: the sheet stays open and brings this page to the front. The
  // count shows how often the sheet asked.
  bool OnOK() override {
    ++asked;
    return accept;
  }
  // Counts activations, so a page that was never selected stays at 0.
  void OnPageActivate() override { ++entered; }
  int asked = 0;
  int entered = 0;
  bool accept = true;
};

// The two pages differ in both width and height, so switching between them must change the size of
// the sheet.
const LDialogGenData kPageA("General", 200, 120, nullptr, false);
const LDialogGenData kPageB("Advanced", 260, 160, nullptr, false);

TEST_F(CompositeDialogs, PropertySheetAsksOnlyThePagesThatWereShown) {
  LPropertySheet sheet;
  Page a, b, c;
  sheet.AddPage(&a, kPageA, "First");
  // With no label given, the tab takes the title of the page's template, "Advanced".
  sheet.AddPage(&b, kPageB, nullptr);
  sheet.AddPage(&c, kPageA, "Third");
  // If this page were asked, its refusal would keep the sheet from closing with OK.
  c.accept = false;  // never shown: never asked
  int width1 = 0, height1 = 0, width2 = 0, height2 = 0;
  std::string secondLabel;
  LRunLoop::Post([&] {
    sheet.GetClientSize(&width1, &height1);
    secondLabel = sheet.GetTabLabel(1);
    sheet.SelectPage(1);
    sheet.GetClientSize(&width2, &height2);
    b.accept = false;
    // Going back to the first page makes the refusing page b a hidden one, so its return to the
    // front can be seen.
    sheet.SelectPage(0);
    // OK is refused by the shown page b, which comes to the front.
    sheet.SendCommand(kCommandOK);
    EXPECT_EQ(sheet.GetCurrentPage(), &b);
    b.accept = true;
    sheet.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(sheet.DoModal(nullptr, "Settings", 0));
  EXPECT_EQ(secondLabel, "Advanced");
  // Both OK commands ask a and then b. The first stops at b's refusal and the second passes both,
  // which makes two calls each.
  EXPECT_EQ(a.asked, 2);
  EXPECT_EQ(b.asked, 2);
  EXPECT_EQ(c.asked, 0);
  EXPECT_EQ(c.entered, 0);
  EXPECT_GT(width2, width1);
  EXPECT_GT(height2, height1);
}

TEST_F(CompositeDialogs, PropertySheetSizesToThePageAndItsTabs) {
  struct Case {
    bool dark;
    const char* label;
  } cases[] = {{false, "A"}, {true, "A"}, {false, "A rather long label for a narrow page"}};
  int heights[2] = {};
  int top = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The theme is set before the sheet is built, because the layout depends on it.
    SetDarkThemeEnabled(c.dark);
    LPropertySheet sheet;
    Page page;
    sheet.AddPage(&page, LDialogGenData("Small", 100, 80, nullptr, false), c.label);
    int w = 0, h = 0;
    LRunLoop::Post([&] {
      sheet.GetClientSize(&w, &h);
      sheet.SendCommand(kCommandCancel);
    });
    EXPECT_FALSE(sheet.DoModal(nullptr, "Sheet", 0));
    // The margin on each side is two character widths, rounded to the nearest pixel: a width of
    // 7.3 gives 14.6 and so 15.
    const int margin = int(2 * sheet.charWidthPixels + 0.5f);
    top = int(0.94f * sheet.charHeightPixels + 0.5f);
    // The one-letter labels are the cases where the page decides the width; only these two heights
    // are kept, light at 0 and dark at 1.
    if (strlen(c.label) > 1) {
      EXPECT_GT(w, 100 + 2 * margin);  // the tabs need more than the page
    } else {
      EXPECT_EQ(w, 100 + 2 * margin);
      heights[c.dark ? 1 : 0] = h;
    }
  }
  // The last case leaves the light theme on, and the setting outlives the sheet, so it is set back
  // here.
  SetDarkThemeEnabled(true);
  // The light theme adds one top margin.
  EXPECT_EQ(heights[0] - heights[1], top);
}

// ---- resizable dialog

class Resizable : public LResizableDialog {
 public:
  // Counts the initialisations, so that the refused second call can be shown not to start the
  // dialog again.
  void OnInitDialog() override { ++inits; }
  int inits = 0;
};

TEST_F(CompositeDialogs, ResizableDialogKeepsItsMinimumAndPlacement) {
  Resizable dialog;
  bool second = true;
  AKSize minimum;
  LRunLoop::Post([&] {
    // A second modal call on a dialog that is already running must return false at once, without
    // nesting another loop.
    second = dialog.DoModalResizable(nullptr, "Resizable", 40, 20, 30, 10);
    minimum = dialog.GetNSWindow()->GetMinSize();
    // The new size is saved under the dialog's title even though the dialog is then cancelled.
    dialog.SetTopLevelWindowSize(700, 500, false);
    dialog.SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(dialog.DoModalResizable(nullptr, "Resizable", 40, 20, 30, 10));
  EXPECT_FALSE(second);
  EXPECT_EQ(dialog.inits, 1);
  EXPECT_GT(minimum.width, 0);
  EXPECT_EQ(GetSettingInt("Resizable", "Width", 0), 700);
  // A resizable panel's Cancel ends it as OK.
  Resizable panel;
  // This flag alone changes what Cancel returns: the dialog above gave false, and this one gives
  // true.
  panel.isPanelDialog = true;
  LRunLoop::Post([&] { panel.CancelDialog(); });
  EXPECT_TRUE(panel.DoModalResizable(nullptr, "Panel", 40, 20, 30, 10));
}

// ---- file-type groups

TEST_F(CompositeDialogs, FileTypeGroupsKeepTheirPlaceWhateverTheirPatterns) {
  // A filter is a run of name and pattern pairs, each ended by a zero byte. An index counts only
  // the groups with real extensions, and -1 marks a group that has none or takes all files.
  struct Case {
    const char* name;
    const char* filter;
    size_t length;
    std::vector<std::string> groups;
    std::vector<int> indices;
    std::vector<std::vector<std::string>> extensions;
  };
// Gives both the text and its length. The zero bytes inside the text rule out strlen, and sizeof
// works only because the argument is a literal.
#define FILTER(s) s, sizeof(s)
  const Case cases[] = {
      {"images then all", FILTER("Images\0*.png;*.jpg\0All Files\0*.*\0"), {"Images", "All Files"},
       {0, -1}, {{"png", "jpg"}, {}}},
      {"a group without *.", FILTER("Folders\0folder\0JPEG\0*.jpg;*.jpeg\0"), {"Folders", "JPEG"},
       {-1, 0}, {{}, {"jpg", "jpeg"}}},
      {"all files between", FILTER("PNG\0*.png\0Any\0*.*\0GIF\0*.gif\0"), {"PNG", "Any", "GIF"},
       {0, -1, 1}, {{"png"}, {}, {"gif"}}},
      {"all files first, then types", FILTER("PNG\0*.png\0Any\0*.*;*.tif\0BMP\0*.bmp\0"),
       {"PNG", "Any", "BMP"}, {0, -1, 1}, {{"png"}, {}, {"bmp"}}},
      {"empty pattern names", FILTER("Odd\0*.\0TIFF\0*.tif\0"), {"Odd", "TIFF"}, {-1, 0}, {{}, {"tif"}}},
      {"no terminator pair", FILTER("Only\0"), {}, {}, {}},
  };
#undef FILTER
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that the sanitizer sees any read past the text's end.
    std::vector<char> text(c.filter, c.filter + c.length);
    LFileTypeGroups groups;
    int def = 0;
    ParseFileTypeFilter(text.data(), "", &def, &groups);
    EXPECT_EQ(groups.groups, c.groups);
    EXPECT_EQ(groups.typeIndices, c.indices);
    // Groups are numbered from 1 here, while the expected lists start at 0.
    for (size_t g = 0; g < c.extensions.size(); ++g) {
      EXPECT_EQ(groups.ExtensionsOfGroup(int(g) + 1), c.extensions[g]) << g;
    }
    // Number 0 and the one after the last group are both out of range and must give an empty list.
    EXPECT_TRUE(groups.ExtensionsOfGroup(0).empty());
    EXPECT_TRUE(groups.ExtensionsOfGroup(int(c.groups.size()) + 1).empty());
  }
}

TEST_F(CompositeDialogs, TheFormatPopUpRestrictsThePanelToTheChosenGroup) {
  const char filter[] = "Images\0*.png;*.jpg\0All Files\0*.*\0GIF\0*.gif\0";
  LFileTypeGroups groups;
  int def = 0;
  // The default extension is matched without regard to case or its leading dot, and the result is
  // a group number from 1, so GIF gives 3.
  ParseFileTypeFilter(filter, ".GIF", &def, &groups);
  EXPECT_EQ(def, 3);
  // The control is created with a pointer to this request, which is declared first so that it
  // outlives the control.
  AKFilePanelRequest panel;
  std::unique_ptr<LSavePanelFileTypesControl> control(
      LSavePanelFileTypesControl::Create(&panel, groups, def, true));
  ASSERT_NE(control, nullptr);
  EXPECT_STREQ(control->GetLabel(), "Format:");
  ASSERT_EQ(panel.filters.size(), 3u);
  // The panel counts its filters from 0, so group 3 is filter 2. HandleSelection takes the same
  // zero-based number, while GetSelectedGroup answers from 1.
  EXPECT_EQ(panel.selectedFilter, 2);
  EXPECT_EQ(control->allowedTypes, (std::vector<std::string>{"gif"}));
  control->HandleSelection(1);
  EXPECT_TRUE(control->allowedTypes.empty());  // every file
  EXPECT_EQ(control->GetSelectedGroup(), 2);
  control->HandleSelection(0);
  EXPECT_EQ(control->allowedTypes, (std::vector<std::string>{"png", "jpg"}));
  control->HandleSelection(7);  // out of range: nothing changes
  EXPECT_EQ(control->GetSelectedGroup(), 1);
  // A default of 0 starts at group 1; without groups there is no control.
  std::unique_ptr<LSavePanelFileTypesControl> first(
      LSavePanelFileTypesControl::Create(&panel, groups, 0, false));
  EXPECT_EQ(first->GetSelectedGroup(), 1);
  EXPECT_STREQ(first->GetLabel(), "Enable:");
  EXPECT_EQ(LSavePanelFileTypesControl::Create(&panel, LFileTypeGroups(), 1, true), nullptr);
}

// ---- drag types

TEST_F(CompositeDialogs, DragTypeIdsComeInOrderOfFirstSight) {
  // Ids are compared with each other and not with fixed numbers, so names registered earlier do
  // not matter.
  const int a = RegisterDragType("test.quorvanta.first");
  const int b = RegisterDragType("test.quorvanta.second");
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(RegisterDragType("test.quorvanta.first"), a);
  EXPECT_EQ(RegisterDragType("TEST.quorvanta.first"), b + 1);  // names are case-sensitive
  EXPECT_STREQ(GetDragTypeName(a), "test.quorvanta.first");
  // An unknown id gives an empty string and not null, so callers can compare the name directly.
  EXPECT_STREQ(GetDragTypeName(0), "");
  EXPECT_STREQ(GetDragTypeName(999999), "");
  // The file URL type has a fixed id outside the running sequence, and it must map both ways.
  EXPECT_STREQ(GetDragTypeName(0x68667320), kAKPasteboardTypeFileURL);
  EXPECT_EQ(RegisterDragType(kAKPasteboardTypeFileURL), 0x68667320);
  // A long name is kept cut at 259 bytes.
  std::string longName(400, 'x');
  const int c = RegisterDragType(longName.c_str());
  EXPECT_EQ(strlen(GetDragTypeName(c)), 259u);
}

// ---- painted surfaces

TEST_F(CompositeDialogs, PaintTargetScales) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  cairo_t* cr = cairo_create(s);
  LPaintTarget target;
  target.width = 200;
  target.height = 100;
  struct Case {
    int mode;
    // a and d are the horizontal and vertical scales. Modes 1 and 0 stretch each axis by itself,
    // 200 / 50 = 4 and 100 / 10 = 10; modes 3 and 2 use one factor for both. Modes 0 and 2 turn
    // the vertical axis over, hence the negative d.
    double a, d;
  } cases[] = {{3, 2, 2}, {1, 4, 10}, {2, 2, -2}, {0, 4, -10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case changes the context's transform, so it is saved and restored to let the next one
    // start from the identity.
    cairo_save(cr);
    {
      LPaintContext pc;
      pc.AttachContext(cr);
      float x = -1, y = -1;
      target.ScaleToLogicalSize(&pc, 50, 10, &x, &y, c.mode);
      EXPECT_FLOAT_EQ(x, 1);
      EXPECT_FLOAT_EQ(y, 1);
      EXPECT_NEAR(pc.GetCurrentTransform().a, c.a, 1e-6);
      EXPECT_NEAR(pc.GetCurrentTransform().d, c.d, 1e-6);
    }
    cairo_restore(cr);
  }
  LPaintContext pc;
  pc.AttachContext(cr);
  // The odd start value shows whether the call wrote anything to the outputs.
  float x = -7, y = -7;
  target.ScaleToUnits(&pc, &x, &y, 1, 0, 5);
  EXPECT_EQ(x, -7);  // a zero unit changes nothing
  EXPECT_TRUE(pc.GetCurrentTransform().IsIdentity());
  target.ScaleToUnits(&pc, &x, &y, 1, 0.5f, 0.25f);
  // Reads the unit size back from the transform, so it must agree with the units just set.
  target.GetUnitSize(&pc, &x, &y);
  EXPECT_FLOAT_EQ(x, 0.5f);
  EXPECT_FLOAT_EQ(y, 0.25f);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

TEST_F(CompositeDialogs, BackgroundPainterCachesItsBitmap) {
  Owner window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200, nullptr));
  window.ShowWindow(true);
  LBitmapHolder painter;
  painter.mode = LBitmapHolder::kModeVerticalGradient;
  painter.gradientFrom = MakeGuiColor(255, 0, 0);
  painter.gradientTo = MakeGuiColor(0, 0, 255);
  painter.Attach(&window);
  cairo_surface_t* first = Host()->RenderWindow(window.GetNSWindow());
  // The count goes up when the bitmap is rebuilt, not when the window is merely drawn.
  EXPECT_EQ(painter.renderCount, 1);
  cairo_surface_flush(first);
  // The stride is in bytes, so the row is found before the cast and the column is counted in
  // 32-bit pixels after it. The mask drops alpha.
  auto pixel = [](cairo_surface_t* s, int x, int y) {
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                             y * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF;
  };
  EXPECT_GT((pixel(first, 150, 2) >> 16) & 0xFF, 200u);   // red at the top
  EXPECT_GT(pixel(first, 150, 197) & 0xFF, 200u);         // blue at the bottom
  cairo_surface_t* again = Host()->RenderWindow(window.GetNSWindow());
  EXPECT_EQ(painter.renderCount, 1);  // same size, not dirty: the cached bitmap
  window.SetWindowSize(320, 200);
  cairo_surface_t* resized = Host()->RenderWindow(window.GetNSWindow());
  EXPECT_EQ(painter.renderCount, 2);
  LRGBColor green = MakeGuiColor(0, 200, 0);
  // A new colour must make the cached bitmap stale even though the size stays the same.
  painter.SetSolidColor(&green);
  window.view->SetNeedsDisplay(true);
  cairo_surface_t* solid = Host()->RenderWindow(window.GetNSWindow());
  cairo_surface_flush(solid);
  // The green of 200 is 0xC8, with no red or blue left over from the gradient.
  EXPECT_EQ(pixel(solid, 10, 10), 0x00C800u);
  for (cairo_surface_t* s : {first, again, resized, solid}) cairo_surface_destroy(s);
  // The painter is detached while its window still exists.
  painter.Detach();
  window.Destroy();
}

TEST_F(CompositeDialogs, SelectionFrameOfCoincidingCornersDrawsNothing) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cr = cairo_create(s);
  LPaintContext pc;
  pc.AttachContext(cr);
  LSelectionTracker t;
  t.frameColor = MakeGuiColor(255, 0, 0);
  // Equal x values make a frame of no width, although its height is 25.
  t.x0 = t.x1 = 10;
  t.y0 = 5;
  t.y1 = 30;
  DrawSelectionFrame(&t, &pc);
  cairo_surface_flush(s);
  auto alpha = [s](int x, int y) {
    return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x * 4 + 3];
  };
  // A new ARGB surface is fully transparent, so an alpha of 0 means nothing was drawn here.
  EXPECT_EQ(alpha(10, 10), 0);
  // The frame now spans x 30 to 35 and y 5 to 30 with x0 the larger. Column 30 is its left edge,
  // and column 32 lies inside, which must stay empty.
  t.x1 = 30;  // corners in any order
  t.x0 = 35;
  DrawSelectionFrame(&t, &pc);
  cairo_surface_flush(s);
  EXPECT_EQ(alpha(30, 15), 255);
  EXPECT_EQ(alpha(32, 15), 0);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

namespace {

TEST(WatermarkPlacement, AnchorsOffsetsAndTheCanvasEdge) {
  // Anchors number a 3 x 3 grid row by row, so 0 is top left, 4 the centre and 8 bottom right.
  // Offsets are in ten-thousandths of the canvas: 500 of 1000 pixels is 50. From the right or
  // bottom they move the image inwards.
  struct Case {
    const char* name;
    int W, H, sw, sh, anchor, dx, dy, x, y;
  } cases[] = {
      {"bottom right, offsets", 1000, 800, 100, 80, 8, 500, 500, 1000 - 100 - 50, 800 - 80 - 40},
      {"top left, offsets", 1000, 800, 100, 80, 0, 500, 500, 50, 40},
      {"centre", 1000, 800, 100, 80, 4, 0, 0, 450, 360},
      {"wider than the canvas", 200, 100, 300, 50, 0, 1000, 0, 100, 0},
      {"pushed off the left", 1000, 800, 100, 80, 2, 10000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int x = -1, y = -1;
    PlaceWatermarkImage(c.W, c.H, c.sw, c.sh, c.anchor, c.dx, c.dy, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

}  // namespace

namespace {

// A black picture drawn as the watermark over white: transparent when it has no alpha of its
// own (BGR), kept black when it has (BGRA).
TEST(WatermarkOverlay, PureBlackIsTransparentOnlyForImagesWithoutAlpha) {
  struct Case {
    int format;
    uint32_t expected;
  } cases[] = {{PixelFormatBGR24, 0xFFFFFFu}, {PixelFormatBGRA32, 0x000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Both pictures hold the same black, and only the format decides whether it counts as
    // transparent.
    LImageBuffer picture = painttest::MakeImage(40, 40, 0xFF000000u, c.format);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
    cairo_t* cr = cairo_create(s);
    // The white ground makes the two outcomes distinct: it shows through a transparent picture and
    // is hidden by a black one.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
      LPaintContext pc;
      pc.AttachContext(cr);
      EffectsOptions settings;
      settings.showImage = true;
      // Alignment 4 centres the picture, so the probe at (100, 50) falls inside it.
      settings.imageAlignment = 4;
      settings.imageSize = 50;
      settings.imageOpacity = 100;
      DrawWatermarkImageOverlay(&pc, 200, 100, settings, &picture);
    }
    cairo_surface_flush(s);
    const uint32_t centre = reinterpret_cast<const uint32_t*>(
        cairo_image_surface_get_data(s) + 50 * cairo_image_surface_get_stride(s))[100];
    EXPECT_EQ(centre & 0xFFFFFF, c.expected) << std::hex << centre;
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
}

}  // namespace
