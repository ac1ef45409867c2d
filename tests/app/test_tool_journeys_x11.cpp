// Journeys through the main window's tools as a user takes them, each judged by the file it
// writes, read back with an independent tool: Combine from the toolbar into a PDF (pdfinfo), and
// Compress SVG from the Tools menu (xmllint).
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/LProgramWiring.h"
#include "app/preview/PreviewPane.h"
#include "app/preview/QVImageViewer.h"
#include "app/settings/QVPrintLayout.h"
#include "app/shell/LInfoBar.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/network/LSocketConnection.h"
#include "conversion/job/FileStatus.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKButton.h"
#include "services/email/EmailSettings.h"
#include "services/email/QVEmailDialog.h"
#include "tests/app/MainWindowJourney.h"
#include "tests/app/PdfFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/FileChooserDriver.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/X11Windows.h"

namespace {

// Drives the desktop's print dialog from inside its modal loop as a user would set it: printer
// "Print to File", PDF, the given file; then prints. Cancelled after a long time-out, so a
// failure never hangs the test.
class PrintDialogDriver {
 public:
  explicit PrintDialogDriver(std::string file)
      : file_(std::move(file)), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(60)) {
    source_ = g_timeout_add(50, &PrintDialogDriver::Tick, this);
  }
  ~PrintDialogDriver() {
    if (source_) g_source_remove(source_);
  }
  bool printed() const { return printed_; }

 private:
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<PrintDialogDriver*>(data);
    if (self->Step()) return G_SOURCE_CONTINUE;
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }
  bool Step() {
    GtkPrintUnixDialog* dialog = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !dialog; w = w->next) {
      if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
        dialog = GTK_PRINT_UNIX_DIALOG(w->data);
    }
    g_list_free(windows);
    if (!dialog) return std::chrono::steady_clock::now() < deadline_;
    if (std::chrono::steady_clock::now() > deadline_) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      return false;
    }
    if (!filled_) {
      GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
      gtk_print_settings_set_printer(settings, "Print to File");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      gchar* uri = g_filename_to_uri(file_.c_str(), nullptr, nullptr);
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      g_free(uri);
      gtk_print_unix_dialog_set_settings(dialog, settings);
      g_object_unref(settings);
      filled_ = true;
      return true;
    }
    // The printers are listed as the backends find them: the file printer comes a little later.
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
    if (!printer || std::string(gtk_printer_get_name(printer)) != "Print to File") return true;
    printed_ = true;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return false;
  }

  std::string file_;
  std::chrono::steady_clock::time_point deadline_;
  guint source_ = 0;
  bool filled_ = false;
  bool printed_ = false;
};

// The shown button of the view tree with the title; null when none.
AKButton* ButtonTitled(AKView* view, const std::string& title) {
  if (!view || view->IsHiddenOrHasHiddenAncestor()) return nullptr;
  if (auto* button = dynamic_cast<AKButton*>(view); button && button->GetTitle() == title) return button;
  for (const AKRef<AKView>& child : view->GetSubviews()) {
    if (AKButton* found = ButtonTitled(child.Get(), title)) return found;
  }
  return nullptr;
}

class ToolJourneys : public MainWindowJourneys {
 protected:
  // The tools reach the writers (PDF pages, DOCX), the e-mail services and the dialogs the
  // program wires at its start.
  void SetUp() override {
    MainWindowJourneys::SetUp();
    static const bool wired = WireProgramComponents();
    ASSERT_TRUE(wired);
  }
  std::string Run(const std::vector<std::string>& args) { return qvtest::RunTool(args).output; }
  // Toolbar Combine of the listed files, saved as the document given, whose bar then shows.
  void CombineFromTheToolbar(const std::string& combined) {
    std::unique_ptr<xdisplay::ChooserDriver> chooser;
    Journey journey(xdotool);
    journey.Then(
        "Combine is clicked", [] { return !ShownWindow("Combine"); },
        [&] {
          const AKRect button = ToolBarButton(kCmdCombine);
          journey.Click(ToolBarView(), &button);
        });
    journey.Then(
        "the Combine window lists the files", [&] { return ShownWindow("Combine") != nullptr; },
        [&] {
          chooser = std::make_unique<xdisplay::ChooserDriver>(
              "Combine Images As",
              [&](GtkFileChooser* dialog) {
                gtk_file_chooser_set_current_folder(dialog, out.c_str());
                gtk_file_chooser_set_current_name(dialog, GetPathFileName(combined).c_str());
              },
              combined);
          journey.Keys(ShownWindow("Combine"), {"Return"}, "2");
        });
    journey.Then("the document is written", [&] {
      return !ShownWindow("Combine") && window->infoBar.shown &&
             access(combined.c_str(), F_OK) == 0;
    });
    ASSERT_TRUE(journey.Run()) << journey.stuck;
  }
};

