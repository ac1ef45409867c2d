// Property lists (checked against Python's plistlib), query strings and bundles.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "base/files/LFileSystem.h"
#include "base/settings/LBundle.h"
#include "base/settings/LPropertyList.h"
#include "base/settings/LQueryString.h"

namespace {

// A tree with every kind of value and texts that need care.
LPlistValue* SampleTree() {
  LPlistValue* root = NewPlistContainer(kPlistDictionary);
  // Markup characters, both kinds of quote, a two-byte and a four-byte UTF-8 character, CR LF, a
  // tab and trailing spaces: a writer that forgets an escape, or a reader that trims or folds
  // white space, changes this text.
  root->SetString("text", "a<b>&c \"q\" 'p' \xC3\xA9\xF0\x9F\x98\x80 \r\nline\ttab  ");
  root->SetString("empty", "");
  root->SetString("control", "bell\x07 cr\r");
  // Needs more than 32 bits, so a narrower integer anywhere on the way would show.
  root->Set("int", NewPlistInteger(-1234567890123LL));
  root->Set("real", NewPlistReal(0.1));
  root->Set("yes", NewPlistBoolean(true));
  root->Set("no", NewPlistBoolean(false));
  LPlistValue* data = NewPlistContainer(kPlistData);
  // The bytes begin with a zero, so their length is given as a number; strlen would find nothing
  // here. The escape \xFF ends before the x, which is no hexadecimal digit.
  data->text.AssignSubstring("\x00\x01\xFFxyz", 6, 0, 6);
  root->Set("data", data);
  LPlistValue* list = NewPlistContainer(kPlistArray);
  list->Add(NewPlistString("one"));
  // The two empty containers check that an element without children comes back as a container of
  // the same kind and is not dropped from the list.
  list->Add(NewPlistContainer(kPlistDictionary));
  list->Add(NewPlistContainer(kPlistArray));
  root->Set("list", list);
  // The caller owns the tree; both tests that call this put it straight into an LPlistHolder.
  return root;
}

std::string Xml(const LPlistValue& value) {
  LStringLongTemplate<char> out;
  WritePropertyListXml(value, out);
  return out.CStr();
}

// Writes the sample tree, parses the text and writes the result again.
TEST(PropertyList, RoundTripsEveryKindThroughItsOwnReader) {
  LPlistHolder tree(SampleTree());
  const std::string xml = Xml(*tree);
  qvtest::SaveFuzzSeed("plist", "sample.plist", xml);
  LPlistHolder back(ParsePropertyListXml(xml.c_str()));
  ASSERT_TRUE(back);
  // Equal texts alone would miss a value that the writer loses, since it would be absent from
  // both. The checks that follow therefore look into the parsed tree itself.
  EXPECT_EQ(Xml(*back), xml);
  EXPECT_STREQ(back->Get("text")->text.CStr(), tree->Get("text")->text.CStr());
  EXPECT_STREQ(back->Get("control")->text.CStr(), "bell\x07 cr\r");
  EXPECT_EQ(back->Get("int")->integer, -1234567890123LL);
  EXPECT_EQ(back->Get("real")->real, 0.1);
  EXPECT_EQ(back->Get("data")->text.Length(), 6u);
  // A string comparison would stop at the leading zero byte, so the six bytes are compared as
  // memory.
  EXPECT_EQ(memcmp(back->Get("data")->text.CStr(), "\x00\x01\xFFxyz", 6), 0);
  EXPECT_EQ(back->Get("list")->Count(), 3u);

  LPlistHolder copy(back->Copy());
  ASSERT_TRUE(copy);
  // Changing the source after the copy was made shows that the copy has entries of its own: it
  // must still write the complete text.
  back->Remove("text");
  EXPECT_EQ(Xml(*copy), xml);
  EXPECT_EQ(back->Get("text"), nullptr);
}

// Goes both ways through files: Python loads ours.plist, prints what it understood as JSON, adds
// an entry and dumps the result to theirs.plist, which is then loaded here.
TEST(PropertyList, PythonsPlistlibReadsWhatWeWriteAndWeReadWhatItWrites) {
  QV_REQUIRE_TOOL(python, "python3");
  qvtest::TempDir dir;
  LPlistHolder tree(SampleTree());
  // Control characters other than tab, LF and CR are no XML 1.0 characters at all.
  tree->Remove("control");
  ASSERT_TRUE(WritePropertyListFile(tree.Get(), dir.file("ours.plist").c_str()));
  // JSON has no form for bytes, so the script turns the data into a list of numbers for printing
  // and back into bytes before the dump. Sorted keys make the printed line independent of the
  // order in the file.
  const char* script =
      "import plistlib, sys, json\n"
      "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
      "d['data'] = list(d['data'])\n"
      "print(json.dumps(d, sort_keys=True))\n"
      "d['added'] = {'k': [1, 2.5, 'x&y']}\n"
      "d['data'] = bytes(d['data'])\n"
      "plistlib.dump(d, open(sys.argv[2], 'wb'))\n";
  auto result =
      qvtest::RunTool({python, "-c", script, dir.file("ours.plist"), dir.file("theirs.plist")});
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  // The data bytes print as 0, 1, 255 and the codes of x, y and z. json.dumps writes ASCII only,
  // so the four-byte character U+1F600 appears as the surrogate pair d83d de00.
  EXPECT_EQ(result.output,
            "{\"data\": [0, 1, 255, 120, 121, 122], \"empty\": \"\", \"int\": -1234567890123, "
            "\"list\": [\"one\", {}, []], \"no\": false, \"real\": 0.1, \"text\": \"a<b>&c "
            "\\\"q\\\" 'p' \\u00e9\\ud83d\\ude00 \\r\\nline\\ttab  \", \"yes\": true}\n");

  qvtest::SaveFuzzSeed("plist", "plistlib.plist", qvtest::ReadFile(dir.file("theirs.plist")));
  LPlistHolder theirs;
  ASSERT_TRUE(LoadPropertyListMutable(theirs, dir.file("theirs.plist").c_str()));
  const LPlistValue* added = theirs->Get("added");
  ASSERT_NE(added, nullptr);
  const LPlistValue* k = added->Get("k");
  ASSERT_NE(k, nullptr);
  // Stops the test here if the count is wrong, because the lines below index the items directly.
  ASSERT_EQ(k->Count(), 3u);
  EXPECT_EQ(k->items[0]->integer, 1);
  EXPECT_EQ(k->items[1]->real, 2.5);
  EXPECT_STREQ(k->items[2]->text.CStr(), "x&y");
  // plistlib writes CR raw, and an XML reader reads a raw CR LF as LF.
  std::string expected = tree->Get("text")->text.CStr();
  // The sample text holds a single CR, so one erase is enough. If the sample lost its CR, find
  // would give npos and erase would throw.
  expected.erase(expected.find('\r'), 1);
  EXPECT_EQ(theirs->Get("text")->text.CStr(), expected);
}

TEST(PropertyList, RefusesWhatIsNoPropertyList) {
  const char* bad[] = {
      "",
      "<plist><dict><key>a</key></dict></plist>",               // key without value
      "<plist><dict><string>a</string></dict></plist>",         // value without key
      "<plist><dict><key>a</key><what/></dict></plist>",        // unknown element
      "<plist><integer>12x</integer></plist>",                  // not a number
      "<plist><array><string>a</string>stray</array></plist>",  // text among values
      "<plist><dict><key>a</key><string>b</string></dict>",     // unterminated
      "<plist><string>a</string><string>b</string></plist>",    // two roots
  };
  // A refusal is a null result, so there is no tree to free. The text is printed on failure
  // because the loop gives no other hint which row it was.
  for (const char* text : bad) EXPECT_EQ(ParsePropertyListXml(text), nullptr) << text;
  std::string deep = "<plist>";
  // The arrays are opened and not closed, so the parser must come back with null from 5000 levels
  // of nesting.
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  EXPECT_EQ(ParsePropertyListXml(deep.c_str()), nullptr);

  // Comments, CDATA and a bare root are fine.
  const char* comments = "<!-- c --><dict><key>a</key><string><![CDATA[<x>]]>&amp;</string></dict>";
  qvtest::SaveFuzzSeed("plist", "comments.plist", std::string(comments));
  LPlistHolder fine(ParsePropertyListXml(comments));
  ASSERT_TRUE(fine);
  // CDATA is taken literally, so <x> stays text and is no element. The entity after it is decoded
  // and joined on, which gives <x>& as one string.
  EXPECT_STREQ(fine->Get("a")->text.CStr(), "<x>&");
}

TEST(PropertyList, IntegersAreDecimalUnlessMarkedHexadecimal) {
  // As other readers take them: leading zeros do not make octal.
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {{"010", 10}, {"09", 9}, {"-007", -7}, {" 42\n", 42}, {"0x1F", 31}, {"-0X10", -16}};
  for (const auto& c : cases) {
    const std::string xml = std::string("<plist><integer>") + c.text + "</integer></plist>";
    LPlistHolder value(ParsePropertyListXml(xml.c_str()));
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->kind, kPlistInteger) << c.text;
    // C's automatic base detection would read 010 as 8 and stop in 09 after the zero. White space
    // around the number is accepted, and a sign may stand before the 0x mark, so -0X10 gives -16.
    EXPECT_EQ(value->integer, c.value) << c.text;
  }
}

