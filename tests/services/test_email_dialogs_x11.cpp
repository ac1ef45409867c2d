// The e-mail dialogs in real windows, driven with xdotool from a second thread while the dialog
// runs its modal loop: the Email Settings dialog stores an SMTP account (the password kept out of
// the settings file), and the Send Email dialog sends a converted picture to a loopback aiosmtpd,
// after refusing an empty body with a tip; the older archive dialog sends a typed body of two
// lines. With QV_EMAIL_SHOTS set to a folder, each state is
// saved there (QV_EMAIL_DARK=1 for the dark look, GDK_SCALE=2 for scale 2).
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "services/email/EmailDefaults.h"
#include "services/email/EmailSettings.h"
#include "services/email/QVEmailDialog.h"
#include "services/email/QVEmailSettingsDialog.h"
#include "services/email/QVEmailSettingsPage.h"
#include "services/email/QVSendEmailDialog.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/ModalWindowDriver.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

using xdriver::Rect;

// Control rectangles noted by the dialog's thread as it builds the window, read by the driver's.
class RectBook {
 public:
  void Put(int id, const Rect& r) {
    std::lock_guard<std::mutex> hold(lock_);
    rects_[id] = r;
  }
  Rect Get(int id) {
    std::lock_guard<std::mutex> hold(lock_);
    return rects_[id];
  }

 private:
  std::mutex lock_;
  std::map<int, Rect> rects_;
};

// The dialog named title as the user sees it.
class Driver : public xdriver::ModalWindowDriver {
 public:
  explicit Driver(std::string title) : ModalWindowDriver(std::move(title), "QV_EMAIL_SHOTS", "QV_EMAIL_DARK") {}
  static bool IsDark() { return xdriver::IsSet("QV_EMAIL_DARK"); }
};

std::string Sha256Hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

class EmailDialogsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    if (qvtest::FindTool("xdotool").empty()) GTEST_SKIP() << "xdotool is missing";
    signal(SIGPIPE, SIG_IGN);
    // Never the keyring of whoever runs the tests.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    SetDarkThemeEnabled(Driver::IsDark());
  }
  qvtest::FreshHome home;
  qvtest::TempDir work;
};

// A field's text, read on the dialog's thread.
std::string FieldText(LWindow& window, int id) {
  std::string text;
  auto* read = new LMainThreadFunction([&] { window.GetControlTextLong(id, &text); });
  LRunLoop::PerformOnMainThreadAndWait(read);
  return text;
}

// A dialog that notes the rectangles of the named controls once it has built them.
template <class Dialog>
class Noted : public Dialog {
 public:
  template <class... Args>
  explicit Noted(std::vector<int> ids, Args&&... args) : Dialog(std::forward<Args>(args)...), ids_(std::move(ids)) {}
  void OnInitDialog() override {
    Dialog::OnInitDialog();
    scale = this->GetBackingScaleFactor();
    for (int id : ids_) {
      Rect r;
      this->GetControlRect(id, &r.x, &r.y, &r.w, &r.h);
      book.Put(id, r);
    }
  }
  Rect Get(int id) { return book.Get(id); }
  // Its fields at least as tall as GTK's of their kinds: an editable combo box, an entry.
  void ExpectThemeHeights(std::initializer_list<int> combos, std::initializer_list<int> fields) {
    const int comboH = int(gtktheme::NaturalHeight(gtk_combo_box_text_new_with_entry()) * scale);
    const int fieldH = int(gtktheme::NaturalHeight(gtk_entry_new()) * scale);
    for (int id : combos) EXPECT_GE(Get(id).h, comboH) << "combo box " << id;
    for (int id : fields) EXPECT_GE(Get(id).h, fieldH) << "field " << id;
  }
  RectBook book;
  double scale = 1;

 private:
  std::vector<int> ids_;
};

// The settings of an account on the loopback server, accepted before.
void UseLoopbackServer(int port) {
  SetSettingString("Email", "UseAppleMail", "0");
  SetSettingString("Email", "UseSendMail", "0");
  SetSettingString("Email", "UseSMTPHost", "1");
  SetSettingString("Email", "SendDirect", "0");
  SetSettingString("Email", "MailSMTPHost", ("localhost:" + std::to_string(port)).c_str());
  SetSettingString("Email", "ReplyToEmail", "me@example.org");
  SetSettingString("Email", "SetViewed", "1");
  SetSettingString("Email", "DefaultsSet", "1");
}