// Toolbar Combine, once an output kind, with PDF as the output format: the Combine window lists
// the three pictures, "Combine..." asks where to save, and the document written there has one
// page a picture, in the list's order (the last added first).
TEST_F(ToolJourneys, CombineFromTheToolbarWritesOnePageAPicture) {
  const std::string pdfinfo = qvtest::FindTool("pdfinfo"), unzip = qvtest::FindTool("unzip");
  if (pdfinfo.empty() || unzip.empty()) GTEST_SKIP() << "pdfinfo or unzip is missing";
  const std::string a = Picture("a.jpg", "64x48"), b = Picture("b.jpg", "48x64"), c = Picture("c.jpg", "64x64");
  SetSettingString("Options", "Output format", "PDF");
  SetSettingString("ImageEncode", "PDFPaperSize", "80");  // each page as large as its picture
  Open();
  Add({a, b, c});
  const std::vector<std::string> outputs = {out + "/combined.pdf", out + "/combined.tif", out + "/combined.docx"};
  std::vector<std::unique_ptr<xdisplay::ChooserDriver>> choosers;
  Journey journey(xdotool);
  for (const std::string& combined : outputs) {
    journey.Then("Combine is clicked for " + combined, [] { return !ShownWindow("Combine"); }, [&] {
      const AKRect button = ToolBarButton(kCmdCombine);
      journey.Click(ToolBarView(), &button);
    });
    journey.Then("the Combine window lists the pictures", [&] { return ShownWindow("Combine") != nullptr; }, [&] {
      choosers.push_back(std::make_unique<xdisplay::ChooserDriver>(
          "Combine Images As",
          [&](GtkFileChooser* dialog) {
            gtk_file_chooser_set_current_folder(dialog, out.c_str());
            gtk_file_chooser_set_current_name(dialog, GetPathFileName(combined).c_str());
          },
          combined));
      journey.Keys(ShownWindow("Combine"), {"Return"}, "2");
    });
    // The save dialog offers every document a combine writes: a name with any of their
    // extensions is taken as it is, without asking.
    journey.Then(combined + " is written", [&] {
      return !ShownWindow("Combine") && window->infoBar.shown && access(combined.c_str(), F_OK) == 0;
    });
  }
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  for (const auto& chooser : choosers) EXPECT_TRUE(chooser->accepted());
  EXPECT_EQ(window->infoBar.message, "Conversion completed successfully.");

  const std::string info = Run({pdfinfo, "-f", "1", "-l", "3", outputs[0]});
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  // Pictures without a resolution are taken at 72 dpi: a pixel a point.
  for (const char* size : {"Page    1 size:  64 x 64 pts", "Page    2 size:  48 x 64 pts", "Page    3 size:  64 x 48 pts"})
    EXPECT_NE(info.find(size), std::string::npos) << size << "\n" << info;
  EXPECT_EQ(Run({identify, "-format", "%w %h,", outputs[1]}), "64 64,48 64,64 48,");
  const std::string docx = Run({unzip, "-l", outputs[2]});
  EXPECT_NE(docx.find("word/document.xml"), std::string::npos) << docx;
  EXPECT_NE(docx.find("word/media/image3.png"), std::string::npos) << docx;
  EXPECT_EQ(docx.find("word/media/image4"), std::string::npos) << docx;
}