TEST(PropertyList, HelpersFollowTheOwnershipAndResultRules) {
  LPlistHolder number, text, other;
  ASSERT_TRUE(MakeCFNumber(42, number));
  ASSERT_TRUE(MakeCFString("ok", text));
  EXPECT_FALSE(MakeCFString(static_cast<const char*>(nullptr), other));
  // The literal is in two pieces because b, a and d are hexadecimal digits and would otherwise
  // continue the \xFF escape. The byte FF can't occur in UTF-8: the text is cut before it and the
  // call still succeeds.
  ASSERT_TRUE(
      MakeCFString("good\xFF"
                   "bad",
                   other));
  EXPECT_STREQ(other->text.CStr(), "good");

  LStringLongTemplate<char> out("before");
  // A number is not converted to text: the call fails and the output keeps what it held.
  EXPECT_FALSE(CFValueToLongString(out, number.Get()));
  EXPECT_STREQ(out.CStr(), "before");
  EXPECT_TRUE(CFValueToLongString(out, text.Get()));
  EXPECT_STREQ(out.CStr(), "ok");
  char shortOut[260] = "kept";
  EXPECT_FALSE(CFValueToShortString(shortOut, number.Get()));
  EXPECT_STREQ(shortOut, "kept");
  LPlistHolder longText(NewPlistString(std::string(300, 'x').c_str()));
  EXPECT_TRUE(CFValueToShortString(shortOut, longText.Get()));
  // The 300 characters are cut to 259, which with the terminating zero fill the 260 bytes; a cut
  // text still counts as success.
  EXPECT_EQ(strlen(shortOut), 259u);

  LPlistHolder dictionary(NewPlistContainer(kPlistDictionary));
  // The dictionary takes over the value, so the holder has to let go of it; otherwise both would
  // free it.
  dictionary->Set("n", number.Release());
  const LPlistValue* found = nullptr;
  EXPECT_TRUE(DictionaryContainsKey(dictionary.Get(), "n"));
  EXPECT_FALSE(DictionaryContainsKey(dictionary.Get(), "N"));
  EXPECT_TRUE(DictionaryGetValue(dictionary.Get(), "n", &found));
  EXPECT_EQ(found->integer, 42);
  EXPECT_FALSE(DictionaryGetValue(dictionary.Get(), "x", &found));
  LPlistHolder copy;
  ASSERT_TRUE(MakeMutableDictionaryCopy(dictionary.Get(), copy));
  // Different addresses for the same key show that the values were copied too, not shared.
  EXPECT_NE(copy->Get("n"), dictionary->Get("n"));

  // A file holding no dictionary leaves the holder as it was.
  qvtest::TempDir dir;
  LPlistHolder array(NewPlistContainer(kPlistArray));
  ASSERT_TRUE(WritePropertyListFile(array.Get(), dir.file("a.plist").c_str()));
  // The mutable loader insists on a dictionary at the root, so the array file fails just like the
  // missing one after it.
  EXPECT_FALSE(LoadPropertyListMutable(copy, dir.file("a.plist").c_str()));
  EXPECT_FALSE(LoadPropertyListMutable(copy, dir.file("missing.plist").c_str()));
  EXPECT_TRUE(copy && copy->Get("n"));
  // The holder starts out full to show that a successful load replaces the old value. This loader
  // takes a root of another kind, here an array.
  LPlistHolder loaded(NewPlistString("released"));
  EXPECT_TRUE(LoadPropertyListFile(loaded, dir.file("a.plist").c_str()));
  EXPECT_EQ(loaded->kind, kPlistArray);
}

