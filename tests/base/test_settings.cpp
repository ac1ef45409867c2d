// The settings store: values, numbers, sections, key handles, enumeration, the file on disk
// (a private property list that other readers accept), and sharing between processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SettingsTestSupport.h"
#include "base/files/LFileSystem.h"
#include "base/settings/LEncipheredSettings.h"
#include "base/settings/LLockFile.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LPropertyList.h"
#include "base/settings/LSettings.h"

namespace {

using qvtest::SettingsTest;

std::string Get(const char* section, const char* key, const char* def = "<default>") {
  char out[260];
  GetSettingString(section, key, def, out);
  return out;
}

// Every key of the domain file, read by our own plist reader straight from disk.
std::vector<std::string> KeysOnDisk(const std::string& file) {
  std::vector<std::string> keys;
  LPlistHolder list;
  if (!LoadPropertyListFile(list, file.c_str())) return keys;
  for (const LPlistEntry& entry : list->entries) keys.push_back(entry.key.CStr());
  return keys;
}

TEST_F(SettingsTest, ReadsDefaultsUntilAValueIsStored) {
  char out[260];
  EXPECT_FALSE(GetSettingString("Settings", "Missing", "fallback", out));
  EXPECT_STREQ(out, "fallback");
  EXPECT_FALSE(SettingExists("Settings", "Missing"));
  EXPECT_FALSE(FileExists(PreferencesFile().c_str())) << "reading creates nothing";

  EXPECT_TRUE(SetSettingString("Settings", "Empty", ""));
  EXPECT_TRUE(GetSettingString("Settings", "Empty", "fallback", out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(SettingExists("Settings", "Empty"));

  // With or without a trailing '/', a section addresses the same keys.
  SetSettingString("Software/", "Version", "1.2");
  EXPECT_EQ(Get("Software", "Version"), "1.2");
  // Names compare exactly for single values.
  EXPECT_EQ(Get("software", "Version"), "<default>");

  // A null value removes the key.
  SetSettingString("Software", "Version", nullptr);
  EXPECT_FALSE(SettingExists("Software", "Version"));
}

TEST_F(SettingsTest, NumbersFollowTheCLibraryReadersWithDefaultsForEmptyValues) {
  const struct {
    const char* stored;  // null: not stored
    int32_t asInt;
    int64_t asInt64;
    double asDouble;
  } cases[] = {
      {nullptr, -5, -5, -5.0},
      {"", -5, -5, -5.0},
      {"12abc", 12, 12, 12.0},
      {"abc", 0, 0, 0.0},
      {"  -7", -7, -7, -7.0},
      {"1.75e2", 1, 1, 175.0},
      {"4294967297", 1, 4294967297LL, 4294967297.0},
      {"9223372036854775808", -1, INT64_MAX, 9223372036854775808.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    if (c.stored)
      SetSettingString("Numbers", "N", c.stored);
    else
      DeleteSetting("Numbers", "N");
    EXPECT_EQ(GetSettingInt("Numbers", "N", -5), c.asInt);
    EXPECT_EQ(GetSettingInt64("Numbers", "N", -5), c.asInt64);
    EXPECT_EQ(GetSettingDouble("Numbers", "N", -5.0), c.asDouble);
    EXPECT_EQ(GetSettingFloat("Numbers", "N", -5.0f), float(c.asDouble));
  }
}

TEST_F(SettingsTest, LongValuesAreCutOnACharacterBoundaryOnlyInTheShortRead) {
  std::string value(257, 'a');
  value += "\xE2\x82\xAC\xE2\x82\xAC";  // 263 bytes, a euro sign across byte 259
  SetSettingString("Settings", "Long", value.c_str());
  EXPECT_EQ(Get("Settings", "Long"), std::string(257, 'a'));
  LStringLongTemplate<char> whole;
  EXPECT_TRUE(GetSettingLongString("Settings", "Long", "", whole));
  EXPECT_EQ(whole.CStr(), value);
  EXPECT_FALSE(GetSettingLongString("Settings", "Absent", "dflt", whole));
  EXPECT_STREQ(whole.CStr(), "dflt");

  // Ill-formed UTF-8 keeps its well-formed start; texts that XML handles with care survive.
  SetSettingString("Settings", "Bad", "ok\xC3(rest");
  EXPECT_EQ(Get("Settings", "Bad"), "ok");
  const char* tricky = "<a href=\"x\">&amp;</a>\r\n\tline 2\r\n";
  SetSettingString("Settings", "Tricky", tricky);
  EXPECT_EQ(Get("Settings", "Tricky"), tricky);
}

TEST_F(SettingsTest, DeletingKeysTwinsAndSections) {
  SetSettingString("Email", "SMTPPassword", "plain");
  SetSettingEncrypted("Email", "SMTPPassword", "secret");
  SetSettingString("email", "Lower", "x");
  SetSettingString("EMAIL/", "Upper", "x");
  SetSettingString("EmailDefs", "Keep", "x");
  SetSettingString("Settings", "Keep", "x");

  DeleteSetting("Email", "SMTPPassword");
  EXPECT_FALSE(SettingExists("Email", "SMTPPassword"));
  EXPECT_FALSE(SettingExists("Email", "__SMTPPassword"));

  DeleteSettingsSection("Email");
  EXPECT_EQ(KeysOnDisk(PreferencesFile()),
            (std::vector<std::string>{"EmailDefs/Keep", "Settings/Keep"}));
}

TEST_F(SettingsTest, KeyHandlesCreateLevelMarkersOnceAndFindSubKeys) {
  LSettingsKey root("PushNotifications");
  LSettingsKey note(root, "n42");
  EXPECT_STREQ(note.path, "PushNotifications/n42/");
  EXPECT_FALSE(root.HasSubKey("n42"));
  EXPECT_TRUE(note.SetString("Viewed", "1"));
  EXPECT_EQ(KeysOnDisk(PreferencesFile()),
            (std::vector<std::string>{"PushNotifications/", "PushNotifications/n42/",
                                      "PushNotifications/n42/Viewed"}));
  EXPECT_EQ(Get("PushNotifications/", "n42/"), "n42");
  EXPECT_EQ(Get("PushNotifications", ""), "PushNotifications");

  // A marker changed by hand stays: markers are only made where none is.
  SetSettingString("PushNotifications", "", "edited");
  EXPECT_TRUE(note.SetString("Viewed", "2"));
  EXPECT_EQ(Get("PushNotifications", ""), "edited");
  char out[260];
  EXPECT_TRUE(note.GetStringNoDefault("Viewed", out));
  EXPECT_STREQ(out, "2");

  EXPECT_TRUE(root.HasSubKey("N42"));  // prefix scans ignore case
  EXPECT_FALSE(root.HasSubKey("n4"));
  note.DeleteValue("Viewed");
  EXPECT_FALSE(note.GetStringNoDefault("Viewed", out));
  EXPECT_FALSE(root.HasSubKey("n42"));  // its level marker alone is no child

  // Multiple '/' count as one level and stay in its text.
  CreateSettingsKeyPath(kPreferencesCurrentUser, "/A//b/");
  EXPECT_EQ(Get("A//", ""), "A");
  EXPECT_EQ(Get("A//b", ""), "b");
}

TEST_F(SettingsTest, SubKeyEnumerationWalksEachNameOnceInCaseInsensitiveOrder) {
  for (const char* key : {"banana/x", "Apple/y", "apple/z", "cherry", "/empty", "Date/q/r"})
    SetSettingString("Fruit", key, "1");
  SetSettingString("Fruits", "zz/x", "1");
  std::vector<std::string> walk;
  char name[260] = "";
  std::string after;
  while (FindNextSettingsSubKeyName(kPreferencesCurrentUser, "Fruit/", after.c_str(), name)) {
    walk.push_back(name);
    after = name;
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"Apple", "banana", "cherry", "Date"}));
  EXPECT_STREQ(name, "");
}

TEST_F(SettingsTest, TheDomainFileIsAPrivatePropertyListOthersCanRead) {
  SetSettingString("Settings", "Text", "caf\xC3\xA9 & <tags> \"q\"\r\n");
  SetSettingString("Settings", "Number", "12");
  struct stat info;
  ASSERT_EQ(stat(PreferencesFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  QV_REQUIRE_TOOL(xmllint, "xmllint");
  auto lint = qvtest::RunTool({xmllint, "--noout", PreferencesFile()});
  EXPECT_EQ(lint.exitCode, 0) << lint.errorOutput;
  QV_REQUIRE_TOOL(python, "python3");
  auto py = qvtest::RunTool({python, "-c",
                             "import plistlib,sys,json;"
                             "print(json.dumps(plistlib.load(open(sys.argv[1],'rb')),sort_keys=1))",
                             PreferencesFile()});
  EXPECT_EQ(
      py.output,
      "{\"Settings/Number\": \"12\", \"Settings/Text\": \"caf\\u00e9 & <tags> \\\"q\\\"\\r\\n\"}\n")
      << py.errorOutput;

  // Values that other tools stored as numbers or booleans read as their text.
  auto edit = qvtest::RunTool({python, "-c",
                               "import plistlib,sys;p=sys.argv[1];d=plistlib.load(open(p,'rb'));"
                               "d['Settings/Int']=7;d['Settings/On']=True;d['Settings/List']=[1];"
                               "plistlib.dump(d,open(p,'wb'))",
                               PreferencesFile()});
  ASSERT_EQ(edit.exitCode, 0) << edit.errorOutput;
  EXPECT_EQ(GetSettingInt("Settings", "Int", 0), 7);
  EXPECT_EQ(Get("Settings", "On"), "1");
  EXPECT_FALSE(SettingExists("Settings", "List"));
  EXPECT_EQ(Get("Settings", "Number"), "12");
}

TEST_F(SettingsTest, ADamagedFileReadsAsEmptyAndIsKeptAsideBeforeTheNextWrite) {
  SetSettingString("Settings", "Old", "1");
  const std::string garbage = "<plist><dict><key>Settings/Old</key>";
  ASSERT_TRUE(qvtest::WriteFile(PreferencesFile(), garbage));
  EXPECT_FALSE(SettingExists("Settings", "Old"));
  EXPECT_TRUE(SetSettingString("Settings", "New", "2"));
  EXPECT_EQ(qvtest::ReadFile(PreferencesFile() + ".damaged"), garbage);
  EXPECT_EQ(Get("Settings", "New"), "2");
}

// A file cut short (a full disk, the machine going down) keeps every setting it still holds
// whole, wherever the cut falls: a value cut in its text, its end tag or between pairs; a key
// whose value was cut is gone, never kept with part of its value. Text out of place between pairs
// costs nothing either. The damaged file is set aside at the next change, which keeps them.
TEST_F(SettingsTest, AFileCutShortKeepsEverySettingItHoldsWhole) {
  LPlistHolder list(NewPlistContainer(kPlistDictionary));
  ASSERT_TRUE(list);
  constexpr int kKeys = 300;
  char key[32], value[32];
  for (int i = 0; i < kKeys; ++i) {
    std::snprintf(key, sizeof key, "Settings/K%03d", i);
    std::snprintf(value, sizeof value, "value %d", i * 7);
    ASSERT_TRUE(list->SetString(key, value));
  }
  LStringLongTemplate<char> written;
  WritePropertyListXml(*list, written);
  const std::string whole = written.CStr();
  // Where each value's end tag ends: the key is whole in a text that reaches it.
  std::vector<size_t> ends;
  for (int i = 0; i < kKeys; ++i) {
    std::snprintf(key, sizeof key, "<key>Settings/K%03d</key>", i);
    ends.push_back(whole.find("</string>", whole.find(key)) + 9);
  }
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  const size_t half = whole.size() / 2, k150 = ends[150];
  const struct {
    const char* name;
    std::string text;
    size_t cut;  // keys whose value ends up to here read
  } cases[] = {
      {"half", whole.substr(0, half), half},
      {"in a value's text", whole.substr(0, k150 - 12), k150 - 12},
      {"in a value's end tag", whole.substr(0, k150 - 3), k150 - 3},
      {"after a value", whole.substr(0, k150), k150},
      {"after a key", whole.substr(0, whole.find("</key>", k150) + 6), k150},
      {"stray text between pairs", whole.substr(0, k150) + "stray text" + whole.substr(k150),
       whole.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(qvtest::WriteFile(PreferencesFile(), c.text));
    int kept = 0;
    for (int i = 0; i < kKeys; ++i) {
      std::snprintf(key, sizeof key, "K%03d", i);
      const bool read = SettingExists("Settings", key);
      kept += read;
      EXPECT_EQ(read, ends[size_t(i)] <= c.cut) << key;
      if (read) {
        EXPECT_EQ(Get("Settings", key), "value " + std::to_string(i * 7)) << key;
      }
    }
    EXPECT_GT(kept, 0);
  }
  ASSERT_TRUE(qvtest::WriteFile(PreferencesFile(), cases[0].text));
  EXPECT_TRUE(SetSettingString("Settings", "New", "2"));
  EXPECT_EQ(qvtest::ReadFile(PreferencesFile() + ".damaged"), cases[0].text);
  const std::vector<std::string> keys = KeysOnDisk(PreferencesFile());
  EXPECT_EQ(
      keys.size(),
      size_t(std::count_if(ends.begin(), ends.end(), [&](size_t end) { return end <= half; })) + 1);
  EXPECT_EQ(Get("Settings", "K000"), "value 0");
  EXPECT_EQ(Get("Settings", "New"), "2");
}

// A save killed before its rename leaves the replacement in the settings folder: the next start
// removes those whose process is gone and that no one holds locked, and those named without a
// process once an hour old; running copies' own, fresh ones and other files stay. A save names
// its replacement with its process.
TEST_F(SettingsTest, ReplacementsKilledSavesLeftGoAtTheNextStart) {
  ASSERT_TRUE(SetSettingString("Settings", "Kept", "1"));
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string deadTag = ".qvtext-" + std::to_string(dead) + "-";
  const std::set<std::string> stale = {deadTag + "a1b2c3", ".qvtext-Zx9Q2w"};
  const std::set<std::string> kept = {
      deadTag + "j1k2l3",                                  // held locked by its writer
      ".qvtext-Ab12Cd",                                    // fresh, of a save under way
      ".qvtext-" + std::to_string(getppid()) + "-d4e5f6",  // of a running program
      OwnTextReplacementPrefix() + "g7h8i9",               // this process's own
      // Not ours: a longer name, another name, a name without the leading dot.
      ".qvtext-Zx9Q2wX",
      ".qvtextnotes",
      deadTag.substr(1) + "m4n5o6",
  };
  for (const std::string& name : stale) ASSERT_TRUE(qvtest::WriteFile(config + "/" + name, "half"));
  for (const std::string& name : kept) ASSERT_TRUE(qvtest::WriteFile(config + "/" + name, "keep"));
  const timespec hoursAgo[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
  for (const char* name : {".qvtext-Zx9Q2w", ".qvtext-Zx9Q2wX"})
    ASSERT_EQ(utimensat(AT_FDCWD, (config + "/" + name).c_str(), hoursAgo, 0), 0);
  const int lockFd = open((config + "/" + deadTag + "j1k2l3").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lockFd, 0);
  ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
  EXPECT_EQ(RemoveStalePreferencesFiles(), 2);
  close(lockFd);
  for (const std::string& name : stale)
    EXPECT_FALSE(FileExists((config + "/" + name).c_str())) << name;
  for (const std::string& name : kept)
    EXPECT_TRUE(FileExists((config + "/" + name).c_str())) << name;
  EXPECT_EQ(Get("Settings", "Kept"), "1");
}

TEST_F(SettingsTest, ForeignDomainsArePlainFileNames) {
  EXPECT_TRUE(SetForeignSetting("PhotoTool", "Software", "InstallerSVar", "Waraon"));
  EXPECT_TRUE(SetForeignSettingDigit("PhotoTool", "Settings", "Runs", 3));
  EXPECT_FALSE(SetForeignSettingDigit("PhotoTool", "Settings", "Runs", 10));
  LPlistHolder list;
  ASSERT_TRUE(LoadPropertyListFile(list, (config + "/com.ostrelsoftware.phototool.plist").c_str()));
  EXPECT_STREQ(list->Get("Software/InstallerSVar")->text.CStr(), "Waraon");
  EXPECT_STREQ(list->Get("Settings/Runs")->text.CStr(), "3");

  // A name that would lead out of the folder, or hold a separator, writes nothing.
  for (const char* name : {"../../escape", "a/b", "", "x y"})
    EXPECT_FALSE(SetForeignSetting(name, "S", "K", "v")) << name;
  EXPECT_FALSE(FileExists((dir.path() + "/escape.plist").c_str()));
}

TEST_F(SettingsTest, AProcessReadsWhatAnotherWroteAtItsNextRead) {
  SetSettingString("Shared", "Value", "parent");
  EXPECT_EQ(Get("Shared", "Value"), "parent");
  // Several changes in a row from another process, each of the same size as the last.
  for (const char* value : {"child1", "child2", "child3"}) {
    ASSERT_TRUE(
        qvtest::RunInProcesses(1, [&](int) { return SetSettingString("Shared", "Value", value); }));
    EXPECT_EQ(Get("Shared", "Value"), value);
  }
}

// A record read key by key looks at the file once: another process's change made meanwhile is
// read after the snapshot, by other threads at once, and this process's own changes at once.
TEST_F(SettingsTest, ASnapshotLooksAtTheFileOnceAndSeesItsOwnProcesssChanges) {
  SetSettingString("Snap", "Theirs", "before");
  const auto otherProcessSets = [](const char* value) {
    return qvtest::RunInProcesses(1,
                                  [&](int) { return SetSettingString("Snap", "Theirs", value); });
  };
  {
    const LPreferencesSnapshot snapshot(kPreferencesDomain);
    EXPECT_EQ(Get("Snap", "Theirs"), "before");
    ASSERT_TRUE(otherProcessSets("after"));
    {
      // Nested, and one of another domain, change nothing.
      const LPreferencesSnapshot inner(kPreferencesDomain);
      const LPreferencesSnapshot foreign("org.example.other");
      EXPECT_EQ(Get("Snap", "Theirs"), "before");
    }
    EXPECT_EQ(Get("Snap", "Theirs"), "before");
    std::string elsewhere;
    std::thread([&] { elsewhere = Get("Snap", "Theirs"); }).join();
    EXPECT_EQ(elsewhere, "after");
  }
  EXPECT_EQ(Get("Snap", "Theirs"), "after");
  {
    const LPreferencesSnapshot snapshot(kPreferencesDomain);
    EXPECT_EQ(Get("Snap", "Mine", "none"), "none");
    ASSERT_TRUE(SetSettingString("Snap", "Mine", "m"));
    EXPECT_EQ(Get("Snap", "Mine"), "m");
    ASSERT_TRUE(otherProcessSets("later"));
  }
  EXPECT_EQ(Get("Snap", "Theirs"), "later");
  EXPECT_EQ(KeysOnDisk(PreferencesFile()).size(), 2u);
}

TEST_F(SettingsTest, ConcurrentProcessesAndThreadsLoseNoKey) {
  constexpr int kKeys = 200;
  ASSERT_TRUE(qvtest::RunInProcesses(2, [](int process) {
    char key[32], value[32];
    for (int i = 0; i < kKeys; ++i) {
      snprintf(key, sizeof key, "P%dK%03d", process, i);
      snprintf(value, sizeof value, "%d", i);
      if (!SetSettingString("Race", key, value)) return false;
      // Reading between the writes keeps the other process's changes flowing in.
      if (GetSettingInt("Race", key, -1) != i) return false;
    }
    return true;
  }));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i)
        SetSettingString("Race", ("T" + std::to_string(t) + "K" + std::to_string(i)).c_str(), "x");
    });
  for (auto& thread : threads) thread.join();

  int found = 0;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kKeys; ++i) {
      char key[32];
      snprintf(key, sizeof key, "P%dK%03d", p, i);
      found += GetSettingInt("Race", key, -1) == i;
    }
  EXPECT_EQ(found, 2 * kKeys);
  EXPECT_EQ(KeysOnDisk(PreferencesFile()).size(), size_t(2 * kKeys + 100));
}

// A writer waiting for the settings gets its turn while another process changes them again and
// again, each change holding the lock as long as a slow disk takes to store the file: the other
// one's next change waits behind it rather than slipping in at each end.
TEST_F(SettingsTest, AWaitingChangeGetsItsTurnBetweenAnotherProcesssChanges) {
  ASSERT_TRUE(SetSettingString("Turn", "First", "1"));
  const std::string lockPath = config + "/." + kPreferencesDomain + ".plist.lock";
  int stop[2], started[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(started), 0);
  const pid_t busy = fork();
  if (busy == 0) {
    close(stop[1]);
    close(started[0]);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    char byte = 0;
    for (int round = 0; round < 2000 && read(stop[0], &byte, 1) < 0; ++round) {
      LLockFile lock(lockPath.c_str(), true);
      if (!lock.locked()) _exit(1);
      if (round == 0 && write(started[1], &byte, 1) != 1) _exit(1);
      usleep(20000);
    }
    _exit(0);
  }
  ASSERT_GT(busy, 0);
  close(stop[0]);
  close(started[1]);
  char byte = 0;
  EXPECT_EQ(read(started[0], &byte, 1), 1);
  EXPECT_TRUE(SetSettingString("Turn", "Second", "2"));
  EXPECT_EQ(write(stop[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(busy, &status, 0), busy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(stop[1]);
  close(started[0]);
  EXPECT_EQ(Get("Turn", "First"), "1");
  EXPECT_EQ(Get("Turn", "Second"), "2");
}

TEST_F(SettingsTest, ABatchStoresItsChangesOnceWhenTheOutermostEnds) {
  SetSettingString("Batch", "Before", "1");
  struct stat before;
  ASSERT_EQ(stat(PreferencesFile().c_str(), &before), 0);
  {
    LPreferencesBatch outer(kPreferencesDomain);
    {
      LPreferencesBatch inner(kPreferencesDomain);
      SetSettingString("Batch", "A", "a");
      SetSettingString("Batch", "Before", "2");
    }
    SetSettingString("Batch", "B", "b");
    // This process reads its changes; the file is not replaced until the outermost ends.
    EXPECT_EQ(Get("Batch", "A"), "a");
    EXPECT_EQ(Get("Batch", "Before"), "2");
    struct stat during;
    ASSERT_EQ(stat(PreferencesFile().c_str(), &during), 0);
    EXPECT_EQ(during.st_ino, before.st_ino);
    EXPECT_EQ(KeysOnDisk(PreferencesFile()).size(), 1u);
  }
  EXPECT_EQ(KeysOnDisk(PreferencesFile()).size(), 3u);
  // Another process sees all of them.
  EXPECT_TRUE(qvtest::RunInProcesses(1, [&](int) {
    return Get("Batch", "A") == "a" && Get("Batch", "B") == "b" && Get("Batch", "Before") == "2";
  }));
  // A batch that changes nothing leaves the file alone.
  ASSERT_EQ(stat(PreferencesFile().c_str(), &before), 0);
  {
    LPreferencesBatch batch(kPreferencesDomain);
    SetSettingString("Batch", "A", "a");
  }
  struct stat after;
  ASSERT_EQ(stat(PreferencesFile().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A batch may span a wait (a launch that asks the user something): others write meanwhile, and
// its end lays its own changes over theirs, key by key.
TEST_F(SettingsTest, ABatchKeepsNoProcessWaitingAndMergesAtItsEnd) {
  SetSettingString("Open", "Kept", "1");
  SetSettingString("Open", "Dropped", "1");
  SetSettingString("Open", "Shared", "theirs");
  // The other process starts before the batch (a child forked during it would share its copy).
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    char byte;
    const bool ok = read(go[0], &byte, 1) == 1 && SetSettingString("Open", "Theirs", "t") &&
                    SetSettingString("Open", "Kept", "2") && GetSettingInt("Open", "Mine", -1) == -1;
    _exit(ok ? 0 : 1);
  }
  {
    LPreferencesBatch batch(kPreferencesDomain);
    SetSettingString("Open", "Mine", "m");
    SetSettingString("Open", "Shared", "mine");
    DeleteSetting("Open", "Dropped");
    // The other process writes without waiting for the batch to end.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = -1;
    for (int i = 0; i < 200 && waitpid(other, &status, WNOHANG) == 0; ++i) usleep(50000);
    if (kill(other, 0) == 0) {
      kill(other, SIGKILL);
      waitpid(other, nullptr, 0);
    }
    close(go[0]);
    close(go[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process waited";
    const std::vector<std::string> onDisk = KeysOnDisk(PreferencesFile());
    EXPECT_EQ(std::count(onDisk.begin(), onDisk.end(), "Open/Mine"), 0);
  }
  EXPECT_TRUE(qvtest::RunInProcesses(1, [](int) {
    char text[16];
    GetSettingString("Open", "Shared", "", text);
    return GetSettingInt("Open", "Kept", -1) == 2 && GetSettingInt("Open", "Dropped", -1) == -1 &&
           std::string(text) == "mine";
  }));
  EXPECT_EQ(Get("Open", "Theirs"), "t");
  EXPECT_EQ(Get("Open", "Mine"), "m");
}

TEST_F(SettingsTest, BatchesAndSingleWritesOfTwoProcessesLoseNoKey) {
  constexpr int kRounds = 40;
  ASSERT_TRUE(qvtest::RunInProcesses(2, [](int process) {
    char key[32];
    for (int i = 0; i < kRounds; ++i) {
      if (process == 0) {
        LPreferencesBatch batch(kPreferencesDomain);
        for (const char* prefix : {"X", "Y"}) {
          snprintf(key, sizeof key, "%s%03d", prefix, i);
          if (!SetSettingString("Mixed", key, "1")) return false;
        }
      } else {
        snprintf(key, sizeof key, "Z%03d", i);
        if (!SetSettingString("Mixed", key, "1")) return false;
      }
    }
    return true;
  }));
  EXPECT_EQ(KeysOnDisk(PreferencesFile()).size(), size_t(3 * kRounds));
}

}  // namespace
