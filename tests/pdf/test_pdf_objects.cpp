// PDF values: reference counting, string and name behaviour, dictionary look-ups with parents and
// the typed getters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFObject.h"

namespace {

// Shared by the tests that count destructions, so each of them sets it back to 0 before creating
// its objects. It is atomic because in the threaded test the destructor runs on whichever thread
// releases last.
std::atomic<int> g_destroyed{0};

class CountedNull : public LPDFNull {
 public:
  ~CountedNull() override { ++g_destroyed; }
};

// The explicit length keeps zero bytes in the result. Hex strings come out decoded, so the digits
// 48656C6C6F give "Hello".
std::string Bytes(const LPDFString& s) {
  LByteBuffer b;
  s.GetBytes(b);
  return std::string(reinterpret_cast<const char*>(b.data.Get()), b.length);
}

// Stores the digits undecoded, marked as hexadecimal. The new object is returned with no reference
// taken, so the caller has to put it in a holder.
LPDFString* Hex(const char* digits) {
  LPDFString* s = new LPDFString;
  s->SetBytes(digits, strlen(digits), true);
  return s;
}

// A dictionary parsed from text with a memory-backed file as owner.
struct ParsedDict {
  // Must be declared before dict: members are destroyed in reverse order, and the dictionary was
  // given a pointer to this file.
  LPDFFile file;
  LPDFHolder<LPDFDictionary> dict;
  explicit ParsedDict(const char* text) {
    file.OpenMemory(text, strlen(text));
    dict = LPDFHolder<LPDFDictionary>(new LPDFDictionary(&file));
    dict->Parse(reinterpret_cast<const uint8_t*>(text), strlen(text));
  }
};

}  // namespace

