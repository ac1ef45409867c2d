// What assistive tools are told about a window's views on the headless host: the role each class
// of control takes, the names from captions, tips and the labels beside fields, frames in the
// client area, and acting, typing and setting values through the elements as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKChoiceControls.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKWindow.h"

namespace {

using Role = AKAccessibleRole;

class Content : public AKView {
 public:
  using AKView::AKView;
  bool IsFlipped() const override { return true; }
};

// A field that counts the changes it hears of, as a window's change command would.
class CountingField : public AKTextField {
 public:
  using AKTextField::AKTextField;
  int changes = 0;

 protected:
  void TextDidChange() override { ++changes; }
};

class CountingCombo : public AKComboBox {
 public:
  using AKComboBox::AKComboBox;
  int changes = 0;

 protected:
  void TextDidChange() override {
    AKComboBox::TextDidChange();
    ++changes;
  }
};

class Accessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    AKHeadlessHost::GetDefault()->SetSingleScreen(1440, 900, 1.0);
    window = AKMake<AKWindow>(AKRect(100, 100, 400, 300), kAKWindowStyleTitled);
    window->SetContentView(AKMake<Content>(AKRect(0, 0, 400, 300)).Get());
  }
  void TearDown() override {
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) w->Close();
    window->Close();
    LRunLoop::RunPending();
  }
  template <class T, class... Args>
  AKRef<T> Add(AKView* parent, Args&&... args) {
    auto view = AKMake<T>(std::forward<Args>(args)...);
    parent->AddSubview(view.Get());
    return view;
  }
  AKRef<AKTextField> Label(const std::string& text, const AKRect& frame) {
    auto label = Add<AKTextField>(window->GetContentView(), frame);
    label->SetEditable(false);
    label->SetStringValue(text);
    return label;
  }
  AKAccessibleInfo Info(AKView* view, int part = kAKAccessibleWhole) {
    AKAccessibleInfo info;
    EXPECT_TRUE(AKDescribeAccessible({view, part}, &info));
    return info;
  }

  AKRef<AKWindow> window;
};

TEST_F(Accessibility, EachClassOfControlTakesItsRole) {
  const AKRect f(0, 0, 80, 20);
  auto button = [&](int type) {
    auto b = AKMake<AKButton>(f);
    b->SetButtonType(type);
    return AKRef<AKView>(b.Get());
  };
  auto field = [&](bool editable) {
    auto t = AKMake<AKTextField>(f);
    t->SetEditable(editable);
    return AKRef<AKView>(t.Get());
  };
  auto box = [&](int type, const char* title) {
    auto b = AKMake<AKBox>(f);
    b->SetBoxType(type);
    b->SetTitle(title);
    return AKRef<AKView>(b.Get());
  };
  const struct {
    std::function<AKRef<AKView>()> make;
    Role role;
  } cases[] = {
      {[&] { return button(kAKButtonTypeMomentaryPushIn); }, Role::kPushButton},
      {[&] { return button(kAKButtonTypeSwitch); }, Role::kCheckBox},
      {[&] { return button(kAKButtonTypeRadio); }, Role::kRadioButton},
      {[&] { return button(kAKButtonTypePushOnPushOff); }, Role::kToggleButton},
      {[&] { return AKRef<AKView>(AKMake<AKPopUpButton>(f, false).Get()); }, Role::kComboBox},
      {[&] { return AKRef<AKView>(AKMake<AKComboBox>(f).Get()); }, Role::kComboBox},
      {[&] { return field(true); }, Role::kText},
      {[&] { return field(false); }, Role::kLabel},
      {[&] { return AKRef<AKView>(AKMake<AKSecureTextField>(f).Get()); }, Role::kPasswordText},
      {[&] { return AKRef<AKView>(AKMake<AKSlider>(f).Get()); }, Role::kSlider},
      {[&] { return AKRef<AKView>(AKMake<AKStepper>(f).Get()); }, Role::kSpinButton},
      {[&] { return AKRef<AKView>(AKMake<AKProgressIndicator>(f).Get()); }, Role::kProgressBar},
      {[&] { return AKRef<AKView>(AKMake<AKImageView>(f).Get()); }, Role::kImage},
      {[&] { return box(kAKBoxPrimary, "Output"); }, Role::kPanel},
      {[&] { return box(kAKBoxSeparator, ""); }, Role::kSeparator},
      {[&] { return box(kAKBoxPrimary, ""); }, Role::kNone},
      {[&] { return AKMake<AKView>(f); }, Role::kNone},
  };
  for (const auto& c : cases) {
    AKRef<AKView> view = c.make();
    EXPECT_EQ(AKAccessibleRoleOfView(view.Get()), c.role) << AKAccessibleRoleName(c.role);
  }
}