// SMTP chosen with a host, a user and (after the tip asked for it) a password: the settings hold
// all but the password, which the session keeps as typed (blanks included).
TEST_F(EmailDialogsX11, SettingsDialogStoresAnSmtpAccount) {
  SetSettingString("Email", "DefaultsSet", "1");
  using D = QVEmailSettingsDialog;
  Noted<QVEmailSettingsDialog> dialog({D::kSmtpId, D::kHostId, D::kUserId, D::kPasswordId,
                                       D::kReplyId, kCommandOK, D::kMethodGroupId, D::kReplyGroupId,
                                       kCommandCancel});
  dialog.darkTheme = Driver::IsDark();
  Driver driver("Email Settings");
  driver.Start([&](xdriver::ModalWindowDriver& d) {
    d.Shot("settings-open", true);
    d.Click(dialog.Get(D::kSmtpId), 0.05f);
    d.Click(dialog.Get(D::kHostId), 0.3f);
    d.Type("mail.example.org:2525");
    d.Click(dialog.Get(D::kUserId));
    d.Type("user");
    d.Click(dialog.Get(D::kReplyId));
    d.Type("me@example.org");
    d.Click(dialog.Get(kCommandOK));
    d.Shot("settings-tip", true);
    d.Click(dialog.Get(D::kPasswordId));
    d.Type(" s3cret pass ");
    d.Shot("settings-filled", true);
    d.Click(dialog.Get(kCommandOK));
  });
  const int ended = dialog.DoModalWithSize(nullptr, 200, 200);
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  ASSERT_EQ(ended, 1);
  const EmailSettings s = LoadEmailSettings();
  EXPECT_TRUE(s.useSmtpHost);
  EXPECT_FALSE(s.useMailApp);
  EXPECT_FALSE(s.useSendmail);
  EXPECT_FALSE(s.sendDirect);
  EXPECT_TRUE(s.viewed);
  EXPECT_EQ(s.smtpHost, "mail.example.org:2525");
  EXPECT_EQ(s.userName, "user");
  EXPECT_EQ(s.replyTo, "me@example.org");
  EXPECT_EQ(RecallSmtpPassword("mail.example.org:2525", "user"), " s3cret pass ");  // as typed
  dialog.ExpectThemeHeights({D::kHostId}, {D::kUserId, D::kPasswordId, D::kReplyId});
  // The two frames span the window alike, the second above the button row with room between.
  const Rect method = dialog.Get(D::kMethodGroupId), reply = dialog.Get(D::kReplyGroupId);
  EXPECT_EQ(reply.x, method.x);
  EXPECT_EQ(reply.w, method.w) << "the reply frame is narrower than the one above it";
  EXPECT_LT(reply.y + reply.h, dialog.Get(kCommandCancel).y)
      << "the reply frame reaches the buttons";
  // Nothing under the settings folder holds the password.
  const qvtest::ToolResult found =
      qvtest::RunTool({qvtest::FindTool("grep"), "-r", "-l", "s3cret", home.config(), home.data()});
  EXPECT_EQ(found.output, "");
}

class SendDialogUnderTest : public QVSendEmailDialog {
 public:
  using QVSendEmailDialog::QVSendEmailDialog;
  void CreateControls() override {
    QVSendEmailDialog::CreateControls();
    for (int id : {int(kRecipientId), int(kBodyId), int(kCommandOK)}) {
      LSelfDrawnControl* c = FindChild(id);
      book.Put(id, {int(c->bounds[0]), int(c->bounds[1]), int(c->Width()), int(c->Height())});
    }
  }
  Rect Get(int id) { return book.Get(id); }
  // Its fields at least as tall as GTK's of their kinds: an editable combo box, an entry.
  void ExpectThemeHeights(std::initializer_list<int> combos, std::initializer_list<int> fields) {
    const int comboH = int(gtktheme::NaturalHeight(gtk_combo_box_text_new_with_entry()) * scale);
    const int fieldH = int(gtktheme::NaturalHeight(gtk_entry_new()) * scale);
    for (int id : combos) EXPECT_GE(Get(id).h, comboH) << "combo box " << id;
    for (int id : fields) EXPECT_GE(Get(id).h, fieldH) << "field " << id;
  }
  RectBook book;
  double scale = 1;
};

