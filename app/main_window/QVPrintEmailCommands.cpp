// The print and e-mail family of the main window's commands: one picture or many to a page, the
// Print button's menu, and the e-mail of the selection (or of the last run's outputs).
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "app/shell/MainWindowCommands.h"

namespace {

bool CanPrintOne(const QVControlStateInput& in) { return in.rows == 1 || in.selected == 1; }
bool CanPrintMany(const QVControlStateInput& in) { return in.selected > 1 || (in.selected == 0 && in.rows > 1); }

const QVMainCommand kPrintEmailCommands[] = {
    {kCmdPrint, kCmdPrint, [](MainDialog& w, int) { w.PrintSelectedImage(); }, CanPrintOne, kPlaceMenu, nullptr},
    {kCmdPrintDropDown, kCmdPrintDropDown, [](MainDialog& w, int) { w.PrintSelectedImage(); }, nullptr, 0, nullptr},
    {kCmdPrintMany, kCmdPrintMany, [](MainDialog& w, int) { w.PrintManyPerPage(); }, CanPrintMany, kPlaceMenu,
     nullptr},
    {kCmdPrintMenu, kCmdPrintMenu, [](MainDialog& w, int command) { w.ShowToolbarMenu(command); }, nullptr, 0,
     nullptr},
    {kCmdEmail, kCmdEmail, [](MainDialog& w, int) { w.EmailCommand(); }, nullptr, 0, nullptr},
};

}  // namespace

const QVCommandFamily& PrintEmailCommands() {
  static const QVCommandFamily family{"print and e-mail", kPrintEmailCommands};
  return family;
}