TEST(PDFObjects, ReferenceCountingDestroysOnceOnLastRelease) {
  g_destroyed = 0;
  LPDFObject* o = new CountedNull;
  EXPECT_EQ(o->GetRefCount(), 0);
  // A new object starts at 0 references, so the first owner brings it to 1 here and later owners
  // use AddRef.
  TakeFirstRef(o);
  EXPECT_EQ(o->GetRefCount(), 1);
  AddRef(o);
  // a and b stand for the two counted references, while o is an uncounted alias that must not be
  // used once b is released.
  LPDFObject* a = o;
  LPDFObject* b = o;
  // Releasing also nulls the caller's pointer, even when the object lives on through another
  // reference.
  ReleaseRef(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(g_destroyed, 0);
  ReleaseRef(&b);
  EXPECT_EQ(g_destroyed, 1);
  LPDFObject* none = nullptr;
  ReleaseRef(&none);  // nothing happens
  EXPECT_EQ(g_destroyed, 1);

  // AssignRef moves one reference from the old value to the new one.
  LPDFObject* x = new CountedNull;
  LPDFObject* y = new CountedNull;
  LPDFObject* slot = nullptr;
  // slot takes a reference of its own: x goes from 0 to 1. The next assignment drops it to 0 and
  // destroys x, which lifts the counter from 1 to 2.
  AssignRef(&slot, &x);
  EXPECT_EQ(x->GetRefCount(), 1);
  AssignRef(&slot, &y);
  EXPECT_EQ(g_destroyed, 2);  // x had no other holder
  EXPECT_EQ(y->GetRefCount(), 1);
  ReleaseRef(&slot);
  EXPECT_EQ(g_destroyed, 3);
}

TEST(PDFObjects, ConcurrentReleasesDestroyExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    g_destroyed = 0;
    LPDFObject* o = new CountedNull;
    TakeFirstRef(o);
    // One first reference and seven more make eight, one for each thread below.
    for (int i = 1; i < 8; ++i) AddRef(o);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([o] {
        // Each thread needs its own pointer variable, because ReleaseRef writes null into the one
        // it is given.
        LPDFObject* mine = o;
        ReleaseRef(&mine);
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(g_destroyed, 1);
  }
}

TEST(PDFObjects, ContainersHoldOneReferenceEach) {
  g_destroyed = 0;
  LPDFObject* element = new CountedNull;
  {
    LPDFHolder<LPDFArray> array(new LPDFArray);
    array->Append(element);
    // The same object appended twice is counted twice, once for each slot.
    array->Append(element);
    EXPECT_EQ(element->GetRefCount(), 2);
    LPDFHolder<LPDFDictionary> dict(new LPDFDictionary);
    dict->SetValue("K", element);
    EXPECT_EQ(element->GetRefCount(), 3);
    // GetAt returns a pointer that already carries a reference, so it is adopted rather than
    // counted again: 3 becomes 4. Leaving the block gives back one from got, one from dict and two
    // from array.
    LPDFHolder<LPDFObject> got = LPDFHolder<LPDFObject>::Adopt(array->GetAt(1));
    EXPECT_EQ(element->GetRefCount(), 4);
    EXPECT_EQ(array->GetAt(2), nullptr);
    EXPECT_EQ(array->GetAt(-1), nullptr);
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(PDFObjects, HexStringsDecodeOnDemand) {
  LPDFHolder<LPDFString> hello(Hex("48656C6C6F"));
  // The length counts stored digits until the string is decoded: 10 digits for 5 bytes.
  EXPECT_EQ(hello->GetLength(), 10u);
  EXPECT_TRUE(hello->IsHex());
  EXPECT_EQ(Bytes(*hello.Get()), "Hello");
  EXPECT_TRUE(hello->EqualsText("Hello"));
  EXPECT_FALSE(hello->EqualsText("Hell"));
  EXPECT_FALSE(hello->EqualsText(nullptr));
  LPDFString plain("Hello");
  EXPECT_TRUE(plain.Equals(*hello.Get()));
  EXPECT_TRUE(hello->Equals(plain));

  LPDFHolder<LPDFString> odd(Hex("414"));
  // Three digits do not form whole bytes, so the string stays hexadecimal with its length of 3,
  // and appending raw bytes to it is refused.
  odd->DecodeHex();
  EXPECT_TRUE(odd->IsHex());
  EXPECT_FALSE(odd->AppendBytes("xy", 2));
  EXPECT_EQ(odd->GetLength(), 3u);

  // Invalid digits count as 0.
  LPDFHolder<LPDFString> bad(Hex("4G"));
  EXPECT_EQ(Bytes(*bad.Get()), std::string("\x40", 1));

  hello->DecodeHex();
  EXPECT_FALSE(hello->IsHex());
  EXPECT_EQ(std::string(hello->GetText()), "Hello");
}

TEST(PDFObjects, StringEditingAndOrdering) {
  LPDFString s;
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(s.AppendChar(static_cast<uint8_t>('a' + i % 26)));
  EXPECT_EQ(s.GetLength(), 5000u);
  EXPECT_EQ(s.GetText()[5000], 0);
  // Appending a string's own bytes.
  LPDFString self("abc");
  // The source lies inside the buffer being extended, so growth must not lose it before it is
  // copied.
  EXPECT_TRUE(self.AppendBytes(self.GetData(), self.GetLength()));
  EXPECT_TRUE(self.EqualsText("abcabc"));
  EXPECT_TRUE(self.CopyFrom(self));
  EXPECT_TRUE(self.EqualsText("abcabc"));

  LPDFString ab("ab"), abc("abc"), none(nullptr);
  // A prefix sorts before the longer string, and a string built from null sorts before both.
  EXPECT_TRUE(ab.Less(abc));
  EXPECT_FALSE(abc.Less(ab));
  EXPECT_TRUE(none.Less(ab));
  EXPECT_FALSE(ab.Less(none));

  char key[128];
  std::string longText(300, 'k');
  LPDFString longKey(longText.c_str());
  // CopyText gets no buffer size: 300 characters are cut to 127 plus the terminator, which just
  // fills key.
  longKey.CopyText(key);
  EXPECT_EQ(strlen(key), 127u);

  LStringLongTemplate<char> text;
  LPDFString withNul;
  withNul.SetBytes("ab\0cd", 5, false);
  withNul.GetTextString(text);
  EXPECT_STREQ(text.CStr(), "ab");
}

// The leading bytes choose the encoding: FE FF big-endian UTF-16, FF FE little-endian, EF BB BF
// UTF-8. The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four UTF-8
// bytes. Inputs with zero bytes need explicit lengths.
TEST(PDFObjects, UnicodeTextConversion) {
  struct Case {
    std::string bytes;
    const char* expected;
  } const cases[] = {
      {std::string("\xFE\xFF\x00\x41\x00\x42", 6), "AB"},
      {std::string("\xFF\xFE\x41\x00", 4), "A"},
      {std::string("\xEF\xBB\xBF\x61", 4), "a"},
      {"x", "x"},
      {std::string("\xFE\xFF\x00\xE9", 4), "\xC3\xA9"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},  // surrogate pair
      {std::string("\xFE\xFF\x00\x41\x00", 5), "A"},                     // odd byte dropped
      {std::string("ab\0c", 4), "ab"},
  };
  for (const Case& c : cases) {
    LPDFString s;
    s.SetBytes(c.bytes.data(), c.bytes.size(), false);
    LStringLongTemplate<char> out;
    s.GetUnicodeText(out);
    EXPECT_STREQ(out.CStr(), c.expected) << c.bytes;
  }
}

TEST(PDFObjects, DictionaryParentsAndLocalKeys) {
  LPDFHolder<LPDFDictionary> parent(new LPDFDictionary);
  LPDFHolder<LPDFDictionary> child(new LPDFDictionary);
  parent->SetValue("Resources", LPDFHolder<LPDFInteger>(new LPDFInteger(7)).Get());
  LPDFDictionary* p = parent.Get();
  ASSERT_TRUE(child->SetParent(&p));
  LPDFHolder<LPDFObject> v;
  EXPECT_TRUE(child->Get(v.Out(), "Resources"));
  EXPECT_EQ(static_cast<LPDFInteger*>(v.Get())->value, 7);
  EXPECT_TRUE(child->HasKey("Resources"));
  EXPECT_FALSE(child->ContainsLocal("Resources"));
  EXPECT_FALSE(child->HasKey(nullptr));

  // A key present with a null value does not fall through to the parent.
  child->SetValue("Resources", nullptr);
  // Get fails on a null value while HasKey still succeeds, so the two together tell a null entry
  // from an absent one.
  EXPECT_FALSE(child->Get(v.Out(), "Resources"));
  EXPECT_TRUE(child->HasKey("Resources"));

  // A parent chain that would lead back to the child is refused.
  LPDFDictionary* c = child.Get();
  // Child already points to parent, so accepting this would make look-ups of absent keys circle.
  // The refusal leaves parent without a parent.
  EXPECT_FALSE(parent->SetParent(&c));
  EXPECT_EQ(parent->parent, nullptr);
  EXPECT_FALSE(child->SetParent(&c));

  // Replacing keeps one entry; removing takes it out.
  child->SetValue("A", LPDFHolder<LPDFInteger>(new LPDFInteger(1)).Get());
  const uint64_t count = child->GetEntryCount();
  child->SetValue("A", LPDFHolder<LPDFInteger>(new LPDFInteger(2)).Get());
  EXPECT_EQ(child->GetEntryCount(), count);
  int a = 0;
  EXPECT_TRUE(child->GetInt("A", &a));
  EXPECT_EQ(a, 2);
  child->RemoveKey("A");
  EXPECT_FALSE(child->ContainsLocal("A"));
}

TEST(PDFObjects, TypedGetters) {
  ParsedDict d(
      "<< /R 3.5 /I 3 /M [1 0 0 1 10 20] /Four [1 2 3 4] /Box [10 20 0 5] /Bad [1 /x 2 3] "
      "/N /Name /B true >>");
  LPDFDictionary& dict = *d.dict.Get();
  int i = -1;
  // A real is not truncated to an integer, and the output keeps its old value on failure.
  // GetNumber accepts both kinds.
  EXPECT_FALSE(dict.GetInt("R", &i));
  EXPECT_EQ(i, -1);
  double x = 0;
  EXPECT_TRUE(dict.GetNumber("I", &x));
  EXPECT_EQ(x, 3.0);
  EXPECT_TRUE(dict.GetNumber("R", &x));
  EXPECT_EQ(x, 3.5);
  double six[6];
  // The array must have exactly the requested number of elements: four do not fill six.
  EXPECT_FALSE(dict.GetNumberArray(six, 6, "Four"));
  EXPECT_TRUE(dict.GetNumberArray(six, 6, "M"));
  EXPECT_FALSE(dict.GetNumberArray(six, 0, "M"));
  double m[16];
  EXPECT_TRUE(dict.GetMatrix(m, "M"));
  // The six numbers spread into a 4 x 4 matrix, with the translation 10, 20 at indices 12 and 13.
  EXPECT_EQ(m[12], 10);
  EXPECT_EQ(m[13], 20);
  EXPECT_EQ(m[15], 1);
  // On failure the matrix is reset to identity, so m[12] drops from 10 to 0.
  EXPECT_FALSE(dict.GetMatrix(m, "Four"));
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[12], 0);
  double r[4];
  // The corners are sorted whatever their order in the file: [10 20 0 5] becomes smaller x 0,
  // larger y 20, larger x 10, smaller y 5.
  EXPECT_TRUE(dict.GetRect(r, "Box"));
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 20);
  EXPECT_EQ(r[2], 10);
  EXPECT_EQ(r[3], 5);
  EXPECT_FALSE(dict.GetRect(r, "Bad"));
  EXPECT_FALSE(dict.GetRect(r, "M"));
  LPDFName name;
  EXPECT_TRUE(dict.GetName("N", name));
  EXPECT_TRUE(name.EqualsText("Name"));
  EXPECT_FALSE(dict.GetName("I", name));
  bool b = false;
  EXPECT_TRUE(dict.GetBool("B", &b));
  EXPECT_TRUE(b);
}

TEST(PDFObjects, DictionariesWithManyKeys) {
  // A hostile dictionary with very many keys parses in linear time; repeated keys still replace.
  std::string text = "<<";
  for (int i = 0; i < 200000; ++i) text += " /K" + std::to_string(i) + " " + std::to_string(i);
  text += " /K7 -7 >>";
  ParsedDict d(text.c_str());
  LPDFDictionary& dict = *d.dict.Get();
  EXPECT_EQ(dict.GetEntryCount(), 200000u);
  int v = 0;
  EXPECT_TRUE(dict.GetInt("K199999", &v));
  EXPECT_EQ(v, 199999);
  // The repeated key takes the later value without adding an entry or moving to the front, so
  // K199999 remains the head of the list.
  EXPECT_TRUE(dict.GetInt("K7", &v));
  EXPECT_EQ(v, -7);
  EXPECT_FALSE(dict.HasKey("K200000"));
  dict.RemoveKey("K5");
  EXPECT_FALSE(dict.ContainsLocal("K5"));
  EXPECT_TRUE(dict.ContainsLocal("K6"));
  EXPECT_EQ(dict.GetEntryCount(), 199999u);
  // Iteration keeps the reverse order of insertion.
  EXPECT_TRUE(dict.entries->key.EqualsText("K199999"));
}