// Recipients typed, Send refused while the body is empty, then the message with its converted
// picture arrives at the loopback server, every recipient gets it, and the history keeps them.
TEST_F(EmailDialogsX11, SendEmailDialogDeliversAConvertedPicture) {
  if (!smtptest::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  const std::string convert = qvtest::FindTool("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is missing";
  smtptest::Server server("plain", work.path());
  ASSERT_GT(server.port, 0);
  const std::string picture = work.file("Converted picture.jpg");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "320x200", "gradient:red-blue", picture}).exitCode, 0);
  UseLoopbackServer(server.port);

  SendDialogUnderTest dialog({picture});
  using D = QVSendEmailDialogBase;
  Driver driver("Send Email");
  driver.Start([&](xdriver::ModalWindowDriver& d) {
    d.Shot("send-open", true);
    d.Click(dialog.Get(D::kRecipientId));
    d.Type("anna@example.com, ben@example.net");
    d.Click(dialog.Get(kCommandOK));
    d.Shot("send-tip", true);
    d.Click(dialog.Get(D::kBodyId));
    d.Type("Hello from the test.");
    d.Key("Return");
    d.Type("Second line.");
    d.Shot("send-filled", true);
    d.Click(dialog.Get(kCommandOK));
  });
  const bool sent = dialog.Run(nullptr, "This image was converted with Quorvanta Image Converter Software.",
                               "Quorvanta Image Converter Attachment", picture.c_str(), "", true);
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  ASSERT_TRUE(sent);
  const std::string mail = server.Mail(0);
  EXPECT_NE(mail.find("RCPT anna@example.com\nRCPT ben@example.net\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("SUBJECT Quorvanta Image Converter Attachment\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("ATTACH Converted picture.jpg " + Sha256Hex(smtptest::ReadText(picture))), std::string::npos)
      << mail;
  const std::string body = server.Mail(0, "body");
  EXPECT_EQ(body.rfind("Hello from the test.\nSecond line.\n\n\nThis image was converted", 0), 0u) << body;
  char item[260];
  GetSettingString("EmailRecipients", "Item 1", "", item);
  EXPECT_STREQ(item, "anna@example.com, ben@example.net");
}

// The older "Send Archive as Email" dialog: opened with the default recipient added to the
// history, an invalid list refused with a tip, then two pictures (one with a non-ASCII name) go
// to the loopback server under a non-ASCII subject with the typed body; the typed texts become
// the defaults and the recipients head the history.
TEST_F(EmailDialogsX11, ArchiveEmailDialogSendsTheSelectedFiles) {
  if (!smtptest::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  const std::string convert = qvtest::FindTool("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is missing";
  smtptest::Server server("plain", work.path());
  ASSERT_GT(server.port, 0);
  const std::string first = work.file("Sunset.png"), second = work.file("Gr\u00fc\u00dfe.jpg");
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "200x120", "gradient:orange-purple", first}).exitCode, 0);
  ASSERT_EQ(qvtest::RunTool({convert, "-size", "64x64", "plasma:fractal", second}).exitCode, 0);
  UseLoopbackServer(server.port);
  SetSettingString("Settings", "EmailDefSend", "1");
  SetSettingString("Settings", "EmailDefSendAdr", "old@example.com");
  SetSettingString("Contacts", "Item 0", "earlier@example.com");

  using D = QVEmailDialog;
  Noted<QVEmailDialog> dialog({D::kRecipientId, D::kSubjectId, D::kBodyId, D::kKeepDefaultsId,
                               kCommandOK, D::kSettingsButtonId, D::kButtonSeparatorId},
                              std::vector<std::string>{first, second});
  std::string shownAtStart;
  Driver driver("Send Archive as Email");
  driver.Start([&](xdriver::ModalWindowDriver& d) {
    d.Shot("archive-open", true);
    d.Click(dialog.Get(D::kRecipientId), 0.4f);
    d.Key("ctrl+a");
    d.Type("anna@example.com ben@example.net");
    d.Click(dialog.Get(kCommandOK));
    d.Shot("archive-tip", true);
    d.Click(dialog.Get(D::kRecipientId), 0.4f);
    d.Key("ctrl+a");
    d.Type("anna@example.com, ben@example.net");
    d.Click(dialog.Get(D::kSubjectId));
    d.TypeChecked("Gr\u00fcsse aus K\u00f6ln", [&] { return FieldText(dialog, D::kSubjectId); });
    d.Click(dialog.Get(D::kBodyId));
    d.Type(".Two pictures, a dot first.");
    // Return in the body starts a new line; it does not press Send.
    d.Key("Return");
    d.Type("Second line.");
    d.Click(dialog.Get(D::kKeepDefaultsId), 0.05f);
    d.Shot("archive-filled", true);
    d.Click(dialog.Get(kCommandOK));
  });
  const int ended = dialog.Run(nullptr);
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  ASSERT_EQ(ended, 1);
  EXPECT_STREQ(dialog.recipients, "anna@example.com, ben@example.net");
  dialog.ExpectThemeHeights({D::kRecipientId}, {D::kSubjectId});
  const Rect settingsButton = dialog.Get(D::kSettingsButtonId);
  EXPECT_GE(dialog.Get(D::kButtonSeparatorId).y, settingsButton.y + settingsButton.h)
      << "the line above the buttons crosses Email Settings...";
  const std::string mail = server.Mail(0);
  EXPECT_NE(mail.find("RCPT anna@example.com\nRCPT ben@example.net\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("SUBJECT Gr\u00fcsse aus K\u00f6ln\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("DEFECTS 0"), std::string::npos) << mail;
  EXPECT_NE(mail.find("ATTACH Sunset.png " + Sha256Hex(smtptest::ReadText(first))), std::string::npos) << mail;
  EXPECT_NE(mail.find("ATTACH Gr\u00fc\u00dfe.jpg " + Sha256Hex(smtptest::ReadText(second))), std::string::npos)
      << mail;
  EXPECT_EQ(server.Mail(0, "body"), ".Two pictures, a dot first.\nSecond line.\n");
  EXPECT_EQ(GetEmailDefaultText("EmailDefSendAdr"), "anna@example.com, ben@example.net");
  EXPECT_EQ(GetEmailDefaultText("EmailDefSubject"), "Gr\u00fcsse aus K\u00f6ln");
  EXPECT_EQ(GetEmailDefaultText("EmailLastAddress"), "anna@example.com, ben@example.net");
  EXPECT_TRUE(IsEmailDefaultOn("EmailDefMsg"));
  std::string body;
  ASSERT_TRUE(ReadDefaultEmailBody(&body));
  EXPECT_EQ(body, ".Two pictures, a dot first.\nSecond line.");
  EXPECT_EQ(GetEmailDefaultText("EmailUseLastAddress"), "0");
  char item[260];
  GetSettingString("Contacts", "Item 0", "", item);
  EXPECT_STREQ(item, "anna@example.com, ben@example.net");
}

