/*
 * Builds the window's menu bar in two stages on the one LMenu that MainMenuHandle returns.
 * CreateApplicationMenu creates that bar, installs it as the main menu, adds the application
 * submenu and puts a bar view into the window. CreateMenus later fills in the rows and keys of a
 * template and finishes with new Window and Help menus. Each stage ends by handing the bar's menu
 * to the view.
 */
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

// The low byte is the ASCII code of the key, letters in upper case, and the higher bits are the
// modifiers: 0x90048 is 0x10000 for Command, 0x80000 for Option and 0x48 for 'H'.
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
  app.Create(this, "&Quorvanta");
  app.AddItem(FourCharCommand("abou"), "&About Quorvanta");
  app.AddSeparator();
  app.AddItemWithShortcut(FourCharCommand("pref"), "&Settings...", Key(kCommandComma));
  app.AddSeparator();
  app.AddItemWithShortcut(FourCharCommand("hide"), "&Hide Quorvanta", Key(kCommandH));
  app.AddItemWithShortcut(FourCharCommand("hido"), "Hide &Others", Key(kCommandOptionH));
  app.AddItem(FourCharCommand("shal"), "Sho&w All");
  app.AddSeparator();
  app.AddItemWithShortcut(FourCharCommand("quit"), "&Quit Quorvanta", Key(kCommandQ));
  bar.AddSubmenu(&app, "&Quorvanta");
  // The view is made once; a further call keeps it, so the window never gets a second bar from
  // here, and only its look and menu are set again.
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
  // A template may bring its own Window and Help menus. They are taken out by title, without the
  // ampersand, or the bar would show two of each after the next call.
  RemoveMainMenuSubmenu("Window");
  RemoveMainMenuSubmenu("Help");
  CreateWindowAndHelpMenus();
  // Without CreateApplicationMenu there is no view yet, and only the menu itself is built.
  if (menuBar) menuBar->SetMenu(MainMenuHandle().menu.Get());
}

// Adds both menus without looking for existing ones, so the caller has to remove those first.
void LMainWindow::CreateWindowAndHelpMenus() {
  LMenu& bar = MainMenuHandle();
  LMenu windowMenu;
  windowMenu.Create(this, "&Window");
  windowMenu.AddSeparator();
  windowMenu.AddItem(FourCharCommand("maxi"), "&Maximize");
  windowMenu.AddItemWithShortcut(FourCharCommand("mini"), "M&inimize", Key(kCommandM));
  windowMenu.AddItemWithShortcut(FourCharCommand("mina"), "Minimize &All", Key(kCommandOptionM));
  windowMenu.AddSeparator();
  windowMenu.AddItem(FourCharCommand("bfrt"), "&Bring All to Front");
  windowMenu.AddItem(FourCharCommand("frnt"), "Arrange in &Front");
  bar.AddSubmenu(&windowMenu, "&Window");

  LMenu help;
  help.Create(this, "&Help");
  // The contents entry goes in only if Create left the menu empty.
  if (help.GetItemCount() == 0)
    help.AddItemWithShortcut(kHelpContents, "&Quorvanta Image Converter Help",
                             Key(kCommandShiftSlash));
  if (help.GetItemCount() > 0) help.AddSeparator();
  help.AddItem(kHelpHomePage, "Quorvanta &Home Page");
  help.AddItem(kHelpSupportPage, "&Technical Support Page");
  help.AddItem(kHelpSuggestion, "Send Improvement &Suggestion or Feedback");
  help.AddItem(kHelpBugReport, "Send &Bug Report");
  help.AddItem(kHelpNewsletter, "Sign up to &Newsletter");
  help.AddSeparator();
  help.AddItem(kHelpFacebook, "&Like Ostrel Software on Facebook");
  help.AddItem(kHelpTwitter, "&Follow Ostrel Software on Twitter");
  help.AddItem(kHelpInstallRelatedTools, "&Install Related Tools...");
  help.AddSeparator();
  help.AddItem(kHelpMakerHomePage, "&Ostrel Software Home Page");
  help.AddSeparator();
  help.AddItem(kHelpCheckForNewVersion, "&Check for New Version");
  // Companion programs and the update service are not part of this build.
  help.EnableItem(kHelpInstallRelatedTools, false);
  // EnableItem names an entry by its command, so it has to follow the AddItem that creates the
  // entry.
  help.EnableItem(kHelpCheckForNewVersion, false);
  bar.AddSubmenu(&help, "&Help");
}
