// The protected-file check and the password prompt on files qpdf encrypted: which files need a
// password for which access, the texts the user is shown, retries after a wrong password,
// cancelling, and a password given beforehand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pdf/document/LPDFPasswordPrompt.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

// Answers the dialogs from a script: each entry is typed in turn, "<cancel>" cancels.
class ScriptedPrompter final : public LPDFPasswordPrompter {
 public:
  explicit ScriptedPrompter(std::vector<std::string> entries) : answers(std::move(entries)) {}
  bool AskPassword(const char* title, const char* message, char password[260]) override {
    titles.push_back(title);
    messages.push_back(message);
    fieldWasEmpty.push_back(password[0] == 0);
    if (asked >= answers.size() || answers[asked] == "<cancel>") {
      ++asked;
      return false;
    }
    snprintf(password, 260, "%s", answers[asked++].c_str());
    return true;
  }
  void ShowMessage(const char* headline, const char* detail, const char* button) override {
    boxes.push_back(std::string(headline) + "|" + detail + "|" + button);
  }
  std::vector<std::string> answers;
  size_t asked = 0;
  std::vector<std::string> titles, messages, boxes;
  std::vector<bool> fieldWasEmpty;
};

std::string PlainPdf() {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

class PDFPasswordPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qpdf = qvtest::FindTool("qpdf");
    if (qpdf.empty()) GTEST_SKIP() << "independent tool 'qpdf' is not installed";
    plain = dir.file("report.pdf");
    ASSERT_TRUE(qvtest::WriteFile(plain, PlainPdf()));
    // User password "u", owner "o"; copying (16) refused.
    locked =
        Encrypt("locked.pdf", {"--encrypt", "u", "o", "128", "--use-aes=y", "--extract=n", "--"});
    // Empty user password, copying refused.
    open = Encrypt("report-open.pdf",
                   {"--encrypt", "", "o", "128", "--use-aes=y", "--extract=n", "--"});
  }
  std::string Encrypt(const char* name, std::vector<std::string> options) {
    std::vector<std::string> argv{qpdf};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(plain);
    argv.push_back(dir.file(name));
    const qvtest::ToolResult r = qvtest::RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    return dir.file(name);
  }

  qvtest::TempDir dir;
  std::string qpdf, plain, locked, open;
};

TEST_F(PDFPasswordPromptTest, ProtectedFileCheck) {
  struct Case {
    const std::string* path;
    uint32_t access;
    bool isProtected;
  } cases[] = {
      {&plain, 0, false},
      {&locked, 0, true},
      {&open, 0, false},              // empty user password, "P" grants what is asked
      {&open, kPDFAccessCopy, true},  // "P" lacks copying
      {&open, kPDFAccessPrint, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPDFPasswordProtected(c.path->c_str(), c.access), c.isProtected)
        << *c.path << " access " << c.access;
    EXPECT_EQ(ReadPDFLock(c.path->c_str(), c.access) != nullptr, c.isProtected)
        << *c.path << " access " << c.access;
  }
  const std::string missing = dir.file("missing.pdf");
  const std::string garbage = dir.file("garbage.pdf");
  ASSERT_TRUE(qvtest::WriteFile(garbage, "%PDF-1.4\nnothing else"));
  EXPECT_FALSE(IsPDFPasswordProtected(missing.c_str(), 0));
  EXPECT_FALSE(IsPDFPasswordProtected(garbage.c_str(), 0));
  EXPECT_FALSE(IsPDFPasswordProtected("", 0));
  EXPECT_FALSE(IsPDFPasswordProtected(nullptr, 0));
  EXPECT_EQ(ReadPDFLock(garbage.c_str(), 0), nullptr);
  EXPECT_EQ(ReadPDFLock(nullptr, 0), nullptr);
}

