// The ASCII-art tool in a real main window, driven with xdotool as a user would: it opens on the
// first of the selected pictures with the paths of both, a width typed into its field remakes the
// art, Copy offers RTF and UTF-8 text to other programs (xclip), and Save As saves the art of both
// pictures as text and as RTF into the folder picked in the desktop's chooser, which unrtf reads
// back. With QV_ASCII_SHOTS set to a folder, each state is saved there.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVFileCommands.h"
#include "app/tools/ascii/QVASCIICharacterOptionsPanel.h"
#include "app/tools/ascii/QVASCIIImageDialog.h"
#include "base/settings/LSettings.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnNotificationPanel.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/FileChooserDriver.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Runs once, from inside the tool's modal loop, when the tool's window is on screen.
struct ToolScript {
  MainDialog* main;
  std::function<void(QVASCIIImageDialog&)> body;
  bool ran = false;
  guint source = 0;
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<ToolScript*>(data);
    QVASCIIImageDialog* tool = self->main->Parts().asciiArt.Running();
    if (!tool || !tool->host || !tool->host->nsWindow ||
        !AKGtkHost::GetNativeWindowId(tool->host->nsWindow.Get()))
      return G_SOURCE_CONTINUE;
    self->source = 0;
    self->ran = true;
    self->body(*tool);
    // A failed step must not leave the tool's modal loop running.
    if (self->main->Parts().asciiArt.Running()) tool->End(kCommandCancel);
    return G_SOURCE_REMOVE;
  }
};

class AsciiToolX11;

// Types keys into the popup menu once one is being tracked.
struct MenuKeys {
  MenuKeys(AsciiToolX11* test, std::vector<std::string> keys) : test(test), keys(std::move(keys)) {
    source = g_timeout_add(100, &MenuKeys::Tick, this);
  }
  ~MenuKeys();
  static gboolean Tick(gpointer data);
  AsciiToolX11* test;
  std::vector<std::string> keys;
  guint source = 0;
  pid_t typist = 0;
};

class AsciiToolX11 : public ::testing::Test {
 public:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    xdotool = qvtest::FindTool("xdotool");
    convert = qvtest::FindTool("convert");
    if (xdotool.empty() || convert.empty()) GTEST_SKIP() << "xdotool or ImageMagick is missing";
    ASSERT_TRUE(RegisterBuiltinCodecs());
  }
  int Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    return xdisplay::RunPumping(args).exitCode;
  }
  // xdotool started now and left running: keys for a menu that a later click opens.
  pid_t XdoLater(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
  }
  void Shot(const std::string& name) {
    const char* shots = getenv("QV_ASCII_SHOTS");
    const std::string importTool = qvtest::FindTool("import");
    if (!shots || importTool.empty()) return;
    xdisplay::Pump(400);
    const char* scale = getenv("GDK_SCALE");
    xdisplay::RunPumping({importTool, "-window", "root",
                          std::string(shots) + "/ascii-" + (scale ? scale : "1") + "-" + name + ".png"});
  }
  qvtest::FreshHome dir;
  std::string xdotool, convert;
};

gboolean MenuKeys::Tick(gpointer data) {
  auto* self = static_cast<MenuKeys*>(data);
  if (!AKMenu::GetTrackedMenu()) return G_SOURCE_CONTINUE;
  self->typist = self->test->XdoLater(self->keys);
  self->source = 0;
  return G_SOURCE_REMOVE;
}

MenuKeys::~MenuKeys() {
  if (source) g_source_remove(source);
  if (typist > 0) waitpid(typist, nullptr, 0);
}

