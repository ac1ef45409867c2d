#include "app/main_window/QVPrintEmailCommands.h"

#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVConversionRun.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/main_window/QVMontage.h"
#include "app/settings/QVPrintDlg.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/MainWindowCommands.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/QVFeatures.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "image/model/LImageBuffer.h"
#include "services/email/QVEmailDialog.h"
#include "services/email/QVSendEmailDialog.h"

namespace {

void EmailSelection(QVMainParts& parts) {
  if (!IsFeatureOn(Features::kEmailSettings) && !IsFeatureOn(Features::kOfferEmail)) return;
  QVConversionRun& run = parts.run;
  if (parts.files.SelectedCount() == 0 && run.EmailAttachments().empty()) {
    parts.toolBar.ShowBubbleTip(kCmdEmail, "Please select file(s) to use the email feature",
                                "Email");
    return;
  }
  if (run.EmailAttachments().empty()) run.SetEmailAttachments(parts.files.SelectedPaths());
  if (IsFeatureOn(Features::kNewEmailDialog))
    RunSendEmailDialog(&parts.window.Window(), run.EmailAttachments());
  else
    RunEmailArchiveDialog(&parts.window.Window(), run.EmailAttachments());
  run.SetEmailAttachments({});
}

void PrintSelectedImage(QVMainParts& parts) {
  if (parts.files.Rows().size() == 1) parts.files.SetSelected(0, true);
  if (parts.files.SelectedCount() != 1) {
    LMessageBox box(parts.window.View(), "Select a single image to print", "Print");
    box.DoModal();
    return;
  }
  LImageBuffer image;
  {
    LProgressDialog loading("Loading Image");
    const bool shown = loading.Show(parts.window.View());
    LModalWaitHandler quiet(&parts.window.Window());
    LProgressHandler& progress = shown ? static_cast<LProgressHandler&>(loading) : quiet;
    parts.files.LoadImage(progress, parts.files.SelectedPaths().front(), image);
    loading.Close();
  }
  if (image.IsValid()) RunPrintDialog(parts.window.View(), &image, 1, false);
}

void PrintManyPerPage(QVMainParts& parts) {
  if (parts.files.Rows().size() > 1 && parts.files.SelectedCount() == 0)
    parts.files.SelectAll(true);
  else if (parts.files.SelectedCount() == 1)
    return;
  const std::vector<std::string> paths = parts.files.SelectedPaths();
  std::vector<LImageBuffer> pages;
  int r = 2;
  {
    LProgressDialog loading("Loading Images");
    const bool shown = loading.Show(parts.window.View());
    LModalWaitHandler quiet(&parts.window.Window());
    r = BuildMontagePages(
        shown ? static_cast<LProgressHandler&>(loading) : quiet, paths, pages, 10,
        [&parts](LProgressHandler& p, const std::string& path, LImageBuffer& out) {
          return parts.files.LoadImage(p, path, out) ? 0 : (p.IsCancelled() ? 1 : 2);
        });
    loading.Close();
  }
  if (r == 0 && !pages.empty())
    RunPrintDialog(parts.window.View(), pages.data(), int(pages.size()), true);
}

bool CanPrintOne(const QVControlStateInput& in) { return in.rows == 1 || in.selected == 1; }
bool CanPrintMany(const QVControlStateInput& in) { return in.selected > 1 || (in.selected == 0 && in.rows > 1); }

const QVMainCommand kPrintEmailCommands[] = {
    {kCmdPrint, kCmdPrint, [](QVMainParts& parts, int) { PrintSelectedImage(parts); }, CanPrintOne,
     kPlaceMenu, nullptr},
    {kCmdPrintDropDown, kCmdPrintDropDown,
     [](QVMainParts& parts, int) { PrintSelectedImage(parts); }, nullptr, 0, nullptr},
    {kCmdPrintMany, kCmdPrintMany, [](QVMainParts& parts, int) { PrintManyPerPage(parts); },
     CanPrintMany, kPlaceMenu, nullptr},
    {kCmdPrintMenu, kCmdPrintMenu,
     [](QVMainParts& parts, int command) {
       parts.toolBar.ShowMenu(parts.window.Window(), command, int(parts.files.Rows().size()),
                              int(parts.files.SelectedCount()));
     },
     nullptr, 0, nullptr},
    {kCmdEmail, kCmdEmail, [](QVMainParts& parts, int) { EmailSelection(parts); }, nullptr, 0,
     nullptr},
};

}  // namespace

const QVCommandFamily& QVPrintEmailCommands::Family() {
  static const QVCommandFamily family{"print and e-mail", kPrintEmailCommands};
  return family;
}