// The lock read on a worker thread is asked on another without the file: it is gone by then.
TEST_F(PDFPasswordPromptTest, ALockReadOnAWorkerIsAskedWithoutReadingTheFileAgain) {
  struct Case {
    const std::string* path;
    uint32_t access;
    std::vector<std::string> answers;
    const char* accepted;  // the password left in the buffer
    size_t asked, wrongBoxes;
  } cases[] = {
      {&locked, 0, {"x", "u"}, "u", 2, 1},
      {&locked, 0, {"<cancel>"}, "", 1, 0},
      {&open, kPDFAccessCopy, {"u", "o"}, "o", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.path + " " + c.answers[0]);
    const std::string copy = dir.file("copy.pdf");
    ASSERT_TRUE(qvtest::WriteFile(copy, qvtest::ReadFile(*c.path)));
    std::unique_ptr<LPDFLock> lock;
    std::thread worker([&] { lock = ReadPDFLock(copy.c_str(), c.access); });
    worker.join();
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(std::remove(copy.c_str()), 0);
    EXPECT_FALSE(lock->Opens("wrong"));
    EXPECT_FALSE(lock->Opens(""));
    ScriptedPrompter prompter(c.answers);
    char password[260] = {0};
    EXPECT_TRUE(PromptForPDFPassword(&prompter, *lock, password));
    EXPECT_STREQ(password, c.accepted);
    EXPECT_EQ(prompter.asked, c.asked);
    EXPECT_EQ(prompter.boxes.size(), c.wrongBoxes);
    EXPECT_EQ(prompter.messages[0].find("copy.pdf") != std::string::npos, true) << prompter.messages[0];
  }
  // A password that opens it is taken without a question.
  std::unique_ptr<LPDFLock> lock = ReadPDFLock(locked.c_str(), 0);
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->Opens("u"));
  ScriptedPrompter none({});
  char given[260] = "o";
  EXPECT_TRUE(PromptForPDFPassword(&none, *lock, given));
  EXPECT_STREQ(given, "o");
  EXPECT_EQ(none.asked, 0u);
}

TEST_F(PDFPasswordPromptTest, PromptRetriesUntilRightOrCancelled) {
  // Wrong, empty (asked again without a message), right.
  ScriptedPrompter right({"x", "", "u"});
  char password[260] = {0};
  ASSERT_TRUE(PromptForPDFPassword(&right, locked.c_str(), 0, password));
  EXPECT_STREQ(password, "u");
  ASSERT_EQ(right.asked, 3u);
  EXPECT_EQ(right.titles[0], "PDF Password");
  EXPECT_EQ(right.messages[0],
            "The PDF file (locked.pdf) is protected. Please enter a password to open the file.");
  ASSERT_EQ(right.boxes.size(), 1u);
  EXPECT_EQ(right.boxes[0],
            "Wrong PDF Password|The PDF password is not correct. Please check the state of the "
            "key Caps Lock and try again.|OK");
  EXPECT_TRUE(right.fieldWasEmpty[1]) << "the wrong entry is cleared before asking again";

  // The owner password opens it as well.
  ScriptedPrompter owner({"o"});
  char ownerPassword[260] = {0};
  EXPECT_TRUE(PromptForPDFPassword(&owner, locked.c_str(), 0, ownerPassword));
  EXPECT_STREQ(ownerPassword, "o");

  // Wrong, then cancel: true with an empty buffer.
  ScriptedPrompter cancel({"nope", "<cancel>"});
  char cancelled[260] = "stale";
  EXPECT_TRUE(PromptForPDFPassword(&cancel, locked.c_str(), 0, cancelled));
  EXPECT_STREQ(cancelled, "");
  EXPECT_EQ(cancel.boxes.size(), 1u);
}

TEST_F(PDFPasswordPromptTest, PromptTextsAndShortcuts) {
  // A buffer holding the right password: no dialog.
  ScriptedPrompter none({});
  char given[260] = "u";
  EXPECT_TRUE(PromptForPDFPassword(&none, locked.c_str(), 0, given));
  EXPECT_STREQ(given, "u");
  EXPECT_EQ(none.asked, 0u);

  // Opens without a password, or is not encrypted: false, nothing asked, buffer unchanged.
  char untouched[260] = "keep";
  EXPECT_FALSE(PromptForPDFPassword(&none, open.c_str(), 0, untouched));
  EXPECT_FALSE(PromptForPDFPassword(&none, plain.c_str(), 0, untouched));
  EXPECT_STREQ(untouched, "keep");
  EXPECT_EQ(none.asked, 0u);
  EXPECT_FALSE(PromptForPDFPassword(&none, plain.c_str(), 0, nullptr));

  // Copying asked of a file whose "P" refuses it: the owner password is what helps; the user
  // password is "wrong" for that access.
  ScriptedPrompter limited({"", "o"});
  char password[260] = {0};
  ASSERT_TRUE(PromptForPDFPassword(&limited, open.c_str(), kPDFAccessCopy, password));
  EXPECT_STREQ(password, "o");
  EXPECT_EQ(limited.messages[0],
            "The expected access to the PDF file (report-open.pdf) is limited by PDF access "
            "permissions. Please enter correct owner password.");
  ScriptedPrompter userOnly({"u", "<cancel>"});
  char user[260] = {0};
  EXPECT_TRUE(PromptForPDFPassword(&userOnly, locked.c_str(), kPDFAccessCopy, user));
  EXPECT_STREQ(user, "");
  EXPECT_EQ(userOnly.boxes.size(), 1u);
}

}  // namespace