// Combine with a file among the pictures whose header claims 50,000 x 50,000 pixels: the run
// goes on off the window's thread, the file is left out with the reason a batch gives it (on its
// row and in the bar), and the document holds the other pictures.
TEST_F(ToolJourneys, CombineLeavesOutAFileTooLargeAndWritesTheOthers) {
  const std::string pdfinfo = qvtest::FindTool("pdfinfo");
  if (pdfinfo.empty()) GTEST_SKIP() << "pdfinfo is missing";
  const std::string a = Picture("a.jpg", "64x48"), huge = in + "/huge.png";
  ASSERT_TRUE(qvtest::WriteHugePng(huge, 50000, 50000));
  SetSettingString("Options", "Output format", "PDF");
  Open();
  Add({a, huge});
  const std::string combined = out + "/combined.pdf";
  ASSERT_NO_FATAL_FAILURE(CombineFromTheToolbar(combined));
  EXPECT_EQ(window->infoBar.message,
            "The document was written without 1 of 2 files: huge.png (Image dimensions are too "
            "large).");
  EXPECT_EQ(window->Files().Rows()[size_t(RowOf(huge))].statusCode, kFileStatusImageTooLarge);
  EXPECT_EQ(window->Files().Rows()[size_t(RowOf(a))].statusCode, kFileStatusCombined);
  const std::string info = Run({pdfinfo, combined});
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
}

// The rows of the window's screen pixels in the rectangle (window pixels) that show text: ink
// darker or lighter than the rectangle's commonest colour, counted as the bands of rows it
// takes: one a line of text.
int TextLinesOnScreen(AKWindow* w, const LRectangle& r) {
  xwindows::Windows x;
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels =
      x.ScreenPixels(uint32_t(AKGtkHost::GetNativeWindowId(w)), &width, &height);
  if (pixels.empty() || r.left >= r.right || r.right > width || r.bottom > height) return 0;
  std::map<uint32_t, int> counts;
  for (int y = r.top; y < r.bottom; ++y)
    for (int px = r.left; px < r.right; ++px) ++counts[pixels[size_t(y) * width + px] & 0xFFFFFF];
  const uint32_t ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                          })->first;
  auto far = [&](uint32_t p) {
    int d = 0;
    for (int shift : {0, 8, 16})
      d += std::abs(int((p >> shift) & 0xFF) - int((ground >> shift) & 0xFF));
    return d > 200;
  };
  int bands = 0;
  bool inBand = false;
  for (int y = r.top; y < r.bottom; ++y) {
    int ink = 0;
    for (int px = r.left; px < r.right; ++px) ink += far(pixels[size_t(y) * width + px]);
    if (ink > 2 && !inBand) ++bands;
    inBand = ink > 2;
  }
  return bands;
}

