// The Send Email dialog: a self-drawn dialog with the recipient (and the history of earlier ones),
// subject, body, footer and attachment list; Send checks the fields and hands the message to the
// sending task, and closes only once the message went out.
#pragma once

#include <string>
#include <vector>

#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"

class LSelfDrawnEdit;
class LSelfDrawnHistoryEdit;
class LSelfDrawnTextView;

class QVSendEmailDialogBase : public LSelfDrawnWindow {
 public:
  enum : int {
    kRecipientId = 1000,
    kSubjectId = 1001,
    kFooterId = 1002,
    kAttachmentId = 1003,
    kBodyId = 1100,
    kSendToLabelId = 2000,
    kSubjectLabelId = 2001,
    kFooterLabelId = 2002,
    kAttachmentLabelId = 2003,
    kSeparatorId = 3000,
    kSettingsButtonId = 3001,
    kSuggestionListId = 3002,
  };

  QVSendEmailDialogBase() : LSelfDrawnWindow(1) {}

  // Stores the texts and runs the dialog, 95 x 35.75 characters; true when it ended with Send.
  bool Run(LWindow* parent, const char* footer, const char* subject, const char* attachmentText,
           const std::string& body, bool attachmentEnabled);

  void CreateControls() override;
  void OnLayout() override;
  void OnCommand(int command, int64_t argument) override;

  // The footer as the dialog opens: the caller's text, a line break and the product's page.
  std::string BuildFooterText() const;
  // Puts that text into the footer field when it differs; true when it did.
  bool ResetFooter();
  // Appends a text not yet in the history (exact comparison) and offers it in the list.
  void AddHistoryEntry(const std::string& text);
  void SaveHistory() const;

  std::string RecipientText() const;
  void SetRecipientText(const std::string& text);
  std::string SubjectText() const;
  void SetSubjectText(const std::string& text);
  std::string BodyText() const;
  void SetBodyText(const std::string& text);
  std::string FooterText() const;

  std::vector<std::string> history;
  char footer[260] = {};
  char subject[260] = {};
  char attachmentText[260] = {};
  std::string body;
  bool attachmentEnabled = true;

  LSelfDrawnHistoryEdit* recipientEdit = nullptr;
  LSelfDrawnEdit* subjectEdit = nullptr;
  LSelfDrawnTextView* bodyView = nullptr;
  LSelfDrawnTextView* footerView = nullptr;
  LSelfDrawnEdit* attachmentEdit = nullptr;
};

class QVSendEmailDialog : public QVSendEmailDialogBase {
 public:
  explicit QVSendEmailDialog(const std::vector<std::string>& paths) : attachmentPaths(paths) {}

  // The base's controls, then the default recipient, subject and body where the settings ask.
  void CreateControls() override;
  // Sending: true once the message went out.
  bool CanAccept() override;
  void OnHelp() override;

  std::vector<std::string> attachmentPaths;
};

// What Send checks before anything is sent. The failure names the field and its tip; on success
// subject and body are the texts to send (trimmed, CR LF line ends, the footer after the body).
struct SendEmailFields {
  int failedControl = 0;  // 0: all fields are fine
  const char* tip = "";
  std::string subject;
  std::string body;
};
SendEmailFields CheckSendEmailFields(const std::string& recipients, const std::string& subject,
                                     const std::string& body, const std::string& footer);

// The main window's e-mail command: the files are attached; true when the message was sent.
bool RunSendEmailDialog(LWindow* parent, const std::vector<std::string>& paths);