TEST_F(AsciiToolX11, OpensOnTheSelectedPictureCopiesAndSavesTheArtOfBoth) {
  const std::string a = dir.file("a.png"), b = dir.file("b.png"), other = dir.file("other.png");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "160x120", "gradient:black-white", a}).exitCode, 0);
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "90x90", "radial-gradient:white-black", b}).exitCode, 0);
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "40x40", "xc:gray", other}).exitCode, 0);
  const std::string out = dir.file("saved");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);

  // The first-run welcome would cover the window and keep the keys.
  SetSettingString("Settings", "WelcomeDismissed", "1");
  MainDialog main;
  main.CreateMainWindow();
  ASSERT_TRUE(main.IsValid());
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return AKGtkHost::GetNativeWindowId(main.nsWindow.Get()) != 0; }, 15000));
  for (const std::string& path : {other, a, b}) QVFileCommands::AddFiles(main.Parts(), {path});
  for (size_t i = 0; i < main.Files().Rows().size(); ++i) main.Files().SetSelected(i, main.Files().Paths()[i] != other);
  ASSERT_EQ(main.Files().SelectedPaths(), (std::vector<std::string>{a, b}));

  std::string clipboardTargets, clipboardText, art;
  bool textSaved = false, rtfSaved = false;
  std::string notice;
  ToolScript script{&main, [&](QVASCIIImageDialog& tool) {
    EXPECT_EQ(tool.paths, (std::vector<std::string>{a, b}));
    EXPECT_EQ(tool.source.GetWidth(), 160) << "the first selected picture is the source";
    EXPECT_EQ(tool.host->nsWindow->GetTitle(), QVASCIIImageDialog::kTitle);
    const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(tool.host->nsWindow.Get()));
    ASSERT_EQ(Xdo({"windowfocus", "--sync", xid}), 0);
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return tool.host->nsWindow->IsKeyWindow(); }, 10000));
    // The canvas covers the window's client area in its pixels, which are the X server's.
    auto click = [&](const LSelfDrawnControl* c) {
      int x = int((c->bounds[0] + c->bounds[2]) / 2), y = int((c->bounds[1] + c->bounds[3]) / 2);
      c->parent->PointToCanvas(&x, &y);
      return Xdo({"mousemove", "--window", xid, std::to_string(x), std::to_string(y), "click", "1"});
    };
    ASSERT_EQ(Lines(tool.resultText).size(), QVASCIIImageGenerator::LineCount(160, 120, 150));
    Shot("1-open");

    // A width typed into its field remakes the art at that width.
    auto* width = dynamic_cast<LSelfDrawnIntSpinField*>(tool.panel->FindChild(kAsciiWidthInput));
    ASSERT_NE(width, nullptr);
    // The field holds its value from the start.
    EXPECT_EQ(width->edit->GetText(), "150");
    // A small screen leaves the options panel short and its field scrolled out of sight: the
    // focus goes there as Tab would take it.
    if (width->bounds[3] + tool.panel->scrollY <= tool.panel->Height()) {
      ASSERT_EQ(click(width->edit), 0);
    }
    if (!xdisplay::PumpUntil([&] { return width->edit->focused; }, 3000)) tool.SetFocus(width->edit->handle, true);
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return width->edit->focused; }, 10000));
    ASSERT_EQ(Xdo({"key", "--delay", "100", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "6", "0", "Tab"}), 0);
    ASSERT_TRUE(xdisplay::PumpUntil([&] { return tool.applied.width == 60; }, 60000)) << tool.applied.width;
    EXPECT_EQ(Lines(tool.resultText).front().size(), 60u);
    art = tool.resultText;
    Shot("2-width-60");

    // Copy: other programs are offered RTF and UTF-8 text.
    ASSERT_EQ(click(tool.FindChild(kAsciiCopyButton)), 0);
    xdisplay::Pump(300);
    const std::string xclip = qvtest::FindTool("xclip");
    if (!xclip.empty()) {
      clipboardTargets = xdisplay::RunPumping({xclip, "-o", "-selection", "clipboard", "-t", "TARGETS"}).output;
      clipboardText = xdisplay::RunPumping({xclip, "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).output;
    }
    Shot("3-copied");

    // Save As: the menu under the button (chosen with the keys), then the folder chooser.
    for (bool rtf : {false, true}) {
      // The keys go once the menu is up (menus track their events in a loop of their own).
      std::vector<std::string> keyArgs = {"key", "--delay", "200", "Down", "Return"};
      if (rtf) keyArgs.insert(keyArgs.begin() + 3, "Down");
      MenuKeys menuKeys{this, keyArgs};
      xdisplay::ChooserDriver chooser(
          "Locate image files", [&](GtkFileChooser* c) { gtk_file_chooser_select_filename(c, out.c_str()); }, out);
      ASSERT_EQ(click(tool.FindChild(kAsciiSaveAsButton)), 0);
      const std::string first = out + (rtf ? "/a.rtf" : "/a.txt");
      (rtf ? rtfSaved : textSaved) =
          xdisplay::PumpUntil([&] { return tool.firstSavedPath == first && access(first.c_str(), F_OK) == 0; }, 60000);
      EXPECT_TRUE(rtf ? rtfSaved : textSaved) << (rtf ? "RTF" : "text") << ": " << tool.firstSavedPath << " "
                                             << chooser.filled() << chooser.accepted();
      auto* bar = dynamic_cast<LSelfDrawnNotificationPanel*>(tool.FindChild(kAsciiNotificationBar));
      if (bar && bar->label) notice = bar->label->text;
      Shot(rtf ? "5-saved-rtf" : "4-saved-text");
    }
    ASSERT_EQ(click(tool.FindChild(kCommandCancel)), 0);
  }};
  script.source = g_timeout_add(100, &ToolScript::Tick, &script);
  main.OnCommand(kCmdAsciiArt, 0);
  if (script.source) g_source_remove(script.source);
  ASSERT_TRUE(script.ran) << "the tool never came up";
  EXPECT_EQ(main.Parts().asciiArt.Running(), nullptr);

  if (!clipboardTargets.empty()) {
    EXPECT_NE(clipboardTargets.find("text/rtf"), std::string::npos) << clipboardTargets;
    EXPECT_NE(clipboardTargets.find("UTF8_STRING"), std::string::npos) << clipboardTargets;
    EXPECT_EQ(clipboardText, art);
  }
  // Both pictures saved in both forms; the text is the art on screen, the RTF reads back as it.
  EXPECT_TRUE(textSaved);
  EXPECT_TRUE(rtfSaved);
  EXPECT_EQ(notice, "Save Successful");
  EXPECT_EQ(qvtest::ReadFile(out + "/a.txt"), art);
  const std::string bText = qvtest::ReadFile(out + "/b.txt");
  ASSERT_FALSE(bText.empty());
  EXPECT_EQ(Lines(bText).front().size(), 60u);
  EXPECT_EQ(Lines(bText).size(), QVASCIIImageGenerator::LineCount(90, 90, 60));
  ASSERT_FALSE(qvtest::ReadFile(out + "/b.rtf").empty());
  EXPECT_FALSE(qvtest::ReadFile(out + "/other.txt").size()) << "an unselected picture is not saved";
  const std::string unrtf = qvtest::FindTool("unrtf");
  if (!unrtf.empty()) {
    const std::string plain = qvtest::RunTool({unrtf, "--text", out + "/a.rtf"}).output;
    const std::string firstLine = Lines(art)[10];
    EXPECT_NE(plain.find(firstLine.substr(0, 40)), std::string::npos) << plain.substr(0, 400);
  }
  main.Destroy();
  xdisplay::Pump(50);
}

}  // namespace