TEST(QueryString, KeepsRepeatedKeysInOrderAndDecodesEscapes) {
  const struct {
    // Pairs come out sorted by key, and equal keys keep their order in the text. A pair with an
    // empty key is dropped, while a key without an equals sign gets an empty value. Broken escapes
    // such as %4 at the end or %zz vanish, and so does %00.
    const char* text;
    const char* pairs;  // "key=value;" for each pair in map order
  } cases[] = {
      {"k=1&k=2&a=x", "a=x;k=1;k=2;"},
      {"a=&b=2", "a=;b=2;"},
      {"=x&b=1", "b=1;"},
      {"flag&n=1", "flag=;n=1;"},
      {"v=%41%42+c", "v=AB c;"},
      {"v=a%4", "v=a;"},
      {"v=a%00b&w=%zz!", "v=ab;w=!;"},
      {"k%3D=v%26w&x=1", "k==v&w;x=1;"},
  };
  for (const auto& c : cases) {
    LStringMap map;
    ParseQueryString(map, c.text);
    std::string pairs;
    for (const LStringMapNode* n = map.First(); n; n = LStringMap::Next(n))
      pairs += std::string(n->key.CStr()) + "=" + n->value->CStr() + ";";
    EXPECT_EQ(pairs, c.pairs) << c.text;
  }
  LStringLongTemplate<char> out;
  // The result counts characters read from the input, not characters written: k=v%26w is 7 long
  // and decodes to 5. The escaped ampersand does not end the value, only the raw one does.
  EXPECT_EQ(UrlDecodeUntilChar(out, "k=v%26w&x", '&'), 7u);
  EXPECT_STREQ(out.CStr(), "k=v&w");
}