TEST_F(Accessibility, ControlsAreNamedByCaptionTipOrTheLabelBesideThem) {
  AKView* content = window->GetContentView();
  Label("Output Folder:", AKRect(10, 12, 90, 18));
  auto folder = Add<AKTextField>(content, AKRect(104, 10, 200, 22));
  folder->SetToolTip("Where the converted files go");
  auto convert = Add<AKButton>(content, AKRect(10, 50, 80, 24));
  convert->SetTitle("Convert");
  convert->SetToolTip("Convert the selected files");
  auto zoom = Add<AKButton>(content, AKRect(100, 50, 24, 24));
  zoom->SetToolTip("Zoom in");
  // A plain container is not published: its controls take its place.
  auto group = Add<Content>(content, AKRect(0, 100, 400, 100));
  auto check = Add<AKButton>(group.Get(), AKRect(10, 10, 150, 20));
  check->SetButtonType(kAKButtonTypeSwitch);
  check->SetTitle("Save to original folder");
  check->SetState(kAKOnState);
  auto hidden = Add<AKButton>(content, AKRect(200, 50, 80, 24));
  hidden->SetTitle("Hidden");
  hidden->SetHidden(true);

  std::vector<std::string> names;
  for (const AKAccessibleNode& node : AKAccessibleWindowChildren(window.Get())) names.push_back(Info(node.view).name);
  EXPECT_EQ(names, (std::vector<std::string>{"Output Folder:", "Output Folder", "Convert", "Zoom in",
                                             "Save to original folder"}));
  const AKAccessibleInfo field = Info(folder.Get());
  EXPECT_EQ(field.role, Role::kText);
  EXPECT_EQ(field.description, "Where the converted files go");
  EXPECT_TRUE(field.states & kAKAccessibleEditable);
  EXPECT_EQ(Info(convert.Get()).description, "Convert the selected files");
  EXPECT_EQ(Info(zoom.Get()).description, "");
  // Frames count points from the client area's top-left corner, inside containers too.
  EXPECT_EQ(Info(convert.Get()).frame, AKRect(10, 50, 80, 24));
  EXPECT_EQ(Info(check.Get()).frame, AKRect(10, 110, 150, 20));
  const uint32_t states = Info(check.Get()).states;
  EXPECT_TRUE((states & kAKAccessibleCheckable) && (states & kAKAccessibleChecked) && (states & kAKAccessibleEnabled));
  convert->SetEnabled(false);
  EXPECT_FALSE(Info(convert.Get()).states & kAKAccessibleEnabled);
  EXPECT_FALSE(AKPerformAccessibleAction({convert.Get()}, "click"));
  // A control that leaves the window is gone for the tools.
  EXPECT_TRUE(AKAccessibleNodeIsLive({zoom.Get()}, window.Get()));
  zoom->RemoveFromSuperview();
  EXPECT_FALSE(AKAccessibleNodeIsLive({zoom.Get()}, window.Get()));

  // Labels sized to their column reach a few points into the control they name; a stepper is
  // named as the field it steps.
  Label("Scale by:", AKRect(10, 222, 100, 18));
  auto scale = Add<AKPopUpButton>(content, AKRect(106, 220, 120, 22), false);
  Label("Width:", AKRect(10, 252, 100, 18));
  auto width = Add<AKTextField>(content, AKRect(106, 250, 80, 22));
  auto steps = Add<AKStepper>(content, AKRect(188, 250, 13, 22));
  EXPECT_EQ(Info(scale.Get()).name, "Scale by");
  EXPECT_EQ(Info(width.Get()).name, "Width");
  EXPECT_EQ(Info(steps.Get()).role, Role::kSpinButton);
  EXPECT_EQ(Info(steps.Get()).name, "Width");
  auto help = Add<AKButton>(content, AKRect(10, 280, 24, 24));
  help->SetBezelStyle(kAKBezelStyleHelpButton);
  EXPECT_EQ(Info(help.Get()).name, "Help");
  // A caption without a word tells a listener nothing: the arrow an icon button draws where no
  // theme icon stands in its place gives way to its tip, a "..." to its tip or the label beside
  // it, and is the name only where nothing else says more.
  const struct {
    const char* caption;
    const char* tip;
    const char* label;
    const char* name;
  } wordless[] = {
      {"\xE2\x96\xB2", "Move up", nullptr, "Move up"},
      {"...", "Choose the image file", "Image File:", "Choose the image file"},
      {"...", "", "Image File:", "Image File"},
      {"+", "", nullptr, "+"},
      {"\xD0\x9E\xD0\xBA", "Confirm", nullptr, "\xD0\x9E\xD0\xBA"},  // a word in another script
  };
  for (const auto& c : wordless) {
    auto box = Add<Content>(content, AKRect(0, 320, 400, 40));  // below the controls above
    if (c.label) {
      auto label = Add<AKTextField>(box.Get(), AKRect(10, 10, 90, 18));
      label->SetEditable(false);
      label->SetStringValue(c.label);
    }
    auto b = Add<AKButton>(box.Get(), AKRect(104, 8, 24, 24));
    b->SetTitle(c.caption);
    b->SetThemeIconName("go-up-symbolic");
    b->SetToolTip(c.tip);
    EXPECT_EQ(Info(b.Get()).name, c.name) << c.caption << " " << c.tip;
    EXPECT_EQ(Info(b.Get()).description, std::string(c.name) == c.tip ? "" : c.tip) << c.caption;
    box->RemoveFromSuperview();
  }
}

