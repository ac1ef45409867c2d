#include <cstdio>

#include "app/dialogs/LAboutBox.h"
#include "app/main_window/MainDialog.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/shell/LApplicationRun.h"
#include "app/shell/LInstallationId.h"
#include "app/shell/LStartupOptions.h"
#include "app/tools/DocumentWriters.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/DrawingDocuments.h"
#include "gui/framework/LWindow.h"
#include "pdf/document/LPDFComponentNotices.h"
#include "pdf/pages/LPdfImagePages.h"
#include "services/crash/CrashReports.h"
#include "services/help/HelpLinks.h"
#include "vector/svg/SvgCodec.h"

namespace {

bool RegisterComponents() {
  // A crash from here on leaves a report of the program's own in its caches folder.
  InstallCrashSignalHandler(kProgramVersionText);
  // Every codec and route is wired before anything can load or save an image.
  if (!RegisterBuiltinCodecs()) {
    std::fprintf(stderr, "quorvanta: the image codecs could not be set up\n");
    return false;
  }
  // SVG is read through the drawing model, a library above the codecs: wired here.
  RegisterSvgCodec();
  // PDF and AI pages are measured by the PDF reader, a library above the codecs: wired here.
  RegisterPdfImagePages();
  // The licence notices of the libraries behind PDF fax decoding and ICC colour, for the About box.
  RegisterPdfComponentNotices();
  RegisterShellComponentNotices();
  // The effects reach drawings (vector pages, SVG previews) through routes wired here.
  RegisterConversionDrawingRoutes();
  // DOCX output of the batch and combine jobs is written by the document writers above them.
  RegisterDocumentWriters();
  // Encrypted PDF files ask for their passwords in the main window's dialogs.
  RegisterConversionDialogs();
  // Help buttons open the help pages with the installation's query.
  HelpQuerySources help;
  help.version = kProgramVersionText;
  help.installationId = GetInstallationId;
  SetHelpQuerySources(help);
  SetOpenHelpTopicFunction(OpenHelpTopicInBrowser);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return RunApplication(argc, argv, CreateMainDialog, RegisterComponents);
}