TEST(Bundle, ReadsTheInfoDictionaryOfAFolder) {
  qvtest::TempDir dir;
  LPtr<LBundle> bundle;
  CreateBundleFromPath(bundle, dir.file("missing").c_str());
  EXPECT_TRUE(bundle.IsNull());

  const std::string folder = dir.file("Tool.app");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  CreateBundleFromPath(bundle, folder.c_str());
  ASSERT_FALSE(bundle.IsNull());
  EXPECT_EQ(bundle->path, folder);
  // A folder without an Info.plist still makes a bundle; lookups then give the fallback.
  EXPECT_STREQ(bundle->GetInfoString("CFBundleVersion", "none"), "none");

  ASSERT_EQ(mkdir((folder + "/Contents").c_str(), 0755), 0);
  LPlistHolder info(NewPlistContainer(kPlistDictionary));
  info->SetString("CFBundleVersion", "3.1");
  ASSERT_TRUE(WritePropertyListFile(info.Get(), (folder + "/Contents/Info.plist").c_str()));
  // The bundle is made anew because the Info.plist was written after the first one had been
  // created.
  CreateBundleFromPath(bundle, folder.c_str());
  ASSERT_FALSE(bundle.IsNull());
  EXPECT_STREQ(bundle->GetInfoString("CFBundleVersion", "none"), "3.1");

  // A bundle deep below long folders (once refused beyond 259 bytes) is made and read.
  std::string deep = qvtest::LongPath(dir.path(), 600);
  deep += "/Tool.app";
  ASSERT_TRUE(CreateFolderRecursive((deep + "/Contents").c_str()));
  ASSERT_TRUE(WritePropertyListFile(info.Get(), (deep + "/Contents/Info.plist").c_str()));
  CreateBundleFromPath(bundle, deep.c_str());
  ASSERT_FALSE(bundle.IsNull());
  // The whole path is compared, so a cut anywhere along it would show.
  EXPECT_EQ(bundle->path, deep);
  EXPECT_STREQ(bundle->GetInfoString("CFBundleVersion", "none"), "3.1");
}

}  // namespace