TEST_F(Accessibility, TextIsTypedThroughTheFieldEditorAsTheUserWould) {
  auto field = Add<CountingField>(window->GetContentView(), AKRect(10, 10, 200, 22));
  field->SetStringValue("/home/old");
  const AKAccessibleNode node{field.Get()};
  std::string text;
  int caret = -1;
  ASSERT_TRUE(AKGetAccessibleText(node, &text, &caret));
  EXPECT_EQ(text, "/home/old");
  ASSERT_TRUE(AKReplaceAccessibleText(node, 0, -1, "/tmp/pictures"));
  EXPECT_GT(field->changes, 0);
  EXPECT_TRUE(Info(field.Get()).states & kAKAccessibleFocused);
  // Offsets count characters, not bytes: the é before "pictures" is one.
  ASSERT_TRUE(AKReplaceAccessibleText(node, 5, 5, "é"));
  ASSERT_TRUE(AKReplaceAccessibleText(node, 6, 7, "P"));
  ASSERT_TRUE(AKGetAccessibleText(node, &text, &caret));
  EXPECT_EQ(text, "/tmp/éPictures");
  EXPECT_EQ(caret, 7);
  ASSERT_TRUE(AKReplaceAccessibleText(node, 5, 6, ""));
  field->ValidateEditing();
  EXPECT_EQ(field->GetStringValue(), "/tmp/Pictures");

  auto label = Label("Output Folder:", AKRect(10, 40, 90, 18));
  EXPECT_FALSE(AKReplaceAccessibleText({label.Get()}, 0, -1, "changed"));
  EXPECT_EQ(label->GetStringValue(), "Output Folder:");
  // A secret is read out as the bullets the field shows.
  auto secret = Add<AKSecureTextField>(window->GetContentView(), AKRect(10, 70, 200, 22));
  secret->SetStringValue("hunter2");
  ASSERT_TRUE(AKGetAccessibleText({secret.Get()}, &text, nullptr));
  EXPECT_EQ(text, "•••••••");
}

