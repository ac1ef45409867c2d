#include <string>

#include "app/shell/LMainWindow.h"
#include "gui/framework/LMenu.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKMenu.h"

namespace {

LKey Key(uint32_t code) {
  LKey key;
  key.code = code;
  return key;
}

constexpr uint32_t kCommandComma = 0x1002C, kCommandH = 0x10048, kCommandOptionH = 0x90048,
                   kCommandQ = 0x10051, kCommandM = 0x1004D, kCommandOptionM = 0x9004D,
                   kCommandShiftSlash = 0x3002F;

}  // namespace

void LMainWindow::CreateApplicationMenu() {
  LMenu& bar = MainMenuHandle();
  bar.Create(this, "MainMenu");
  SetMainMenu(bar.menu.Get(), this);
  // The desktop draws no global menu bar: the window shows it along its top.
  LMenu app;
  app.Create(this, "Quorvanta");
  app.AddItem(FourCharCommand("abou"), "About Quorvanta");
  app.AddSeparator();
  app.AddItemWithShortcut(FourCharCommand("pref"), "Settings...", Key(kCommandComma));
  app.AddSeparator();
  app.AddItemWithShortcut(FourCharCommand("hide"), "Hide Quorvanta", Key(kCommandH));
  app.AddItemWithShortcut(FourCharCommand("hido"), "Hide Others", Key(kCommandOptionH));
  app.AddItem(FourCharCommand("shal"), "Show All");
  app.AddSeparator();
  app.AddItemWithShortcut(FourCharCommand("quit"), "Quit Quorvanta", Key(kCommandQ));
  bar.AddSubmenu(&app, "Quorvanta");
  if (!menuBar) {
    menuBar = AKMake<AKMenuBarView>(AKRect(0, 0, 100, 26));
    LWindow::view->AddSubview(menuBar.Get());
  }
  // The bar takes the look of the window it sits in.
  menuBar->SetAppearanceName(UsesDarkTheme() ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua");
  menuBar->SetMenu(bar.menu.Get());
}

void LMainWindow::CreateMenus(const MenuTemplateEntry* rows, int count,
                              const MenuAcceleratorEntry* keys, int keyCount) {
  BuildMainMenu(rows, count, keys, size_t(keyCount));
  RemoveMainMenuSubmenu("Window");
  RemoveMainMenuSubmenu("Help");
  CreateWindowAndHelpMenus();
  if (menuBar) menuBar->SetMenu(MainMenuHandle().menu.Get());
}

void LMainWindow::CreateWindowAndHelpMenus() {
  LMenu& bar = MainMenuHandle();
  LMenu windowMenu;
  windowMenu.Create(this, "Window");
  windowMenu.AddSeparator();
  windowMenu.AddItem(FourCharCommand("maxi"), "Maximize");
  windowMenu.AddItemWithShortcut(FourCharCommand("mini"), "Minimize", Key(kCommandM));
  windowMenu.AddItemWithShortcut(FourCharCommand("mina"), "Minimize All", Key(kCommandOptionM));
  windowMenu.AddSeparator();
  windowMenu.AddItem(FourCharCommand("bfrt"), "Bring All to Front");
  windowMenu.AddItem(FourCharCommand("frnt"), "Arrange in Front");
  bar.AddSubmenu(&windowMenu, "Window");

  LMenu help;
  help.Create(this, "Help");
  if (help.GetItemCount() == 0)
    help.AddItemWithShortcut(9020, "Quorvanta Image Converter Help", Key(kCommandShiftSlash));
  if (help.GetItemCount() > 0) help.AddSeparator();
  help.AddItem(9005, "Quorvanta Home Page");
  help.AddItem(9006, "Technical Support Page");
  help.AddItem(9007, "Send Improvement Suggestion or Feedback");
  help.AddItem(9008, "Send Bug Report");
  help.AddItem(9010, "Sign up to Newsletter");
  help.AddSeparator();
  help.AddItem(9030, "Like Ostrel Software on Facebook");
  help.AddItem(9031, "Follow Ostrel Software on Twitter");
  help.AddItem(9002, "Install Related Tools...");
  help.AddSeparator();
  help.AddItem(9009, "Ostrel Software Home Page");
  help.AddSeparator();
  help.AddItem(9405, "Check for New Version");
  // Companion programs and the update service are not part of this build.
  help.EnableItem(9002, false);
  help.EnableItem(9405, false);
  bar.AddSubmenu(&help, "Help");
}
