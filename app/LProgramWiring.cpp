#include "app/LProgramWiring.h"

#include "app/settings/QVWatermarkFileFilter.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/settings/QVFormatFilters.h"
#include "vector/writers/QVSvgTracingEncoder.h"
#include "app/shell/LAboutBox.h"
#include "app/shell/LInstallationId.h"
#include "app/shell/LServiceWiring.h"
#include "app/shell/LStartupOptions.h"
#include "app/shell/QVInterfaceIcons.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/DrawingDocuments.h"
#include "pdf/document/LPDFComponentNotices.h"
#include "pdf/pages/LPdfImagePages.h"
#include "services/help/HelpLinks.h"
#include "vector/svg/SvgCodec.h"

bool WireProgramComponents() {
  // Every codec and route is wired before anything can load or save an image.
  if (!RegisterBuiltinCodecs()) return false;
  // SVG is read through the drawing model, a library above the codecs: wired here.
  RegisterSvgCodec();
  // Vectorize runs trace what they save as SVG, as the SVG Output Options window chose.
  RegisterSvgTracingEncoder();
  // PDF and AI pages are read and written by the PDF library, above the codecs: wired here.
  RegisterPdfImagePages();
  // The licence notices of the libraries behind PDF fax decoding and ICC colour, for the About box.
  RegisterPdfComponentNotices();
  RegisterShellComponentNotices();
  // The effects reach drawings (vector pages, SVG previews) through routes wired here.
  RegisterConversionDrawingRoutes();
  // Notifications, the start-up version check, the survey and the thanks pages.
  WireMainWindowServices();
  // Encrypted PDF files ask for their passwords in the main window's dialogs.
  RegisterConversionDialogs();
  // The watermark chooser offers the formats the main window allows.
  static QVWatermarkImageFilter watermarkFormats;
  SetWatermarkChooserFormats(&watermarkFormats, BuildWatermarkImageFileTypes);
  // The toolbar's and the list's pictures come from the desktop's icon theme.
  RegisterInterfaceIcons();
  // Help buttons open the help pages with the installation's query.
  HelpQuerySources help;
  help.version = kProgramVersionText;
  help.installationId = GetInstallationId;
  SetHelpQuerySources(help);
  RegisterHelpTopics();
  return true;
}
