#include "app/main_window/QVPrintEmailCommands.h"

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVMontage.h"
#include "app/settings/QVPrintDlg.h"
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

void EmailSelection(MainDialog& w) {
  if (!IsFeatureOn(Features::kEmailSettings) && !IsFeatureOn(Features::kOfferEmail)) return;
  QVConversionRun& run = w.Conversion();
  if (w.Files().SelectedCount() == 0 && run.EmailAttachments().empty()) {
    w.ToolBar().ShowBubbleTip(kCmdEmail, "Please select file(s) to use the email feature", "Email");
    return;
  }
  if (run.EmailAttachments().empty()) run.SetEmailAttachments(w.Files().SelectedPaths());
  if (IsFeatureOn(Features::kNewEmailDialog)) RunSendEmailDialog(&w, run.EmailAttachments());
  else RunEmailArchiveDialog(&w, run.EmailAttachments());
  run.SetEmailAttachments({});
}

void PrintSelectedImage(MainDialog& w) {
  if (w.Files().Rows().size() == 1) w.Files().SetSelected(0, true);
  if (w.Files().SelectedCount() != 1) {
    LMessageBox box(w.LWindow::view, "Select a single image to print", "Print");
    box.DoModal();
    return;
  }
  LImageBuffer image;
  {
    LProgressDialog loading("Loading Image");
    const bool shown = loading.Show(w.LWindow::view);
    LModalWaitHandler quiet(&w);
    LProgressHandler& progress = shown ? static_cast<LProgressHandler&>(loading) : quiet;
    w.Files().LoadImage(progress, w.Files().SelectedPaths().front(), image);
    loading.Close();
  }
  if (image.IsValid()) RunPrintDialog(w.LWindow::view, &image, 1, false);
}

void PrintManyPerPage(MainDialog& w) {
  if (w.Files().Rows().size() > 1 && w.Files().SelectedCount() == 0) w.Files().SelectAll(true);
  else if (w.Files().SelectedCount() == 1) return;
  const std::vector<std::string> paths = w.Files().SelectedPaths();
  std::vector<LImageBuffer> pages;
  int r = 2;
  {
    LProgressDialog loading("Loading Images");
    const bool shown = loading.Show(w.LWindow::view);
    LModalWaitHandler quiet(&w);
    r = BuildMontagePages(shown ? static_cast<LProgressHandler&>(loading) : quiet, paths, pages, 10,
                          [&w](LProgressHandler& p, const std::string& path, LImageBuffer& out) {
                            return w.Files().LoadImage(p, path, out) ? 0 : (p.IsCancelled() ? 1 : 2);
                          });
    loading.Close();
  }
  if (r == 0 && !pages.empty()) RunPrintDialog(w.LWindow::view, pages.data(), int(pages.size()), true);
}


bool CanPrintOne(const QVControlStateInput& in) { return in.rows == 1 || in.selected == 1; }
bool CanPrintMany(const QVControlStateInput& in) { return in.selected > 1 || (in.selected == 0 && in.rows > 1); }

const QVMainCommand kPrintEmailCommands[] = {
    {kCmdPrint, kCmdPrint, [](MainDialog& w, int) { PrintSelectedImage(w); }, CanPrintOne, kPlaceMenu, nullptr},
    {kCmdPrintDropDown, kCmdPrintDropDown, [](MainDialog& w, int) { PrintSelectedImage(w); }, nullptr, 0, nullptr},
    {kCmdPrintMany, kCmdPrintMany, [](MainDialog& w, int) { PrintManyPerPage(w); }, CanPrintMany, kPlaceMenu,
     nullptr},
    {kCmdPrintMenu, kCmdPrintMenu, [](MainDialog& w, int command) {
       w.ToolBar().ShowMenu(w, command, int(w.Files().Rows().size()), int(w.Files().SelectedCount()));
     }, nullptr, 0,
     nullptr},
    {kCmdEmail, kCmdEmail, [](MainDialog& w, int) { EmailSelection(w); }, nullptr, 0, nullptr},
};

}  // namespace

const QVCommandFamily& QVPrintEmailCommands::Family() {
  static const QVCommandFamily family{"print and e-mail", kPrintEmailCommands};
  return family;
}