// Combine leaving out several files of long names: the bar wraps its sentence onto the lines it
// needs, so that each file left out and its reason can be read in the window (the screen shows
// text on each of them), and assistive tools read the whole sentence.
TEST_F(ToolJourneys, CombineNamesEveryFileLeftOutOnAWrappedBar) {
  const std::string a = Picture("a.jpg", "64x48");
  std::vector<std::string> files = {a};
  for (const char* name : {"holiday-panorama-stitched-from-forty-frames-on-the-ridge.png",
                           "scanned-archive-page-of-the-town-records-volume-two.png",
                           "drone-survey-of-the-northern-field-after-the-harvest.png",
                           "microscope-tile-mosaic-of-the-whole-slide.png"}) {
    files.push_back(in + "/" + name);
    ASSERT_TRUE(qvtest::WriteHugePng(files.back(), 50000, 50000));
  }
  SetSettingString("Options", "Output format", "PDF");
  Open();
  Add(files);
  const std::string combined = out + "/combined.pdf";
  ASSERT_NO_FATAL_FAILURE(CombineFromTheToolbar(combined));
  const LInfoBar& bar = window->infoBar;
  for (size_t i = 1; i < files.size(); ++i)
    EXPECT_NE(bar.message.find(GetPathFileName(files[i]) + " (Image dimensions are too large)"),
              std::string::npos)
        << bar.message;
  AKAccessibleInfo described;
  ASSERT_TRUE(bar.DescribeAccessibleControl(&described));
  EXPECT_EQ(described.name, bar.message);
  // The message's lines on the screen: as many as the sentence needs at the bar's width, the
  // one-line bar's height grown by them.
  AKView* view = window->GetControlView(kInfoBarControlId);
  ASSERT_NE(view, nullptr);
  const double s = window->nsWindow->GetBackingScaleFactor();
  const AKRect frame = view->ConvertRectToView(view->GetBounds(), nullptr);
  const int left = int(frame.MinX() * s),
            top = int((window->nsWindow->GetClientHeight() - frame.MaxY()) * s);
  EXPECT_GT(bar.height, InfoBarHeight(window->charHeightPixels));
  int lines = 0;
  xdisplay::PumpUntil(
      [&] {
        // Left of the bar's buttons and close mark, as its last paint placed them.
        int textRight = bar.closeRect.left;
        for (const LInfoBarButton& b : bar.buttons)
          if (!b.text.empty()) textRight = std::min(textRight, b.rect.left);
        lines = TextLinesOnScreen(window->nsWindow.Get(),
                                  {left + 2, top + 2, left + textRight - 2, top + bar.height - 2});
        return lines >= 3;
      },
      20000);
  EXPECT_GE(lines, 3) << bar.message;
}