TEST_F(Accessibility, ChoicesButtonsAndValuesActAsTheUserWould) {
  AKView* content = window->GetContentView();
  Label("Convert to File:", AKRect(10, 12, 100, 18));
  auto formats = Add<AKPopUpButton>(content, AKRect(114, 10, 120, 22), false);
  for (const char* name : {"JPG", "PNG", "TIFF"}) formats->AddItemWithTitle(name);
  int chosen = 0;
  formats->SetAction([&](AKControl*) { ++chosen; });
  EXPECT_EQ(Info(formats.Get()).name, "Convert to File");
  // The box holds a menu, the menu the items.
  const std::vector<AKAccessibleNode> kids = AKAccessibleChildren({formats.Get()});
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(Info(formats.Get(), kids[0].part).role, Role::kMenu);
  std::vector<std::string> items;
  for (const AKAccessibleNode& item : AKAccessibleChildren(kids[0])) {
    EXPECT_EQ(Info(item.view, item.part).role, Role::kMenuItem);
    items.push_back(Info(item.view, item.part).name);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"JPG", "PNG", "TIFF"}));
  EXPECT_EQ(AKAccessibleActions({formats.Get(), 3}), std::vector<std::string>{"click"});
  EXPECT_TRUE(AKPerformAccessibleAction({formats.Get(), 3}, "click"));
  EXPECT_EQ(formats->GetIndexOfSelectedItem(), 2);
  EXPECT_EQ(chosen, 1);
  EXPECT_TRUE(Info(formats.Get(), 3).states & kAKAccessibleSelected);
  EXPECT_EQ(AKAccessibleActions({formats.Get()}), std::vector<std::string>{"expand"});

  auto button = Add<AKButton>(content, AKRect(10, 50, 80, 24));
  button->SetTitle("Convert");
  int clicks = 0;
  button->SetAction([&](AKControl*) { ++clicks; });
  EXPECT_EQ(AKAccessibleActions({button.Get()}), std::vector<std::string>{"click"});
  EXPECT_FALSE(AKPerformAccessibleAction({button.Get()}, "expand"));
  EXPECT_TRUE(AKPerformAccessibleAction({button.Get()}, "click"));
  EXPECT_EQ(clicks, 1);

  auto slider = Add<AKSlider>(content, AKRect(10, 90, 150, 20));
  slider->SetMinValue(0);
  slider->SetMaxValue(100);
  int moves = 0;
  slider->SetAction([&](AKControl*) { ++moves; });
  AKAccessibleValue value;
  ASSERT_TRUE(AKGetAccessibleValue({slider.Get()}, &value));
  EXPECT_EQ(value.maximum, 100);
  // Set beyond the range: the end of it, and the control's action runs as after a drag.
  EXPECT_TRUE(AKSetAccessibleValue({slider.Get()}, 250));
  EXPECT_EQ(slider->GetDoubleValue(), 100);
  EXPECT_EQ(moves, 1);
  EXPECT_FALSE(AKSetAccessibleValue({button.Get()}, 1));

  // An editable combo box holds its menu and its entry; the entry has the text, and choosing an
  // item types it there.
  auto folder = Add<CountingCombo>(content, AKRect(10, 130, 200, 22));
  folder->AddItem("/home/a");
  folder->AddItem("/home/b");
  const std::vector<AKAccessibleNode> parts = AKAccessibleChildren({folder.Get()});
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Info(folder.Get(), parts[1].part).role, Role::kText);
  std::string text;
  EXPECT_FALSE(AKGetAccessibleText({folder.Get()}, &text, nullptr));
  EXPECT_TRUE(AKPerformAccessibleAction({folder.Get(), 2}, "click"));
  ASSERT_TRUE(AKGetAccessibleText(parts[1], &text, nullptr));
  EXPECT_EQ(text, "/home/b");
  EXPECT_GT(folder->changes, 0);
}

// Selections and character boxes of a field, in the editor and as the field draws its value.
TEST_F(Accessibility, SelectionAndCharacterBoxesFollowTheFieldsLayout) {
  auto field = Add<AKTextField>(window->GetContentView(), AKRect(10, 10, 240, 22));
  const std::string value = "Wide wörld";
  field->SetStringValue(value);
  const AKAccessibleNode node{field.Get()};
  const AKRect frame = Info(field.Get()).frame;
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "editing" : "drawn");
    if (editing) {
      ASSERT_TRUE(AKSelectAccessibleText(node, 2, 7));
    }
    std::vector<AKRect> boxes;
    for (int i = 0; i < 10; ++i) {
      AKRect box;
      ASSERT_TRUE(AKGetAccessibleCharacterRect(node, i, &box)) << i;
      boxes.push_back(box);
      EXPECT_GT(box.Width(), 0) << i;
      EXPECT_GE(box.MinX(), frame.MinX()) << i;
      EXPECT_LE(box.MaxY(), frame.MaxY() + 0.5) << i;
      if (i > 0) {
        EXPECT_NEAR(box.MinX(), boxes[size_t(i) - 1].MaxX(), 0.01) << i;
      }
      EXPECT_EQ(AKAccessibleOffsetAtPoint(node, {box.MidX(), box.MidY()}), i);
    }
    AKRect past;
    EXPECT_FALSE(AKGetAccessibleCharacterRect(node, 10, &past));
    EXPECT_EQ(AKAccessibleOffsetAtPoint(node, {frame.MaxX() - 1, frame.MidY()}), -1);
    // The boxes span what pango measures of the text in the field's font.
    const double measured = AKMeasureText(value, field->GetFont()).width;
    EXPECT_NEAR(boxes.back().MaxX() - boxes.front().MinX(), measured, 0.5);
  }
  AKAccessibleTextState state;
  ASSERT_TRUE(AKGetAccessibleTextState(node, &state));
  EXPECT_EQ(state.selectionStart, 2);
  EXPECT_EQ(state.selectionEnd, 7);
  EXPECT_EQ(state.caret, 7);
  // The editor's selection is the field's: typing replaces it.
  ASSERT_TRUE(AKReplaceAccessibleText(node, 2, 7, "x"));
  ASSERT_TRUE(AKGetAccessibleTextState(node, &state));
  EXPECT_EQ(state.text, "Wixrld");
  EXPECT_EQ(state.selectionStart, state.selectionEnd);
  EXPECT_EQ(state.caret, 3);
  ASSERT_TRUE(AKSetAccessibleCaret(node, 1));
  ASSERT_TRUE(AKGetAccessibleTextState(node, &state));
  EXPECT_EQ(state.caret, 1);
}

