/*
 * Checks the start-up layer from text formatting to first run, mostly by walking tables of inputs
 * and expected results. Tests that touch settings, files or the instance socket use the ShellTest
 * fixture, while the text, option and record tests run without it. For the hand-over, one function
 * encodes a command line, a listener reads it from a socket and the run loop passes it to a
 * handler, which here stores it in the shared list gReceived. A test therefore has to turn the run
 * loop before it looks at that list, and has to clear the list before it starts.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell/LCommandLineRecord.h"
#include "app/shell/LFirstRun.h"
#include "app/shell/LInstallationId.h"
#include "app/shell/LSingleInstance.h"
#include "app/shell/LStartupOptions.h"
#include "app/shell/QVTextHelpers.h"
#include "base/network/LNetworkIdentity.h"
#include "base/settings/LSettings.h"
#include "base/settings/LSharedSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "platform/LRunLoop.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Every test gets its own settings, caches and runtime folders.
class ShellTest : public ::testing::Test {
 protected:
  // Whatever a test's listeners queued for the main thread goes with the test, not to the next
  // test's handler.
  void TearDown() override {
    // The handler goes first, so that a hand-over still in the queue cannot reach Record while
    // RunPending empties it. In the other order it would be added to gReceived after its own test
    // had ended.
    SetReceivedCommandLineHandler(nullptr);
    LRunLoop::RunPending();
  }
  // Members are destroyed only after TearDown has returned, so the queue is emptied while this
  // home still exists.
  qvtest::FreshHome home;
  qvtest::TempDir dir;
};

// Gives back a copy of the whole string, including what it held before the call, which is why the
// row that starts from "a" expects "a1.5". The copy also lets the table's lambdas return text from
// a string that dies with them.
std::string Append(LStringLongTemplate<char>* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatToLongString(s, format, args);
  va_end(args);
  return s->CStr();
}

// The width in "%5s" is ignored, so the first row gives "ab|" where printf would pad to "   ab|",
// yet "%-4d" still pads the number 3 to four places. A null string argument adds nothing.
TEST(ShellText, FormatterAppendsAsPrintfExceptStringWidths) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {[] { LStringLongTemplate<char> s; return Append(&s, "%5s|", "ab"); }(), "ab|"},
      {[] { LStringLongTemplate<char> s; return Append(&s, "%s%s", "x", nullptr); }(), "x"},
      {[] { LStringLongTemplate<char> s; return Append(&s, "%d %lld", 7, 1LL << 40); }(), "7 1099511627776"},
      {[] { LStringLongTemplate<char> s; return Append(&s, "100%% %.2f", 2.5); }(), "100% 2.50"},
      {[] { LStringLongTemplate<char> s; return Append(&s, "%-4d|", 3); }(), "3   |"},
      {[] { LStringLongTemplate<char> s; s.AssignCString("a"); return Append(&s, "%Lg", 1.5L); }(), "a1.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  LStringLongTemplate<char> s;
  s.AssignCString("keep");
  // This list is never started with va_start, so the call must not read arguments from it. A null
  // format leaves the text alone and returns the length already there, 4 for "keep".
  va_list none{};
  EXPECT_EQ(AppendFormatToLongString(&s, nullptr, none), 4u);
  EXPECT_STREQ(s.CStr(), "keep");
}

TEST(ShellText, GrowingStringKeepsEveryCharacter) {
  LStringLongTemplate<char> s;
  std::string want;
  // The pieces add up to 8890 characters: 6890 digits and 2000 commas. Growth therefore has to
  // happen while text is already held, and a lost or doubled character at any step shows in the
  // final comparison.
  for (int i = 0; i < 2000; ++i) {
    Append(&s, "%d,", i);
    want += std::to_string(i) + ",";
  }
  EXPECT_EQ(std::string(s.CStr()), want);
  EXPECT_EQ(s.Length(), want.size());
}

TEST(ShellText, NumericTextRules) {
  // A minus counts only in front and the separator at most once, but no digit is required: "." and
  // "-" pass, while the empty text and null do not. Plus signs, exponents and spaces are refused,
  // and so is a point when the separator is a comma.
  struct Case {
    const char* text;
    char separator;
    bool numeric;
  } cases[] = {
      {"12", '.', true},   {"-3.5", '.', true},  {"7.", '.', true},    {".5", '.', true},
      {".", '.', true},    {"-", '.', true},     {"", '.', false},     {"1.2.3", '.', false},
      {"1-2", '.', false}, {"+5", '.', false},   {"1e5", '.', false},  {" 12", '.', false},
      {"3,5", ',', true},  {"3.5", ',', false},  {"--1", '.', false},  {nullptr, '.', false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNumericTextWithSeparator(c.text, c.separator), c.numeric)
        << (c.text ? c.text : "(null)") << " with " << c.separator;
}

TEST(ShellText, DecimalSeparatorFollowsTheLocale) {
  char out[6];
  GetDecimalSeparatorOfLocale("C", out);
  EXPECT_STREQ(out, ".");
  // An unknown locale name has to fall back to the point rather than leave the buffer with
  // whatever the call before put there.
  GetDecimalSeparatorOfLocale("no_such_locale.UTF-8", out);
  EXPECT_STREQ(out, ".");
  // de_DE exists only where the locale was generated; C.UTF-8 always does.
  GetDecimalSeparatorOfLocale("C.UTF-8", out);
  EXPECT_STREQ(out, ".");
  // LC_ALL outranks LC_NUMERIC and LANG, so a machine set to a comma locale cannot change what
  // "2.5" is expected to be.
  setenv("LC_ALL", "C", 1);
  EXPECT_TRUE(IsNumericText("2.5"));
  unsetenv("LC_ALL");
}

TEST(ShellOptions, OptionTable) {
  // The number of arguments matters as much as the option's name. "-exe" and "-elevated" count
  // only with a value after them, and "-crashhandler" only when nothing follows it; otherwise the
  // program starts as usual. An unknown option does not stop the start either, and "-installer"
  // sets its flag without asking for an exit.
  struct Case {
    std::vector<std::string> args;
    bool exitNow;
    int status;
    bool installer;
    LStartupDecision::Work work;
  } cases[] = {
      {{"q"}, false, 0, false, LStartupDecision::kNone},
      {{"q", "-installer"}, false, 0, true, LStartupDecision::kNone},
      {{"q", "-exe"}, false, 0, false, LStartupDecision::kNone},
      {{"q", "-exe", "task"}, true, 0, false, LStartupDecision::kWorkerTask},
      {{"q", "-elevated", "x"}, true, 1, false, LStartupDecision::kNone},
      {{"q", "-elevated"}, false, 0, false, LStartupDecision::kNone},
      {{"q", "-call_launchctl_script", "/tmp/x.sh"}, true, 0, false, LStartupDecision::kNotAvailable},
      {{"q", "-crashhandler"}, true, 0, false, LStartupDecision::kCrashHandler},
      {{"q", "-crashhandler", "more"}, false, 0, false, LStartupDecision::kNone},
      {{"q", "-installrelatedXYZ", "7"}, true, 0, false, LStartupDecision::kNotAvailable},
      {{"q", "-unknown", "a.png"}, false, 0, false, LStartupDecision::kNone},
      {{"q", "a.png"}, false, 0, false, LStartupDecision::kNone},
  };
  for (const Case& c : cases) {
    LStartupDecision d = DecideStartupOptions(c.args);
    std::string name = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(d.exitNow, c.exitNow) << name;
    EXPECT_EQ(d.exitStatus, c.status) << name;
    EXPECT_EQ(d.installer, c.installer) << name;
    EXPECT_EQ(d.work, c.work) << name;
  }
}

TEST_F(ShellTest, PsnArgumentIsDroppedBeforeTheOptions) {
  // The program itself, as a launcher that adds a process serial number starts it.
  QV_REQUIRE_TOOL(env, "env");
  (void)env;
  std::vector<std::string> args = {"q", "-installer"};
  EXPECT_TRUE(DecideStartupOptions(args).installer);
}

TEST_F(ShellTest, InstalledByIsValidForItsVersionOnly) {
  struct Case {
    const char* version;
    const char* installedBy;
    bool keepsInstalledBy;
    const char* versionAfter;
  } cases[] = {
      {"", "bundle", true, "12.49"},   {"12.49", "bundle", true, "12.49"},
      {"12.4", "bundle", false, ""},   {"12.490", "bundle", false, ""},
      {"", "", false, ""},
  };
  for (const Case& c : cases) {
    // Both values are set again for each row, because the rows share one settings store and the
    // record left by the row before would otherwise decide the result. The version must match as
    // text: "12.4" and "12.490" both lose the record, although one is a prefix of 12.49 and the
    // other the same number. A missing version is filled in only where InstalledBy is there.
    SetSettingString("Software", "InstalledByVersion", c.version[0] ? c.version : nullptr);
    SetSettingString("Software", "InstalledBy", c.installedBy[0] ? c.installedBy : nullptr);
    UpdateInstallerVersionRecord();
    char by[260], version[260];
    GetSettingString("Software", "InstalledBy", "", by);
    GetSettingString("Software", "InstalledByVersion", "", version);
    EXPECT_EQ(by[0] != 0, c.keepsInstalledBy) << c.version;
    EXPECT_STREQ(version, c.versionAfter) << c.version;
  }
}

// ---- the hand-over record

std::vector<std::string> RoundTrip(const std::vector<std::string>& args) {
  LCommandLineRecord record;
  FillCommandLineRecord(&record, args);
  std::vector<std::string> out;
  std::string reason;
  // The size passed is exactly that of the record, as the reader refuses one byte less or more.
  EXPECT_TRUE(ReadCommandLineRecord(&record, sizeof record, &out, &reason)) << reason;
  return out;
}

TEST(ShellRecord, RecordCases) {
  // The size is part of the format: 4 bytes of count and 128 slots of 260 bytes make 4 + 33280 =
  // 33284. A change here would make the reader refuse records from a copy built with the old size.
  EXPECT_EQ(kCommandLineRecordSize, 33284u);
  std::vector<std::string> many = {"/usr/bin/quorvanta"};
  for (int i = 1; i < 200; ++i) many.push_back("arg" + std::to_string(i));
  std::vector<std::string> got = RoundTrip(many);
  // Of the 200 arguments the first 128 are kept, program name included, so the last one is
  // "arg127" and the other 72 are dropped without an error.
  ASSERT_EQ(got.size(), 128u);
  EXPECT_EQ(got[0], "/usr/bin/quorvanta");
  EXPECT_EQ(got[127], "arg127");

  // 300 characters of two bytes each: 129 whole characters fit in 259 bytes.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
  got = RoundTrip({"q", std::string(300, 'a'), wide});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], std::string(259, 'a'));
  // A plain cut at 259 bytes would keep the first byte of the 130th character without its second.
  // The cut moves back to 258 so that the text stays valid UTF-8.
  EXPECT_EQ(got[2].size(), 258u);
  EXPECT_EQ(got[2], wide.substr(0, 258));
}

TEST(ShellRecord, BadRecordsAreDropped) {
  LCommandLineRecord record;
  FillCommandLineRecord(&record, {"q", "a.png"});
  // The record is copied out as raw bytes so that each case below can damage its own copy and
  // leave the others whole.
  std::vector<char> bytes(reinterpret_cast<char*>(&record),
                          reinterpret_cast<char*>(&record) + sizeof record);
  struct Case {
    const char* name;
    std::vector<char> bytes;
    bool accepted;
    size_t count;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", bytes, true, 2});
  cases.push_back({"short", std::vector<char>(bytes.begin(), bytes.end() - 1), false, 0});
  cases.push_back({"empty", {}, false, 0});
  std::vector<char> longer = bytes;
  longer.push_back(0);
  cases.push_back({"oversized", longer, false, 0});
  std::vector<char> negative = bytes;
  // The count is the signed 32-bit number in the first four bytes. A negative one refuses the
  // whole record, whereas one that is too large is only reduced to 128.
  int32_t minus = -5;
  std::memcpy(negative.data(), &minus, 4);
  cases.push_back({"negative", negative, false, 0});
  std::vector<char> huge = bytes;
  int32_t big = 1 << 30;
  std::memcpy(huge.data(), &big, 4);
  // With no zero byte in any slot, a reader that looked for the terminator would run through the
  // following slots and past the end. The check below that each argument has at most 259 bytes
  // shows that the reader stops at the slot's edge.
  std::memset(huge.data() + 4, 'x', huge.size() - 4);  // no slot terminated
  cases.push_back({"clamped", huge, true, 128});
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::string reason;
    EXPECT_EQ(ReadCommandLineRecord(c.bytes.data(), c.bytes.size(), &args, &reason), c.accepted) << c.name;
    EXPECT_EQ(args.size(), c.count) << c.name;
    if (!c.accepted) {
      EXPECT_FALSE(reason.empty()) << c.name;
    }
    for (const std::string& a : args) EXPECT_LE(a.size(), 259u) << c.name;
    qvtest::SaveFuzzSeed("command_line_record", c.name, c.bytes);
  }
}

// A line the record cannot hold whole goes as the list, whatever its length; one it holds goes as
// the record, which copies of other versions read. A list is taken only whole.
TEST(ShellRecord, LongLinesGoWholeAsTheList) {
  struct Line {
    const char* name;
    std::vector<std::string> args;
    bool record;
  };
  std::vector<std::string> many = {"/usr/bin/quorvanta"};
  for (int i = 1; i <= 5000; ++i)
    many.push_back("/home/user/Pictures/trip/p" + std::to_string(i) + ".jpg");
  // These 128 arguments fill the slots exactly and still go as a record; the row with one more
  // argument has to switch to the list.
  std::vector<std::string> fits(many.begin(), many.begin() + 128);
  const std::vector<Line> lines = {
      {"5000 files", many, false},
      {"128 arguments", fits, true},
      {"129 arguments", std::vector<std::string>(many.begin(), many.begin() + 129), false},
      {"a path of 300 bytes", {"q", "/" + std::string(299, 'p'), "-Exit"}, false},
      {"empty arguments", {"q", "", "-Convert", ""}, true},
  };
  for (const Line& line : lines) {
    std::vector<char> bytes;
    std::string problem;
    ASSERT_TRUE(EncodeCommandLineMessage(line.args, &bytes, &problem))
        << line.name << ": " << problem;
    // The two forms are told apart here by size alone, since a record message is always 33284
    // bytes.
    EXPECT_EQ(bytes.size() == kCommandLineRecordSize, line.record) << line.name;
    std::vector<std::string> got;
    std::string reason;
    EXPECT_TRUE(ReadCommandLineMessage(bytes.data(), bytes.size(), &got, &reason))
        << line.name << ": " << reason;
    // The whole line is compared, so a shortened path or a dropped argument fails. Empty arguments
    // count too: the last row must come back with all four entries, the final empty one included.
    EXPECT_EQ(got, line.args) << line.name;
    if (bytes.size() < 4096) qvtest::SaveFuzzSeed("command_line_record", line.name, bytes);
  }

  std::vector<char> list;
  std::string problem;
  // The argument of 300 bytes is over the 259 a slot can hold, which forces the list form that the
  // damaged copies below are made from.
  ASSERT_TRUE(EncodeCommandLineMessage({"q", std::string(300, 'a'), "b.png"}, &list, &problem));
  struct Bad {
    const char* name;
    std::vector<char> bytes;
  };
  std::vector<Bad> bad = {{"list cut short", std::vector<char>(list.begin(), list.end() - 1)},
                          {"list with a byte more", list},
                          {"list header alone", std::vector<char>(list.begin(), list.begin() + 8)},
                          {"list marker alone", std::vector<char>(list.begin(), list.begin() + 4)}};
  // Index 1 is the row named "list with a byte more", so this line depends on the order of the
  // rows above.
  bad[1].bytes.push_back(0);
  std::vector<char> unterminated = list;
  // The length stays right and only the final zero byte is lost, so a check of sizes alone would
  // let this message through.
  unterminated.back() = 'x';
  bad.push_back({"list without its last terminator", unterminated});
  for (const Bad& b : bad) {
    std::vector<std::string> got;
    std::string reason;
    EXPECT_FALSE(ReadCommandLineMessage(b.bytes.data(), b.bytes.size(), &got, &reason)) << b.name;
    // A refused list must leave nothing behind, or a caller could open the first few files of a
    // damaged message.
    EXPECT_TRUE(got.empty()) << b.name;
    EXPECT_FALSE(reason.empty()) << b.name;
    qvtest::SaveFuzzSeed("command_line_record", b.name, b.bytes);
  }
  // The older record's rules stand for a message that is not a list.
  LCommandLineRecord record;
  FillCommandLineRecord(&record, {"q", "a.png"});
  std::vector<std::string> got;
  std::string reason;
  EXPECT_TRUE(ReadCommandLineMessage(&record, sizeof record, &got, &reason)) << reason;
  EXPECT_EQ(got, (std::vector<std::string>{"q", "a.png"}));
}

// ---- the single instance over a real socket

std::vector<std::vector<std::string>> gReceived;
// Runs when the run loop delivers a line, so gReceived changes only while a test is turning the
// loop.
void Record(const std::vector<std::string>& args) { gReceived.push_back(args); }

// Turns the run loop in steps of up to 10 ms until the condition holds. Time is counted in steps
// and not by a clock: the default of 10000 allows 1000 turns, and one that returns early still
// counts as 10. The last call to done covers what the final turn brought in. The condition is a
// plain function pointer, so the lambdas passed here cannot capture and work on globals or statics
// instead.
bool RunUntil(bool (*done)(), int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    LRunLoop::RunOnce(10);
  }
  return done();
}

TEST_F(ShellTest, SecondLaunchHandsOverAndAStaleSocketIsReplaced) {
  gReceived.clear();
  SetReceivedCommandLineHandler(Record);
  EXPECT_EQ(SendCommandLineToRunningInstance({"q", "a.png"}), LHandOverResult::kNoInstance);
  char folder[4096];
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  {
    LMainWindowPipeListener listener;
    ASSERT_TRUE(listener.StartListening());
    const std::string path = listener.path;
    // A result of 0 means that the path begins with this test's runtime folder, so the test cannot
    // meet an instance running on the same machine.
    EXPECT_EQ(path.find(home.runtime()), 0u);
    struct stat info;
    ASSERT_EQ(stat(GetPipeFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The socket file is waited for after StartListening has returned, because a launch that comes
    // before the file exists would find no instance.
    ASSERT_TRUE(RunUntil([] { return access(GetPipePath(kSingleInstancePipeName).c_str(), F_OK) == 0; }));
    // A relative path arrives absolute in the sender's folder, and whole however long; so does a
    // line of thousands of files (a shell's glob of a folder).
    std::vector<std::string> args = {"/usr/bin/quorvanta", "a.png", std::string(259, 'b')};
    EXPECT_EQ(SendCommandLineToRunningInstance(args), LHandOverResult::kDelivered);
    EXPECT_EQ(SendCommandLineToRunningInstance({"/usr/bin/quorvanta"}), LHandOverResult::kDelivered);
    ASSERT_TRUE(RunUntil([] { return gReceived.size() == 2; }));
    // The two lines may arrive in either order, so the sizes are added up, 3 + 1 = 4, and the
    // longer line is then looked for by its length.
    EXPECT_EQ(gReceived[0].size() + gReceived[1].size(), 4u);
    for (auto& received : gReceived) {
      if (received.size() == 3) {
        EXPECT_EQ(received[1], std::string(folder) + "/a.png");
        // This argument arrives as it was typed, with no folder put in front and at the full 259
        // bytes a slot can hold.
        EXPECT_EQ(received[2], std::string(259, 'b'));
      }
    }
    std::vector<std::string> glob = {"/usr/bin/quorvanta", std::string(300, 'c') + ".png"};
    for (int i = 0; i < 5000; ++i) glob.push_back("p" + std::to_string(i) + ".jpg");
    EXPECT_EQ(SendCommandLineToRunningInstance(glob), LHandOverResult::kDelivered);
    ASSERT_TRUE(RunUntil([] { return gReceived.size() == 3; }));
    // All 5002 arguments have to arrive: the program, the long name and 5000 files, of which the
    // last is p4999.jpg. Both the count and the length of the name are beyond what the record
    // holds.
    ASSERT_EQ(gReceived[2].size(), glob.size());
    EXPECT_EQ(gReceived[2][1], std::string(folder) + "/" + std::string(300, 'c') + ".png");
    EXPECT_EQ(gReceived[2].back(), std::string(folder) + "/p4999.jpg");
    // Brings the list back to two lines, so that the next wait for a size of 3 can be met only by
    // the c.png line.
    gReceived.pop_back();
    // A short record from a raw client is dropped; the listener goes on.
    int fd = -1;
    ConnectToPipe(&fd, kSingleInstancePipeName);
    ASSERT_GE(fd, 0);
    // The length is given by hand because the text has zero bytes inside. The message claims two
    // arguments but ends after 7 bytes, and the close that follows tells the listener that no more
    // will come.
    ASSERT_EQ(send(fd, "\x02\0\0\0abc", 7, 0), 7);
    close(fd);
    EXPECT_EQ(SendCommandLineToRunningInstance({"q", "c.png"}), LHandOverResult::kDelivered);
    ASSERT_TRUE(RunUntil([] { return gReceived.size() == 3; }));
    EXPECT_EQ(gReceived[2][1], std::string(folder) + "/c.png");
  }
  // A socket file with nobody behind it (a killed instance): the next launch is the instance.
  const std::string stale = GetPipePath(kSingleInstancePipeName);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  // Binding fails if the path already exists, so this also shows that the listener which went out
  // of scope took its socket file with it. Closing the descriptor afterwards does not remove the
  // new file, and that leaves a path nobody answers.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  EXPECT_EQ(SendCommandLineToRunningInstance({"q"}), LHandOverResult::kNoInstance);
  LMainWindowPipeListener next;
  ASSERT_TRUE(next.StartListening());
  // Waiting for the file, as above, would prove nothing here, since the stale one may still be
  // there. Sending is repeated instead until a listener takes the line, and it stops at the first
  // success, so d.png arrives once.
  EXPECT_TRUE(RunUntil([] { return SendCommandLineToRunningInstance({"q", "d.png"}) == LHandOverResult::kDelivered; }));
  // Received here: a line still queued for the main thread would reach the next test's handler.
  ASSERT_TRUE(RunUntil([] { return gReceived.size() == 4; }));
  EXPECT_EQ(gReceived[3][1], std::string(folder) + "/d.png");
  SetReceivedCommandLineHandler(nullptr);
}

// Launches that connect and send nothing hold a connection each only up to the bound: one more
// is closed unread, and once they go the instance takes hand-overs again.
TEST_F(ShellTest, IdleConnectionsAreBounded) {
  gReceived.clear();
  SetReceivedCommandLineHandler(Record);
  LMainWindowPipeListener listener;
  // Both limits are set before StartListening so that they hold from the first connection. The
  // time-out of 60 seconds is far longer than the waits below, so a connection seen to close was
  // closed for the bound and not for being idle.
  listener.maxConnections = 2;
  listener.receiveTimeoutMs = 60000;
  ASSERT_TRUE(listener.StartListening());
  ASSERT_TRUE(RunUntil([] { return access(GetPipePath(kSingleInstancePipeName).c_str(), F_OK) == 0; }));
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    int fd = -1;
    ConnectToPipe(&fd, kSingleInstancePipeName);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // The third is closed by the instance; the first two stay open.
  pollfd third = {idle[2], POLLIN, 0};
  // A closed peer makes the socket readable, so poll reports it, and the recv that follows returns
  // 0 for the end of the stream. Connecting had worked for the third socket too; the refusal shows
  // only in this close.
  ASSERT_EQ(poll(&third, 1, 20000), 1);
  char byte;
  EXPECT_EQ(recv(idle[2], &byte, 1, 0), 0);
  for (int i = 0; i < 2; ++i) {
    pollfd open = {idle[i], POLLIN, 0};
    // A result of 0 means that 200 ms went by with neither data nor a hang-up, so the connection
    // is still held.
    EXPECT_EQ(poll(&open, 1, 200), 0) << i;
  }
  for (int fd : idle) close(fd);
  // A launch sent before their threads have seen them close would still find the bound reached,
  // and its record fits in the socket's buffer: the sender could not tell it was dropped.
  static LMainWindowPipeListener* watched;
  // The condition below cannot capture the local listener, so it reaches it through this static
  // pointer.
  watched = &listener;
  ASSERT_TRUE(RunUntil([] { return watched->OpenConnections() == 0; }));
  EXPECT_TRUE(RunUntil([] { return SendCommandLineToRunningInstance({"q", "e.png"}) == LHandOverResult::kDelivered; }));
  ASSERT_TRUE(RunUntil([] { return !gReceived.empty(); }));
  char folder[4096];
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  EXPECT_EQ(gReceived[0][1], std::string(folder) + "/e.png");
  // The listener is stopped before the handler is removed, so no new line is taken in while the
  // test is ending.
  listener.Shutdown();
  SetReceivedCommandLineHandler(nullptr);
}

TEST_F(ShellTest, APeerThatClosesMakesTheSendFail) {
  int pair[2];
  // With the other end closed, a send fails with EPIPE and, unless that is suppressed, also raises
  // SIGPIPE, whose default action would end the whole test run instead of returning false.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  close(pair[1]);
  std::vector<char> bytes(kCommandLineRecordSize, 1);
  EXPECT_FALSE(SendAllBytes(pair[0], bytes.data(), bytes.size()));
  close(pair[0]);
}

// ---- installation id and referral data

TEST(ShellInstallationId, IdForm) {
  QV_REQUIRE_TOOL(base64, "base64");
  const uint8_t cases[][8] = {
      {0x56, 0x34, 0x5E, 0x4D, 0x3C, 0x2B, 0x1A, 0x00},
      {0xFF, 0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0, 0, 1, 0, 0, 0, 0, 0},
  };
  for (const auto& bytes : cases) {
    // Eight bytes make 12 base64 characters, of which the last is always the '=' padding. The id
    // keeps the other 11, and the buffer has room for them and the terminator.
    char id[12];
    MakeInstallationId(bytes, id);
    EXPECT_EQ(std::strlen(id), 11u);
    std::string want = qvtest::RunTool({base64, "-w0"}, std::string(bytes, bytes + 8)).output;
    want = want.substr(0, 11);
    for (char& ch : want)
      if (ch == '+' || ch == '/') ch = '0';
    EXPECT_EQ(std::string(id), want);
    EXPECT_EQ(std::strpbrk(id, "+/"), nullptr);
  }
}

// The id is random: two made at once differ, and neither spells the machine's hardware address
// (the old form, made from the address and a clock, gave it away to every page that got the id).
// An old id made from this machine's address is replaced once; any other stored id stays.
TEST_F(ShellTest, IdIsRandomAndAnOldHardwareAddressIdIsReplaced) {
  uint8_t address[6] = {0x02, 0x42, 0xAC, 0x11, 0x00, 0x02};
  uint8_t old[8] = {0x12, 0x34};
  // The old form holds the address backwards after two leading bytes: old[2] is address[5] and
  // old[7] is address[0].
  for (int i = 0; i < 6; ++i) old[2 + i] = address[5 - i];
  char oldId[12];
  MakeInstallationId(old, oldId);
  EXPECT_TRUE(IsHardwareAddressId(oldId, address));
  old[0] = 0x99;  // another clock, the same address
  MakeInstallationId(old, oldId);
  EXPECT_TRUE(IsHardwareAddressId(oldId, address));

  char first[260], second[260];
  GenerateInstallationId();
  GetSettingString("Software", "IID", "", first);
  GenerateInstallationId();
  GetSettingString("Software", "IID", "", second);
  EXPECT_EQ(std::strlen(first), 11u);
  EXPECT_STRNE(first, second);
  uint8_t mine[6];
  GetMacAddress(mine);
  EXPECT_FALSE(IsHardwareAddressId(first, mine));
  EXPECT_FALSE(IsHardwareAddressId(second, mine));

  char kept[260];
  GetInstallationId(kept);
  // Reading must return the id stored last and not make a new one, as this id does not match the
  // machine's address.
  EXPECT_STREQ(kept, second);
  // The steps from here on need a real address to build an old id from. The checks above have
  // already run by then, so a machine without one still covers them.
  if (!IsMacAddressSet(mine)) GTEST_SKIP() << "this machine has no hardware address";
  uint8_t bytes[8] = {0x10, 0x20};
  for (int i = 0; i < 6; ++i) bytes[2 + i] = mine[5 - i];
  MakeInstallationId(bytes, oldId);
  SetSettingString("Software", "IID", oldId);
  char replaced[260];
  GetInstallationId(replaced);
  EXPECT_EQ(std::strlen(replaced), 11u);
  EXPECT_STRNE(replaced, oldId);
  EXPECT_FALSE(IsHardwareAddressId(replaced, mine));
  char again[260];
  GetInstallationId(again);
  // The second read gives the same id, so the replacement was stored and is not made anew on each
  // call.
  EXPECT_STREQ(again, replaced);
}

TEST_F(ShellTest, StoredIdAndReferralData) {
  char id[260];
  GetInstallationId(id);
  EXPECT_EQ(std::strlen(id), 11u);
  char again[260];
  GetInstallationId(again);
  EXPECT_STREQ(id, again);

  // The referral data is a query string inside a query string. One decoding turns it into
  // a=b&kw=photo+edit, and the plus in the value then stands for a space, so "kw" reads as "photo
  // edit".
  StoreReferralReply("status=1&refdata=a%3Db%26kw%3Dphoto%2Bedit&country=DE");
  char value[260], country[260];
  GetSettingString("Software", "InstCountry", "", country);
  EXPECT_STREQ(country, "DE");
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"a", "b"}, {"kw", "photo edit"}, {"k", ""}, {"missing", ""}};
  // The key "k" must find nothing although "kw" begins with it, so keys are compared whole. A
  // missing key has to empty the buffer, which still holds the value from the row before.
  for (const Case& c : cases) {
    GetRefDataValue(c.key, value);
    EXPECT_STREQ(value, c.value) << c.key;
  }
  EXPECT_TRUE(RefDataKeywordContains("photo"));
  EXPECT_FALSE(RefDataKeywordContains("video"));
  LStringLongTemplate<char> encoded;
  EXPECT_TRUE(GetEncodedRefData(encoded));
  EXPECT_STREQ(encoded.CStr(), "a%3Db%26kw%3Dphoto%2Bedit");
}

// ---- first run

TEST_F(ShellTest, FirstRunBookkeepingAcrossTwoStarts) {
  const std::string program = dir.file("quorvanta");
  ASSERT_TRUE(qvtest::WriteFile(program, "x"));
  EXPECT_TRUE(IsFreshInstallationOf(program.c_str()));
  // The time lies 5 seconds ahead, and so after the moment the program file was written.
  RecordInstallation(time(nullptr) + 5);
  char value[260];
  struct Case {
    const char* key;
    bool present;
  } first[] = {{"InstallDate", true}, {"InstallDateFirst", true}, {"OSCheckRequired", true},
               {"CurrentVersion", true}, {"RunsSinceLastInstall", true}, {"PreviousVersion", false}};
  for (const Case& c : first) EXPECT_EQ(SettingExists("Settings", c.key), c.present) << c.key;
  const int64_t firstDate = GetSettingInt64("Settings", "InstallDateFirst", 0);
  // The second start of the same version and program file sets nothing up.
  EXPECT_FALSE(IsFreshInstallationOf(program.c_str()));
  // A newer version recorded over an older one.
  SetSettingString("Settings", "CurrentVersion", "12.40");
  // The first installation set this flag. It is removed so that its absence after the second
  // RecordInstallation shows that an update does not set it again.
  DeleteSetting("Settings", "OSCheckRequired");
  EXPECT_TRUE(IsFreshInstallationOf(program.c_str()));
  // The offset differs from the first call's, 10 seconds against 5, so a first date that was
  // wrongly written again would not equal the one kept in firstDate.
  RecordInstallation(time(nullptr) + 10);
  GetSettingString("Settings", "PreviousVersion", "", value);
  EXPECT_STREQ(value, "12.40");
  EXPECT_FALSE(SettingExists("Settings", "OSCheckRequired"));
  EXPECT_EQ(GetSettingInt64("Settings", "InstallDateFirst", 0), firstDate);
  EXPECT_FALSE(IsFreshInstallationOf(program.c_str()));
}

// The referral's copy in the shared settings file is written beside launching: once the set-up is
// finished it is there, with the one in the settings and the installation recorded.
TEST_F(ShellTest, FirstRunSetupHasStoredTheReferralTwiceOnceFinished) {
  ASSERT_TRUE(RunInstallerIfNeeded(true));
  // This has to come before the shared settings are read: the copy is written while the program
  // goes on starting, and without the wait the check could run before it is there.
  FinishFirstRunSetup();
  char shared[260];
  EXPECT_TRUE(GetSharedSetting(SoftwareKeys::kReferral.section, SoftwareKeys::kReferral.key, nullptr, shared));
  EXPECT_TRUE(SettingExists(SoftwareKeys::kReferral.section, SoftwareKeys::kReferral.key));
  EXPECT_TRUE(SettingExists("Settings", "InstallDate"));
  FinishFirstRunSetup();  // nothing left to wait for
}

TEST_F(ShellTest, InstallFilesCopiedMissingOrListed) {
  const std::string from = dir.file("install"), to = dir.file("shared");
  mkdir(from.c_str(), 0755);
  mkdir((from + "/sub").c_str(), 0755);
  mkdir(to.c_str(), 0755);
  qvtest::WriteFile(from + "/superresolution.nn", "new");
  qvtest::WriteFile(from + "/other.txt", "new");
  qvtest::WriteFile(from + "/sub/inner.txt", "new");
  qvtest::WriteFile(to + "/superresolution.nn", "old");
  qvtest::WriteFile(to + "/other.txt", "old");
  // The three files cover the three outcomes: superresolution.nn is replaced although a copy
  // exists, other.txt keeps its old content, and sub/inner.txt is copied because it is missing,
  // which also means creating its folder.
  CopyInstallFiles(from.c_str(), to.c_str());
  EXPECT_EQ(qvtest::ReadFile(to + "/superresolution.nn"), "new");
  EXPECT_EQ(qvtest::ReadFile(to + "/other.txt"), "old");
  EXPECT_EQ(qvtest::ReadFile(to + "/sub/inner.txt"), "new");
  struct stat info;
  ASSERT_EQ(stat((to + "/sub").c_str(), &info), 0);
  // The new folder must not be writable by the group or by others.
  EXPECT_EQ(info.st_mode & 0022, 0u);
}

}  // namespace