// File > Print on a listed picture: the program's Print window lays it out on its default
// paper, "Print" hands it to the desktop's print dialog, which prints to a PDF file: one page of
// that paper holding the picture's pixels at the width the window shows (in inches).
TEST_F(ToolJourneys, PrintFromTheFileMenuToAPdfFile) {
  const std::string pdfinfo = qvtest::FindTool("pdfinfo"), pdfimages = qvtest::FindTool("pdfimages");
  if (pdfinfo.empty() || pdfimages.empty()) GTEST_SKIP() << "pdfinfo or pdfimages is missing";
  const std::string photo = Picture("photo.png", "300x200");
  Open();
  Add({photo});
  const std::string printed = out + "/printed.pdf";
  std::unique_ptr<PrintDialogDriver> dialog;
  double shownWidth = 0;
  Journey journey(xdotool);
  ThenMenuItem(journey, "File", "Print");
  journey.Then("the Print window lays the picture out", [&] { return ShownWindow("Print") != nullptr; }, [&] {
    const std::string texts = WindowTexts(ShownWindow("Print"));
    const size_t field = texts.find("Width (in):\n");
    if (field != std::string::npos) shownWidth = std::atof(texts.c_str() + field + 12);
    dialog = std::make_unique<PrintDialogDriver>(printed);
    journey.Click(ButtonTitled(ShownWindow("Print")->GetContentView(), "Print"));
  });
  journey.Then("the PDF is printed", [&] { return !ShownWindow("Print") && access(printed.c_str(), F_OK) == 0; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_TRUE(dialog->printed());

  QVPaperSize paper{};
  ASSERT_TRUE(GetPrintPaperSize(LocalePaperChoice().category, LocalePaperChoice().size, &paper));
  const std::string info = Run({pdfinfo, printed});
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  double w = 0, h = 0;
  const size_t at = info.find("Page size:");
  ASSERT_TRUE(at != std::string::npos && std::sscanf(info.c_str() + at + 10, "%lf x %lf", &w, &h) == 2) << info;
  EXPECT_NEAR(w, paper.widthMm / 25.4 * 72, 1.0) << info;
  EXPECT_NEAR(h, paper.heightMm / 25.4 * 72, 1.0) << info;
  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
  const std::string list = Run({pdfimages, "-list", printed});
  int page = 0, width = 0, height = 0, ppi = 0;
  char type[32] = {};
  const size_t row = list.find("\n", list.find("----"));
  ASSERT_EQ(std::sscanf(list.c_str() + row, " %d %*d %31s %d %d %*s %*d %*d %*s %*s %*d %*d %d", &page, type, &width,
                        &height, &ppi), 5) << list;
  EXPECT_EQ(std::string(type) + " " + std::to_string(width) + "x" + std::to_string(height), "image 300x200") << list;
  ASSERT_GT(shownWidth, 0);
  EXPECT_NEAR(ppi, 300 / shownWidth, 2) << list << "shown width " << shownWidth;
}

// A photograph converted to PNG, then the bar's "Send by Email" with the mail going through an
// SMTP account on a loopback server over STARTTLS (the password kept by the session, never in
// the settings):
// the server logs the login and receives one message whose attachment is the converted file,
// byte for byte (sha256sum).
TEST_F(ToolJourneys, SendByEmailDeliversTheConvertedFileToAnSmtpServer) {
  if (!smtptest::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  const std::string sha256sum = qvtest::FindTool("sha256sum"), grep = qvtest::FindTool("grep");
  // Never the keyring of whoever runs the tests: the session keeps the password.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string mailFolder = dir.file("mail");
  mkdir(mailFolder.c_str(), 0700);
  // The password only crosses an encrypted connection: STARTTLS with a certificate made here.
  ASSERT_TRUE(smtptest::MakeCertificate(mailFolder));
  ASSERT_TRUE(SetTlsExtraTrustFile((mailFolder + "/cert.pem").c_str()));
  smtptest::Server server("starttls", mailFolder);
  ASSERT_GT(server.port, 0);
  const std::string host = "localhost:" + std::to_string(server.port);
  for (auto [key, value] : {std::pair{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "1"}, {"SendDirect", "0"},
                            {"SMTPUserName", "user"}, {"ReplyToEmail", "me@example.org"}, {"SetViewed", "1"},
                            {"DefaultsSet", "1"}})
    SetSettingString("Email", key, value);
  SetSettingString("Email", "MailSMTPHost", host.c_str());
  RememberSmtpPassword(host, "user", "secret");
  SetSettingString("Options", "Output format", "PNG");
  // E-mail on, offered after a conversion, through the "Send Archive as Email" window.
  UseFlags("DFWkUizjQUORVANTANewemaildlgoff");
  const std::string photo = Picture("photo.jpg", "96x64");
  Open();
  Add({photo});
  const std::string converted = out + "/photo.png";
  Journey journey(xdotool);
  journey.Then("Convert is pressed", [] { return true; }, [&] { journey.Keys(Main(), {"F3"}); });
  auto emailButton = [&]() -> const LInfoBarButton* {
    for (const LInfoBarButton& b : window->infoBar.buttons) {
      if (b.text == "Send by Email") return &b;
    }
    return nullptr;
  };
  journey.Then("the bar offers the mail", [&] {
    // Its buttons have their places once it is painted.
    return !window->Conversion().Running() && window->infoBar.shown && emailButton() && emailButton()->rect.right > 0;
  }, [&] {
    AKView* bar = window->FindControl(kInfoBarControlId);
    const LRectangle r = emailButton()->rect;
    const double scale = window->GetBackingScaleFactor();
    const double top = bar->IsFlipped() ? r.top / scale : bar->GetBounds().Height() - r.bottom / scale;
    const AKRect button(r.left / scale, top, (r.right - r.left) / scale, (r.bottom - r.top) / scale);
    journey.Click(bar, &button);
  });
  const std::string mailTitle = "Send Archive as Email";
  auto typeInto = [&](int field, const std::string& text) {
    AKWindow* mail = ShownWindow(mailTitle);
    journey.Click(TaggedView(mail->GetContentView(), field));
    journey.Xdo({"sleep", "1", "windowfocus", "--sync", std::to_string(AKGtkHost::GetNativeWindowId(mail)), "key", "ctrl+a",
                 "type", "--delay", "80", text});
  };
  auto shows = [&](const std::string& text) {
    AKWindow* mail = ShownWindow(mailTitle);
    return mail && WindowTexts(mail).find(text) != std::string::npos;
  };
  journey.Then("the mail window opens", [&] { return ShownWindow(mailTitle) != nullptr; },
               [&] { typeInto(QVEmailDialog::kRecipientId, "anna@ex.com"); });
  journey.Then("the recipient is typed", [&] { return shows("anna@ex.com"); },
               [&] { typeInto(QVEmailDialog::kSubjectId, "The photo"); });
  journey.Then("the subject is typed", [&] { return shows("The photo"); },
               [&] { journey.Click(ButtonTitled(ShownWindow(mailTitle)->GetContentView(), "Send")); });
  journey.Then("the mail is sent", [&] { return !ShownWindow(mailTitle) && access((mailFolder + "/mail-0.txt").c_str(), F_OK) == 0; });
  const bool ran = journey.Run();
  SetTlsExtraTrustFile(nullptr);
  ASSERT_TRUE(ran) << journey.stuck;

  const std::string mail = server.Mail(0);
  EXPECT_NE(mail.find("RCPT anna@ex.com\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("SUBJECT The photo\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("DEFECTS 0"), std::string::npos) << mail;
  const std::string sum = Run({sha256sum, converted});
  ASSERT_GE(sum.size(), 64u) << sum;
  EXPECT_NE(mail.find("ATTACH photo.png " + sum.substr(0, 64) + "\n"), std::string::npos) << mail << sum;
  EXPECT_EQ(mail.find("ATTACH", mail.find("ATTACH") + 1), std::string::npos) << "one attachment\n" << mail;
  EXPECT_EQ(server.AuthLog().rfind("AUTH ", 0), 0u) << server.AuthLog();
  EXPECT_NE(server.AuthLog().find(" user\n"), std::string::npos) << server.AuthLog();
  EXPECT_EQ(Run({grep, "-r", "-l", "secret", dir.file("XDG_CONFIG_HOME"), dataHome}), "") << "the password is stored in the clear";
}

// A two-page TIFF of different page sizes: the preview pane's facts give the first page's pixel
// size and the page count identify reads; File > "Preview selected image..." opens the viewer on
// it at "Page 1 / 2", its next and previous buttons turn the pages, and Escape closes it.
TEST_F(ToolJourneys, ViewerShowsTheListedFileAndTurnsItsPages) {
  const std::string tif = in + "/two pages.tif";
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "120x80", "plasma:fractal", "-size", "60x90", "gradient:red-blue", tif}).exitCode, 0);
  ASSERT_EQ(Run({identify, "-format", "%w %h,", tif}), "120 80,60 90,");
  Open();
  Add({tif});
  const std::string viewerTitle = tif;
  auto label = [&] {
    AKWindow* viewer = ShownWindow(viewerTitle);
    const std::string texts = viewer ? WindowTexts(viewer) : "";
    const size_t at = texts.find("Page ");
    return at == std::string::npos ? std::string() : texts.substr(at, texts.find('\n', at) - at);
  };
  auto clickNavigator = [&](Journey& j, int id) {
    j.Click(TaggedView(ShownWindow(viewerTitle)->GetContentView(), id));
  };
  PreviewPane* pane = window->Preview().Pane();
  ASSERT_NE(pane, nullptr);
  std::vector<std::string> labels;
  Journey journey(xdotool);
  journey.Then("the preview gives the file's facts", [&] { return pane->shownWidth > 0 && pane->pageCount > 0; });
  ThenMenuItem(journey, "File", "Preview selected image...");
  journey.Then("the viewer shows the first page", [&] { return !label().empty(); }, [&] {
    labels.push_back(label());
    clickNavigator(journey, QVPageNavigator::kNext);
  });
  // A page being turned may leave the viewer without its label for a moment: wait for the next one.
  auto turned = [&] {
    const std::string now = label();
    return !now.empty() && now != labels.back();
  };
  journey.Then("next shows the second", turned, [&] {
    labels.push_back(label());
    clickNavigator(journey, QVPageNavigator::kPrevious);
  });
  journey.Then("previous shows the first again", turned,
               [&] { labels.push_back(label()); });
  ThenEscapeCloses(journey, viewerTitle);
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_EQ(std::to_string(pane->shownWidth) + " " + std::to_string(pane->shownHeight) + ", " +
                std::to_string(pane->pageCount) + " pages",
            "120 80, 2 pages");
  EXPECT_EQ(labels, (std::vector<std::string>{"Page 1 / 2", "Page 2 / 2", "Page 1 / 2"}));
}

// Toolbar Compress on a listed scan PDF opens "PDF Compression Settings"; its Compress writes into
// the output folder a valid PDF of the same page that is smaller, and leaves the original as it was.
TEST_F(ToolJourneys, CompressPdfFromTheToolbarWritesAValidSmallerPdf) {
  const std::string qpdf = qvtest::FindTool("qpdf"), pdfinfo = qvtest::FindTool("pdfinfo");
  if (qpdf.empty() || pdfinfo.empty()) GTEST_SKIP() << "qpdf or pdfinfo is missing";
  const std::string jpeg = Picture("scan.jpg", "600x800");
  const std::string pdf = in + "/scan.pdf";
  const std::string original = qvtest::ScanPdf(qvtest::ReadFile(jpeg), 600, 800);
  ASSERT_TRUE(qvtest::WriteFile(pdf, original));
  Open();
  Add({pdf});
  const std::string settingsTitle = "PDF Compression Settings";
  Journey journey(xdotool);
  journey.Then("Compress is clicked", [] { return true; }, [&] {
    const AKRect button = ToolBarButton(kCmdCompress);
    journey.Click(ToolBarView(), &button);
  });
  journey.Then("its settings open", [&] { return ShownWindow(settingsTitle) != nullptr; },
               [&] { journey.Keys(ShownWindow(settingsTitle), {"Return"}, "2"); });
  journey.Then("the PDF is compressed", [&] { return !ShownWindow(settingsTitle) && window->infoBar.shown; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  const std::string written = out + "/scan.pdf";
  ASSERT_TRUE(FileExists(written.c_str())) << window->infoBar.message;
  EXPECT_EQ(qvtest::RunTool({qpdf, "--check", written}).exitCode, 0);
  EXPECT_NE(qvtest::RunTool({pdfinfo, written}).output.find("Pages:           1"), std::string::npos);
  EXPECT_LT(qvtest::ReadFile(written).size(), original.size());
  EXPECT_EQ(qvtest::ReadFile(pdf), original) << "the original was changed";
}

// Tools > "Compress selected SVG file..." on a listed SVG writes a well-formed, smaller SVG into
// the output folder.
TEST_F(ToolJourneys, CompressSvgFromTheToolsMenuWritesAWellFormedSmallerFile) {
  const std::string xmllint = qvtest::FindTool("xmllint");
  if (xmllint.empty()) GTEST_SKIP() << "xmllint is missing";
  const std::string svg = in + "/drawing.svg";
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- drawn by hand -->\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">\n";
  for (int i = 0; i < 20; ++i)
    text += "    <rect   x=\"" + std::to_string(i * 5) + ".000000\"   y=\"10.000000\"   width=\"4.000000\"   "
            "height=\"60.000000\"   fill=\"#ff0000\"   />\n";
  text += "</svg>\n";
  ASSERT_TRUE(qvtest::WriteFile(svg, text));
  UseFlags("ZTUjSJke");
  Open();
  Add({svg});
  Journey journey(xdotool);
  ThenMenuItem(journey, "Tools", "Compress selected SVG file...");
  journey.Then("the SVG is compressed", [&] { return window->infoBar.shown; });
  ASSERT_TRUE(journey.Run()) << journey.stuck;
  EXPECT_EQ(window->infoBar.message, "Compression Successful.");
  const std::string written = out + "/drawing.svg";
  const qvtest::ToolResult lint = qvtest::RunTool({xmllint, "--noout", written});
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
  const std::string compressed = qvtest::ReadFile(written);
  EXPECT_LT(compressed.size(), text.size());
  EXPECT_EQ(qvtest::ReadFile(svg), text) << "the original was changed";
}

}  // namespace