TEST_F(Accessibility, TablesPublishTheirColumnHeadersAndAlertsTheirMessage) {
  auto scroll = Add<AKScrollView>(window->GetContentView(), AKRect(10, 10, 300, 200));
  auto table = AKMake<AKOutlineView>(AKRect(0, 0, 300, 200));
  for (const char* title : {"Image", "Format", "Status"}) {
    auto column = AKMake<AKTableColumn>(title);
    column->GetHeaderCell()->SetTitle(title);
    column->SetWidth(90);
    table->AddTableColumn(column.Get());
  }
  scroll->SetDocumentView(table.Get());
  const AKAccessibleNode node{table.Get()};
  const AKRect tableFrame = Info(table.Get()).frame;
  double left = -1;
  for (int column = 0; column < 3; ++column) {
    AKAccessibleInfo header;
    ASSERT_TRUE(AKDescribeAccessible(AKAccessibleColumnHeader(node, column), &header)) << column;
    EXPECT_EQ(header.role, Role::kTableColumnHeader);
    EXPECT_EQ(header.name, AKAccessibleColumnName(node, column));
    // Side by side above the rows.
    EXPECT_GT(header.frame.MinX(), left);
    EXPECT_LE(header.frame.MaxY(), tableFrame.MinY() + 0.5);
    EXPECT_GT(header.frame.Height(), 0);
    left = header.frame.MinX();
  }
  EXPECT_EQ(Info(table.Get(), AKAccessibleColumnHeader(node, 2).part).name, "Status");
  AKAccessibleInfo none;
  EXPECT_FALSE(AKDescribeAccessible(AKAccessibleColumnHeader(node, 3), &none));

  EXPECT_EQ(AKDescribeAccessibleWindow(window.Get()).role, Role::kFrame);
  window->SetLevel(AKWindowLevelForKey(kAKModalPanelWindowLevelKey));
  EXPECT_EQ(AKDescribeAccessibleWindow(window.Get()).role, Role::kDialog);
  window->SetLevel(AKWindowLevelForKey(kAKNormalWindowLevelKey));
  EXPECT_EQ(AKDescribeAccessibleWindow(window.Get()).role, Role::kFrame);
  window->SetAlertText("The file could not be read.", "It is damaged.");
  const AKAccessibleInfo alert = AKDescribeAccessibleWindow(window.Get());
  EXPECT_EQ(alert.role, Role::kAlert);
  EXPECT_EQ(alert.name, "The file could not be read.");
  EXPECT_EQ(alert.description, "It is damaged.");
}