// Never accepted e-mail settings: the dialog asks first, and Cancel there shows nothing.
TEST_F(EmailDialogsX11, ArchiveEmailDialogAsksForSettingsFirst) {
  SetSettingString("Email", "DefaultsSet", "1");
  QVEmailDialog dialog({});
  Driver driver("Email Configuration");  // a box is titled by its subject
  driver.Start([&](xdriver::ModalWindowDriver& d) {
    d.Shot("archive-ask-settings", true);
    // The alert is the key window; Escape there is its Cancel.
    d.Run({"key", "--clearmodifiers", "Escape"});
  });
  EXPECT_EQ(dialog.Run(nullptr), 0);
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  EXPECT_FALSE(LoadEmailSettings().viewed);
}

// The options sheet's e-mail page in a real sheet: shown with the stored account (the password as
// bullets), and Escape leaves every setting as it was.
TEST_F(EmailDialogsX11, OptionsSheetEmailPageShowsTheAccount) {
  SetSettingString("Email", "DefaultsSet", "1");
  SetSettingString("Email", "MailSMTPHost", "smtp.example.org:587");
  SetSettingString("Email", "SMTPAuthOn", "1");
  SetSettingString("Email", "SMTPUserName", "user");
  SetSettingString("Email", "ReplyToEmail", "me@example.org");
  RememberSmtpPassword("smtp.example.org:587", "user", "secret");
  LPropertySheet sheet;
  sheet.darkTheme = Driver::IsDark();
  QVEmailSettingsPage page;
  sheet.AddPage(&page, kEmailSettingsPageData, nullptr);
  Driver driver("Quorvanta Settings");
  driver.Start([&](xdriver::ModalWindowDriver& d) {
    d.Shot("options-email-page", true);
    d.Key("Escape");
  });
  const int ended = sheet.DoModal(nullptr, "Quorvanta Settings", 0);
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  EXPECT_EQ(ended, 0);
  char host[260];
  GetSettingString("Email", "MailSMTPHost", "", host);
  EXPECT_STREQ(host, "smtp.example.org:587");
  char set[260];
  GetSettingString("Settings", "EmailSet", "", set);
  EXPECT_STREQ(set, "");
}

}  // namespace