// Every menu of a window's menu bar holds its items as the menu shows them: hidden ones left out,
// disabled ones not enabled, a submenu holding its own; an item clicked acts as when chosen.
TEST_F(Accessibility, MenuBarMenusHoldTheirItemsWithTheirStates) {
  auto top = AKMake<AKMenu>("Main");
  int ran = 0;
  auto item = [&](AKMenu* menu, const char* title, bool enabled = true, bool hidden = false) {
    auto made = AKMake<AKMenuItem>(title);
    made->SetEnabled(enabled);
    made->SetHidden(hidden);
    made->SetAction([&](AKMenuItem*) { ++ran; });
    menu->AddItem(made.Get());
    return made;
  };
  auto submenu = [&](AKMenu* menu, const char* title) {
    auto holder = item(menu, title);
    auto sub = AKMake<AKMenu>(title);
    holder->SetSubmenu(sub.Get());
    return sub;
  };
  AKRef<AKMenu> tools = submenu(top.Get(), "Tools"), file = submenu(top.Get(), "File");
  item(tools.Get(), "Compress...", false);
  item(tools.Get(), "Hidden tool", true, true);
  item(tools.Get(), "Convert to Vector...");
  item(file.Get(), "Add file(s)...");
  file->AddItem(AKMenuItem::Separator().Get());
  AKRef<AKMenu> recent = submenu(file.Get(), "Recent Files");
  item(recent.Get(), "/home/a.png");
  auto bar = Add<AKMenuBarView>(window->GetContentView(), AKRect(0, 0, 400, 24));
  bar->SetMenu(top.Get());

  auto described = [&](const AKAccessibleNode& node) {
    const AKAccessibleInfo info = Info(node.view, node.part);
    return std::string(AKAccessibleRoleName(info.role)) + " " + info.name +
           ((info.states & kAKAccessibleEnabled) ? "" : " (disabled)");
  };
  auto kids = [&](const AKAccessibleNode& node) {
    std::vector<std::string> out;
    for (const AKAccessibleNode& kid : AKAccessibleChildren(node)) out.push_back(described(kid));
    return out;
  };
  const std::vector<AKAccessibleNode> menus = AKAccessibleChildren({bar.Get()});
  ASSERT_EQ(menus.size(), 2u);
  const struct {
    AKAccessibleNode node;
    std::vector<std::string> items;
  } cases[] = {
      {menus[0], {"menu item Compress... (disabled)", "menu item Convert to Vector..."}},
      {menus[1], {"menu item Add file(s)...", "separator  (disabled)", "menu Recent Files"}},
      {AKAccessibleChildren(menus[1])[2], {"menu item /home/a.png"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kids(c.node), c.items) << described(c.node);

  // The first menu of the bar opens when clicked, as every other does; a disabled item does
  // nothing, an enabled one runs its action.
  EXPECT_EQ(AKAccessibleActions(menus[0]), std::vector<std::string>{"click"});
  const std::vector<AKAccessibleNode> toolItems = AKAccessibleChildren(menus[0]);
  EXPECT_FALSE(AKPerformAccessibleAction(toolItems[0], "click"));
  EXPECT_TRUE(AKPerformAccessibleAction(toolItems[1], "click"));
  EXPECT_TRUE(AKPerformAccessibleAction(AKAccessibleChildren(AKAccessibleChildren(menus[1])[2])[0], "click"));
  EXPECT_EQ(ran, 2);
  // An item removed from its menu is gone from the tree.
  tools->RemoveItemAtIndex(2);
  EXPECT_FALSE(AKAccessibleNodeIsLive(toolItems[1], window.Get()));
  EXPECT_EQ(kids(menus[0]), std::vector<std::string>{"menu item Compress... (disabled)"});
}

// A menu bar's titles and items tell the keys that reach them: the mnemonic (with Alt on the bar),
// the mnemonics from the bar down (none once a menu on the way has no mnemonic) and the shortcut,
// in the desktop's names of keys.
TEST_F(Accessibility, MenuElementsTellTheKeysThatReachThem) {
  auto top = AKMake<AKMenu>("Main");
  auto item = [&](AKMenu* menu, const char* title, int mnemonic, const char* key = "", uint64_t mask = 0) {
    auto made = AKMake<AKMenuItem>(title);
    made->SetMnemonicIndex(mnemonic);
    made->SetKeyEquivalent(key);
    made->SetKeyEquivalentModifierMask(mask);
    menu->AddItem(made.Get());
    return made;
  };
  auto submenu = [&](AKMenu* menu, const char* title, int mnemonic) {
    auto sub = AKMake<AKMenu>(title);
    item(menu, title, mnemonic)->SetSubmenu(sub.Get());
    return sub;
  };
  AKRef<AKMenu> file = submenu(top.Get(), "File", 1), plain = submenu(top.Get(), "Plain", -1);
  item(file.Get(), "Add file(s)...", 0, "a", kAKEventModifierOption);
  item(file.Get(), "Convert", 3, "\xEF\x9C\x86");  // F3
  item(file.Get(), "Save As", 5, "S", kAKEventModifierCommand);
  item(file.Get(), "Next page", -1, "\xEF\x9C\xAD", kAKEventModifierCommand);  // Page Down
  file->AddItem(AKMenuItem::Separator().Get());
  AKRef<AKMenu> recent = submenu(file.Get(), "Recent Files", 0);
  item(recent.Get(), "/home/a.png", 6);
  item(plain.Get(), "Quit", 0, "q", kAKEventModifierCommand);
  auto bar = Add<AKMenuBarView>(window->GetContentView(), AKRect(0, 0, 400, 24));
  bar->SetMenu(top.Get());

  const std::vector<AKAccessibleNode> menus = AKAccessibleChildren({bar.Get()});
  ASSERT_EQ(menus.size(), 2u);
  const std::vector<AKAccessibleNode> fileItems = AKAccessibleChildren(menus[0]);
  ASSERT_EQ(fileItems.size(), 6u);
  const struct {
    AKAccessibleNode node;
    char mnemonic;
    bool onBar;
    const char* path;
    const char* shortcut;
    uint64_t modifiers;
  } cases[] = {
      {menus[0], 'i', true, "i", "", 0},
      {menus[1], 0, true, "", "", 0},
      {fileItems[0], 'a', false, "ia", "a", kAKEventModifierOption},
      {fileItems[1], 'v', false, "iv", "F3", 0},
      {fileItems[2], 'a', false, "ia", "s", kAKEventModifierCommand | kAKEventModifierShift},
      {fileItems[3], 0, false, "", "Page_Down", kAKEventModifierCommand},
      {fileItems[5], 'r', false, "ir", "", 0},
      {AKAccessibleChildren(fileItems[5])[0], 'a', false, "ira", "", 0},
      {AKAccessibleChildren(menus[1])[0], 'q', false, "", "q", kAKEventModifierCommand},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Info(c.node.view, c.node.part).name);
    AKAccessibleKeys keys;
    ASSERT_TRUE(AKGetAccessibleKeys(c.node, &keys));
    EXPECT_EQ(keys.mnemonic, c.mnemonic);
    EXPECT_EQ(keys.onBar, c.onBar);
    EXPECT_EQ(keys.path, c.path);
    EXPECT_EQ(keys.shortcutKey, c.shortcut);
    EXPECT_EQ(keys.shortcutModifiers, c.modifiers);
  }
  // Separators and the bar itself have no keys.
  AKAccessibleKeys none;
  EXPECT_FALSE(AKGetAccessibleKeys(fileItems[4], &none));
  EXPECT_FALSE(AKGetAccessibleKeys({bar.Get()}, &none));
}

// A field without caption takes the name of the label, check box or radio button at its left,
// and the two point at each other; a check box above a field names nothing.
TEST_F(Accessibility, FieldsAndTheLabelsBesideThemPointAtEachOther) {
  AKView* content = window->GetContentView();
  auto dpiBox = Add<AKButton>(content, AKRect(10, 10, 90, 20));
  dpiBox->SetButtonType(kAKButtonTypeSwitch);
  dpiBox->SetTitle("Change DPI:");
  auto dpi = Add<AKTextField>(content, AKRect(104, 10, 60, 22));
  auto stepper = Add<AKStepper>(content, AKRect(166, 10, 14, 22));
  auto label = Label("Width:", AKRect(10, 50, 60, 18));
  auto width = Add<AKTextField>(content, AKRect(74, 50, 60, 22));
  auto keep = Add<AKButton>(content, AKRect(10, 90, 150, 20));
  keep->SetButtonType(kAKButtonTypeSwitch);
  keep->SetTitle("Keep Aspect Ratio");
  auto below = Add<AKTextField>(content, AKRect(10, 114, 150, 22));
  auto imageChoice = Add<AKButton>(content, AKRect(10, 150, 150, 20));
  imageChoice->SetButtonType(kAKButtonTypeRadio);
  imageChoice->SetTitle("Background Image File");
  auto path = Add<AKTextField>(content, AKRect(164, 150, 200, 22));
  const struct {
    AKView* field;
    AKView* label;  // null: named by none
    const char* name;
  } cases[] = {
      {dpi.Get(), dpiBox.Get(), "Change DPI"},
      {stepper.Get(), dpiBox.Get(), "Change DPI"},
      {width.Get(), label.Get(), "Width"},
      {below.Get(), nullptr, ""},
      {path.Get(), imageChoice.Get(), "Background Image File"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Info(c.field).name, c.name) << c.name;
    EXPECT_EQ(AKAccessibleLabelOf({c.field}).view, c.label) << c.name;
  }
  auto targets = [](AKView* v) {
    std::vector<AKView*> out;
    for (const AKAccessibleNode& n : AKAccessibleLabelTargets({v})) out.push_back(n.view);
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<AKView*> dpiPair = {dpi.Get(), stepper.Get()};
  std::sort(dpiPair.begin(), dpiPair.end());
  EXPECT_EQ(targets(dpiBox.Get()), dpiPair);
  EXPECT_EQ(targets(label.Get()), std::vector<AKView*>{width.Get()});
  EXPECT_TRUE(targets(keep.Get()).empty());
}

// A rows source of plain labels, for a table taller than its scroll view.
class LabelRows : public AKOutlineViewDataSource {
 public:
  explicit LabelRows(int count) {
    for (int i = 0; i < count; ++i) items.push_back(AKMake<AKObject>());
  }
  int NumberOfChildrenOfItem(AKOutlineView*, AKObject* item) override { return item ? 0 : int(items.size()); }
  AKObject* ChildOfItem(AKOutlineView*, int index, AKObject*) override { return items[size_t(index)].Get(); }
  bool IsItemExpandable(AKOutlineView*, AKObject*) override { return false; }
  AKRef<AKView> ViewForItem(AKOutlineView*, AKTableColumn*, AKObject*) override {
    return AKRef<AKView>(AKMake<AKTextField>(AKRect(0, 0, 90, 17)).Get());
  }
  std::vector<AKRef<AKObject>> items;
};

// Only what a user could see is on screen: a hidden control, one inside a hidden panel, one kept
// off the window's edge for its key alone (a dialog's Escape button) or outside the panel that
// clips it is not, one partly in sight is; a table's cells show while scrolled into its view.
TEST_F(Accessibility, OnlyControlsInSightAreShowing) {
  AKView* content = window->GetContentView();
  auto panel = Add<AKView>(content, AKRect(200, 200, 60, 60));
  auto hiddenPanel = Add<AKView>(content, AKRect(10, 200, 60, 60));
  hiddenPanel->SetHidden(true);
  auto button = [&](AKView* parent, const AKRect& frame, bool hidden = false) {
    auto b = Add<AKButton>(parent, frame);
    b->SetTitle("Cancel");
    b->SetHidden(hidden);
    return AKRef<AKView>(b.Get());
  };
  const struct {
    AKRef<AKView> view;
    bool showing;
    const char* what;
  } cases[] = {
      {button(content, AKRect(10, 10, 80, 21)), true, "inside the window"},
      {button(content, AKRect(360, 290, 80, 21)), true, "partly inside"},
      {button(content, AKRect(-100, -100, 100, 21)), false, "off the top left edge"},
      {button(content, AKRect(10, 400, 100, 21)), false, "below the window"},
      {button(content, AKRect(10, 40, 80, 21), true), false, "hidden"},
      {button(hiddenPanel.Get(), AKRect(0, 0, 40, 21)), false, "in a hidden panel"},
      {button(panel.Get(), AKRect(0, 0, 40, 21)), true, "in a panel"},
      {button(panel.Get(), AKRect(70, 0, 40, 21)), false, "outside the panel that clips it"},
  };
  for (const auto& c : cases) EXPECT_EQ((Info(c.view.Get()).states & kAKAccessibleShowing) != 0, c.showing) << c.what;

  auto scroll = Add<AKScrollView>(content, AKRect(10, 60, 150, 100));
  auto table = AKMake<AKOutlineView>(AKRect(0, 0, 150, 100));
  auto column = AKMake<AKTableColumn>("Image");
  column->SetWidth(90);
  table->AddTableColumn(column.Get());
  LabelRows rows(60);
  table->SetDataSource(&rows);
  scroll->SetDocumentView(table.Get());
  table->ReloadData();
  ASSERT_EQ(table->GetNumberOfRows(), 60);
  EXPECT_TRUE(Info(table.Get(), 0).states & kAKAccessibleShowing);
  EXPECT_FALSE(Info(table.Get(), 59).states & kAKAccessibleShowing);
  table->SetDataSource(nullptr);
}

}  // namespace
