// The standard security handler: files qpdf encrypted (RC4 40 and 128, AES-128, AES-256 of
// revisions 5 and 6) open with the user and owner passwords and decrypt to what qpdf decrypts,
// the empty user password included; wrong passwords and missing permissions fail as Open says,
// encryption the reader does not open is named and asks no password, and the encryption
// dictionary's rules hold.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "pdf/write/LPDFWriter.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace {

const char kMetadata[] =
    "<?xml version=\"1.0\"?><x:xmpmeta xmlns:x=\"urn:example:meta\"><rdf:RDF/></x:xmpmeta>";

// A small document with strings and streams of every sort, everything reachable from the
// catalog (qpdf drops what is not).
std::string SourceFile() {
  pdftest::PdfBuilder b;
  b.Object(1,
           "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /Plain 7 0 R /Extra 8 0 R "
           "/Name (catalog string) >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.Stream(4, "/Filter /FlateDecode",
           pdftest::Deflate("BT /F1 12 Tf 20 100 Td (Hello secret) Tj ET"));
  b.Object(5, "<< /Title (Secret title) /Author (Some \\(body\\)) /Producer <FEFF0041> >>");
  b.Stream(6, "/Type /Metadata /Subtype /XML", kMetadata);
  b.Stream(7, "", std::string("raw \x00\x01\x02 bytes that are not compressed at all", 44));
  b.Object(8, "<< /Strings [(first string) <DEADBEEF> (third) ()] /Nested << /S (deep) >> >>");
  b.ClassicXref("/Root 1 0 R /Info 5 0 R");
  return b.Bytes();
}

int OpenDocument(LPDFDocument& document, const std::string& path, const char* password,
                 uint32_t access = 0) {
  LDefaultProgressHandler quiet;
  return document.Open(&quiet, path.c_str(), access, password);
}

std::string Bytes(LPDFString* s) {
  LByteBuffer b;
  s->GetBytes(b);
  return std::string(reinterpret_cast<const char*>(b.data.Get()), b.length);
}

// Walks two object graphs side by side (from the catalogs of the encrypted file, as we decrypt
// it, and of qpdf's decrypted copy) and expects equal values, strings and decoded streams.
class GraphComparer {
 public:
  int strings = 0, streams = 0;

  void Compare(LPDFObject* a, LPDFObject* b, const std::string& where, int depth = 0) {
    ASSERT_LT(depth, 40) << where;
    ASSERT_TRUE(a && b) << where;
    if (a->GetKind() == kPDFKindReference && b->GetKind() == kPDFKindReference) {
      if (!seen.insert(a->objectNumber).second) return;
      LPDFHolder<LPDFObject> ra(static_cast<LPDFReference*>(a)->Resolve());
      LPDFHolder<LPDFObject> rb(static_cast<LPDFReference*>(b)->Resolve());
      Compare(ra.Get(), rb.Get(), where + ">" + std::to_string(a->objectNumber), depth + 1);
      return;
    }
    ASSERT_EQ(a->GetKind(), b->GetKind()) << where;
    switch (a->GetKind()) {
      case kPDFKindString:
        EXPECT_EQ(Bytes(static_cast<LPDFString*>(a)), Bytes(static_cast<LPDFString*>(b))) << where;
        ++strings;
        break;
      case kPDFKindArray: {
        LPDFArray* x = static_cast<LPDFArray*>(a);
        LPDFArray* y = static_cast<LPDFArray*>(b);
        ASSERT_EQ(x->GetCount(), y->GetCount()) << where;
        for (uint64_t i = 0; i < x->GetCount(); ++i)
          Compare(x->GetAtNoRef(static_cast<int64_t>(i)), y->GetAtNoRef(static_cast<int64_t>(i)),
                  where + "[" + std::to_string(i) + "]", depth + 1);
        break;
      }
      case kPDFKindStream: {
        LPDFStream* x = static_cast<LPDFStream*>(a);
        LPDFStream* y = static_cast<LPDFStream*>(b);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(x->GetDecodedData()), x->GetDecodedLength()),
            std::string(reinterpret_cast<const char*>(y->GetDecodedData()), y->GetDecodedLength()))
            << where;
        ++streams;
        CompareDictionaries(x->dictionary, y->dictionary, where, depth);
        break;
      }
      case kPDFKindDictionary:
        CompareDictionaries(static_cast<LPDFDictionary*>(a), static_cast<LPDFDictionary*>(b), where,
                            depth);
        break;
      default:
        break;
    }
  }

 private:
  void CompareDictionaries(LPDFDictionary* x, LPDFDictionary* y, const std::string& where,
                           int depth) {
    ASSERT_TRUE(x && y) << where;
    for (LPDFDictionaryEntry* e = y->entries; e; e = e->next) {
      const char* key = e->key.GetText();
      // Lengths and filters of a stream differ between an enciphered copy and a plain one.
      if (!strcmp(key, "Length") || !strcmp(key, "Filter") || !strcmp(key, "DecodeParms") ||
          !strcmp(key, "Parent"))
        continue;
      LPDFObject* value = e->holder ? e->holder->value : nullptr;
      if (!value) continue;
      Compare(x->GetNoRef(key), value, where + "/" + key, depth + 1);
    }
  }
  std::set<int32_t> seen;
};

struct Mode {
  const char* name;
  std::vector<std::string> options;
  int revision;
  int32_t stringMethod;
};

const Mode kModes[] = {
    {"RC4 40", {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"}, 2, kPDFCryptRC4},
    {"RC4 128",
     {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"},
     3,
     kPDFCryptRC4},
    {"AES 128", {"--encrypt", "u", "o", "128", "--use-aes=y", "--"}, 4, kPDFCryptAES},
    {"AES 256", {"--encrypt", "u", "o", "256", "--"}, 6, kPDFCryptAES},
    {"AES 256 revision 5", {"--encrypt", "u", "o", "256", "--force-R5", "--"}, 5, kPDFCryptAES},
    // Objects inside an object stream are deciphered with their stream, not again one by one.
    {"AES 128 object streams",
     {"--object-streams=generate", "--encrypt", "u", "o", "128", "--use-aes=y", "--"},
     4,
     kPDFCryptAES},
};

bool Encrypt(const std::string& qpdf, const std::vector<std::string>& options,
             const std::string& in, const std::string& out) {
  std::vector<std::string> argv{qpdf};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(in);
  argv.push_back(out);
  qvtest::ToolResult r = qvtest::RunTool(argv);
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
  return r.exitCode == 0;
}

// A 60 x 40 page with a blue rectangle on it.
std::string BlueSquarePage() {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>");
  b.Stream(4, "", "0 0 1 rg 10 10 30 20 re f");
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

bool AllZero(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace

TEST(PDFSecurity, QpdfEncryptedFilesOpenAndDecrypt) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string source = dir.file("source.pdf");
  ASSERT_TRUE(qvtest::WriteFile(source, SourceFile()));
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const std::string encrypted = dir.file("encrypted.pdf");
    const std::string decrypted = dir.file("decrypted.pdf");
    ASSERT_TRUE(Encrypt(qpdf, mode.options, source, encrypted));
    ASSERT_TRUE(Encrypt(qpdf, {"--decrypt", "--password=u"}, encrypted, decrypted));

    LPDFDocument user;
    ASSERT_EQ(OpenDocument(user, encrypted, "u"), 0) << user.GetErrorText();
    LPDFFile* file = user.GetFile();
    EXPECT_TRUE(file->encrypted && file->authenticated && !file->owner);
    auto* handler = static_cast<LPDFStandardSecurityHandler*>(file->securityHandler);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->R, mode.revision);
    EXPECT_EQ(handler->stringMethod, mode.stringMethod);
    // The password is gone once the check is over.
    EXPECT_TRUE(AllZero(file->password, sizeof file->password));
    EXPECT_STREQ(file->title.CStr(), "Secret title");
    EXPECT_STREQ(file->author.CStr(), "Some (body)");

    LPDFDocument plain;
    ASSERT_EQ(OpenDocument(plain, decrypted, nullptr), 0) << plain.GetErrorText();
    EXPECT_FALSE(plain.GetFile()->encrypted);
    GraphComparer compare;
    compare.Compare(user.GetCatalog(), plain.GetCatalog(), "catalog");
    EXPECT_GE(compare.strings, 6);
    EXPECT_GE(compare.streams, 3);
    LPDFStream* contents = nullptr;
    LPDFHolder<LPDFStream> loaded;
    LPDFObject* ref = static_cast<LPDFDictionary*>(user.GetPage(1))->GetNoRef("Contents");
    ASSERT_TRUE(ref && ref->GetKind() == kPDFKindReference);
    loaded = LPDFHolder<LPDFStream>(static_cast<LPDFReference*>(ref)->LoadStream());
    contents = loaded.Get();
    ASSERT_TRUE(contents);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents->GetDecodedData()),
                          contents->GetDecodedLength()),
              "BT /F1 12 Tf 20 100 Td (Hello secret) Tj ET");

    LPDFDocument owner;
    ASSERT_EQ(OpenDocument(owner, encrypted, "o"), 0) << owner.GetErrorText();
    EXPECT_TRUE(owner.GetFile()->owner);
    GraphComparer ownerCompare;
    ownerCompare.Compare(owner.GetCatalog(), plain.GetCatalog(), "catalog");

    // Without its cross-reference data (the startxref value broken) the recovery scan finds
    // the objects; those in object streams are listed after the key is known, so they are
    // deciphered like the rest.
    std::string bytes = qvtest::ReadFile(encrypted);
    const size_t value = bytes.rfind("startxref") + 10;
    bytes.replace(value, bytes.find_first_of("\r\n", value) - value, "12");
    const std::string damaged = dir.file("damaged.pdf");
    ASSERT_TRUE(qvtest::WriteFile(damaged, bytes));
    LPDFDocument repaired;
    ASSERT_EQ(OpenDocument(repaired, damaged, "u"), 0) << repaired.GetErrorText();
    GraphComparer repairedCompare;
    repairedCompare.Compare(repaired.GetCatalog(), plain.GetCatalog(), "catalog");
    EXPECT_GE(repairedCompare.strings, 6);

    for (const char* wrong : {"x", "", "uu", "O"}) {
      LPDFDocument refused;
      EXPECT_EQ(OpenDocument(refused, encrypted, wrong), 2) << wrong;
      EXPECT_STREQ(refused.GetErrorText(), "This file is encrypted") << wrong;
      EXPECT_TRUE(refused.GetFile()->encrypted);
      EXPECT_FALSE(refused.GetFile()->authenticated);
    }
  }
}

// qpdf reads a Length out of rule in an RC4 dictionary of V 2 as 128 bits and opens such a
// file with the empty password; V 1 is 40 bits whatever Length says. The files are qpdf's own
// with Length rewritten in as many digits, and open as qpdf decrypts them.
TEST(PDFSecurity, RC4LengthOutOfRuleOpensAsQpdfReadsIt) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string source = dir.file("source.pdf");
  ASSERT_TRUE(qvtest::WriteFile(source, SourceFile()));
  struct Case {
    const char* bits;
    const char* written;
    const char* rewritten;
  };
  for (const Case& c :
       {Case{"128", "/Length 128", "/Length 124"}, Case{"128", "/Length 128", "/Length 130"},
        Case{"128", "/Length 128", "/Length 200"}, Case{"40", "/Length 40", "/Length 44"}}) {
    SCOPED_TRACE(c.rewritten);
    const std::string encrypted = dir.file("encrypted.pdf");
    std::vector<std::string> options{"--allow-weak-crypto", "--encrypt", "", "", c.bits, "--"};
    if (strcmp(c.bits, "128") == 0) options.insert(options.end() - 1, "--use-aes=n");
    ASSERT_TRUE(Encrypt(qpdf, options, source, encrypted));
    std::string bytes = qvtest::ReadFile(encrypted);
    const size_t at = bytes.find(c.written);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, strlen(c.written), c.rewritten);
    const std::string edited = dir.file("edited.pdf");
    ASSERT_TRUE(qvtest::WriteFile(edited, bytes));
    const std::string decrypted = dir.file("decrypted.pdf");
    ASSERT_TRUE(Encrypt(qpdf, {"--decrypt", "--password="}, edited, decrypted));

    LPDFDocument ours;
    ASSERT_EQ(OpenDocument(ours, edited, ""), 0) << ours.GetErrorText();
    LPDFDocument plain;
    ASSERT_EQ(OpenDocument(plain, decrypted, nullptr), 0) << plain.GetErrorText();
    GraphComparer compare;
    compare.Compare(ours.GetCatalog(), plain.GetCatalog(), "catalog");
    EXPECT_GE(compare.strings, 6);
    EXPECT_GE(compare.streams, 3);
    // A wrong password is still refused.
    LPDFDocument refused;
    EXPECT_EQ(OpenDocument(refused, edited, "x"), 2);
  }
}

namespace {

std::string Md5(const std::string& bytes) {
  unsigned char digest[16];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), n);
}

std::string Rc4(const std::string& key, std::string data) {
  uint8_t box[256];
  for (int i = 0; i < 256; ++i) box[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + box[i] + static_cast<uint8_t>(key[i % key.size()])) & 255;
    std::swap(box[i], box[j]);
  }
  for (size_t k = 0, i = 0, j = 0; k < data.size(); ++k) {
    i = (i + 1) & 255;
    j = (j + box[i]) & 255;
    std::swap(box[i], box[j]);
    data[k] = static_cast<char>(data[k] ^ box[(box[i] + box[j]) & 255]);
  }
  return data;
}

// A one-page file enciphered with RC4 of revision 3 under a key of keyBytes bytes for the empty
// user password, its dictionary stating the Length given.
std::string Rc4File(int keyBytes, const std::string& length) {
  const std::string pad(
      "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
      "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
      32);
  const std::string owner(32, 'O'), id = "0123456789abcdef", p("\xFC\xFF\xFF\xFF", 4);
  std::string key = Md5(pad + owner + p + id);
  for (int i = 0; i < 50; ++i) key = Md5(key.substr(0, keyBytes));
  key.resize(keyBytes);
  std::string user = Md5(pad + id);
  for (int i = 0; i < 20; ++i) {
    std::string step = key;
    for (char& c : step) c = static_cast<char>(c ^ i);
    user = Rc4(step, user);
  }
  user += std::string(16, '\0');
  auto hex = [](const std::string& bytes) {
    std::string out = "<";
    for (unsigned char c : bytes) out += "0123456789ABCDEF"[c >> 4], out += "0123456789ABCDEF"[c & 15];
    return out + ">";
  };
  const std::string content = "0 0 1 rg 10 10 30 20 re f";
  const std::string objectKey =
      Md5(key + std::string("\x04\x00\x00\x00\x00", 5)).substr(0, std::min(keyBytes + 5, 16));
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>");
  b.Stream(4, "", Rc4(objectKey, content));
  b.Object(5, "<< /Filter /Standard /V 2 /R 3 /Length " + length + " /P -4 /O " + hex(owner) +
                  " /U " + hex(user) + " >>");
  b.ClassicXref("/Root 1 0 R /Encrypt 5 0 R /ID [" + hex(id) + " " + hex(id) + "]");
  return b.Bytes();
}

}  // namespace

// A Length out of rule whose whole bytes name the key (127 bits for a key of 15 bytes) opens as
// pdftoppm opens it, with the empty user password; the key lengths the rule allows open as ever.
TEST(PDFSecurity, RC4KeyOfTheWholeBytesOfLengthOpensAsPdftoppmReadsIt) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  struct Case {
    int keyBytes;
    const char* length;
  };
  for (const Case& c : {Case{15, "127"}, Case{12, "100"}, Case{7, "63"}, Case{16, "128"}, Case{10, "80"}}) {
    SCOPED_TRACE(c.length);
    const std::string path = dir.file("rc4.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, Rc4File(c.keyBytes, c.length)));
    const pdfrender::Rgb theirs = pdfrender::RenderWithPdftoppm(pdftoppm, path, 1, 72, dir.file("ref"));
    ASSERT_GT(theirs.width, 0) << "pdftoppm did not open the file";
    LPDFDocument document;
    ASSERT_EQ(OpenDocument(document, path, ""), 0) << document.GetErrorText();
    LImageBuffer ours;
    LPDFRenderOptions options;
    ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, ours), 0) << document.GetErrorText();
    EXPECT_GT(pdfrender::Psnr(pdfrender::FromBuffer(ours), theirs), 40);
    // The blue fill, deciphered.
    EXPECT_EQ(ours.GetPixels()[ours.GetStride() * 25 + 4 * 20], 255);
    EXPECT_EQ(ours.GetPixels()[ours.GetStride() * 25 + 4 * 20 + 2], 0);
  }
}

TEST(PDFSecurity, PermissionsAndPasswords) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string source = dir.file("source.pdf");
  ASSERT_TRUE(qvtest::WriteFile(source, SourceFile()));
  // Copying not allowed: a user who asks for it is told the owner password is needed.
  for (const char* bits : {"128"}) {
    const std::string noCopy = dir.file("nocopy.pdf");
    ASSERT_TRUE(Encrypt(
        qpdf,
        {"--allow-weak-crypto", "--encrypt", "u", "o", bits, "--extract=n", "--print=none", "--"},
        source, noCopy));
    LPDFDocument copier;
    EXPECT_EQ(OpenDocument(copier, noCopy, "u", kPDFAccessCopy), 2);
    EXPECT_STREQ(copier.GetErrorText(), "Requires owner password to copy contents");
    EXPECT_FALSE(copier.GetFile()->GrantsAccess(kPDFAccessCopy));
    LPDFDocument printer;
    EXPECT_EQ(OpenDocument(printer, noCopy, "u", kPDFAccessPrint), 2);
    EXPECT_STREQ(printer.GetErrorText(), "Requires owner password to copy contents");
    LPDFDocument reader;
    EXPECT_EQ(OpenDocument(reader, noCopy, "u", kPDFAccessModify), 0) << reader.GetErrorText();
    LPDFDocument owner;
    EXPECT_EQ(OpenDocument(owner, noCopy, "o", kPDFAccessCopy | kPDFAccessPrint), 0);
    EXPECT_TRUE(owner.GetFile()->GrantsAccess(kPDFAccessCopy));
  }
  // An empty user password opens without one; cleartext metadata stays readable.
  const std::string open = dir.file("open.pdf");
  ASSERT_TRUE(
      Encrypt(qpdf, {"--encrypt", "", "owner", "128", "--use-aes=y", "--cleartext-metadata", "--"},
              source, open));
  LPDFDocument anyone;
  ASSERT_EQ(OpenDocument(anyone, open, nullptr), 0) << anyone.GetErrorText();
  EXPECT_FALSE(anyone.GetFile()->owner);
  auto* handler = static_cast<LPDFStandardSecurityHandler*>(anyone.GetFile()->securityHandler);
  EXPECT_FALSE(handler->encryptMetadata);
  LPDFObject* metadata = anyone.GetCatalog()->GetNoRef("Metadata");
  ASSERT_TRUE(metadata && metadata->GetKind() == kPDFKindReference);
  LPDFHolder<LPDFStream> xmp(static_cast<LPDFReference*>(metadata)->LoadStream());
  ASSERT_TRUE(xmp);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(xmp->GetDecodedData()), xmp->GetDecodedLength()),
      kMetadata);
  LPDFDocument owner;
  EXPECT_EQ(OpenDocument(owner, open, "owner"), 0);
  EXPECT_TRUE(owner.GetFile()->owner);
  // A password longer than any revision reads is cut, not refused.
  LPDFDocument longer;
  EXPECT_EQ(OpenDocument(longer, open, std::string(400, 'p').c_str()), 2);
  EXPECT_STREQ(longer.GetErrorText(), "This file is encrypted");
}

// Producers that write the permission bits unsigned ("/P 4294965240" for -2056) make files that
// open like the signed form: same key, same permissions.
TEST(PDFSecurity, UnsignedPermissionBitsOpen) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string source = dir.file("source.pdf");
  ASSERT_TRUE(qvtest::WriteFile(source, SourceFile()));
  const std::string encrypted = dir.file("signed.pdf");
  ASSERT_TRUE(Encrypt(qpdf,
                      {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n",
                       "--print=none", "--"},
                      source, encrypted));
  std::string bytes = qvtest::ReadFile(encrypted);
  const size_t p = bytes.find("/P -");
  ASSERT_NE(p, std::string::npos);
  const size_t end = bytes.find_first_of(" />", p + 4);
  const long long value = std::stoll(bytes.substr(p + 3, end - p - 3));
  const std::string unsignedText = "/P " + std::to_string(static_cast<uint32_t>(value));
  const size_t grown = unsignedText.size() - (end - p);
  bytes.replace(p, end - p, unsignedText);
  // The dictionary gives back the bytes it gained from its blanks, so no offset moves.
  const size_t open = bytes.rfind("<<", p);
  size_t removed = 0;
  for (size_t at = bytes.find(" /", open); removed < grown && at < p; at = bytes.find(" /", at)) {
    bytes.erase(at, 1);
    ++removed;
  }
  ASSERT_EQ(removed, grown);
  const std::string edited = dir.file("unsigned.pdf");
  ASSERT_TRUE(qvtest::WriteFile(edited, bytes));
  LPDFDocument copier;
  EXPECT_EQ(OpenDocument(copier, edited, "u", kPDFAccessCopy), 0) << copier.GetErrorText();
  auto* handler = static_cast<LPDFStandardSecurityHandler*>(copier.GetFile()->securityHandler);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->P, static_cast<int32_t>(value));
  LPDFDocument printer;
  // The user password opens the file; printing is what it withholds, and the text says so.
  EXPECT_EQ(OpenDocument(printer, edited, "u", kPDFAccessPrint), 2);
  EXPECT_STREQ(printer.GetErrorText(),
               "Access is limited by PDF access permissions: the owner password is needed");
}

// Files whose user password is empty open without one, as qpdf and pdftoppm open them, and draw
// as pdftoppm draws them: AES-256 of both revisions and RC4 of 40 bits.
TEST(PDFSecurity, EmptyUserPasswordFilesOpenWithoutOne) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::string source = dir.file("source.pdf");
  ASSERT_TRUE(qvtest::WriteFile(source, BlueSquarePage()));
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* owner;
  } kKinds[] = {
      {"AES-256", {"--encrypt", "", "owner", "256", "--"}, "owner"},
      {"AES-256 revision 5", {"--encrypt", "", "owner", "256", "--force-R5", "--"}, "owner"},
      {"RC4 40-bit", {"--allow-weak-crypto", "--encrypt", "", "master", "40", "--"}, "master"},
  };
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const std::vector<std::string>& options = kind.options;
    const std::string encrypted = dir.file("encrypted.pdf");
    ASSERT_TRUE(Encrypt(qpdf, options, source, encrypted));
    const pdfrender::Rgb theirs =
        pdfrender::RenderWithPdftoppm(pdftoppm, encrypted, 1, 72, dir.file("ref"));
    ASSERT_GT(theirs.width, 0) << "pdftoppm did not draw the page";
    for (const char* password : {static_cast<const char*>(nullptr), ""}) {
      LPDFDocument document;
      ASSERT_EQ(OpenDocument(document, encrypted, password, kPDFAccessPrintHigh), 0)
          << document.GetErrorText();
      EXPECT_TRUE(document.GetFile()->authenticated);
      EXPECT_FALSE(document.GetFile()->owner);
      LImageBuffer ours;
      LPDFRenderOptions render;
      ASSERT_EQ(RenderPDFPage(nullptr, document, 1, render, ours), 0) << document.GetErrorText();
      EXPECT_GT(pdfrender::Psnr(pdfrender::FromBuffer(ours), theirs), 40);
    }
    LPDFDocument owner;
    ASSERT_EQ(OpenDocument(owner, encrypted, kind.owner), 0);
    EXPECT_TRUE(owner.GetFile()->owner);
    // Nothing asks for a password the file does not need.
    EXPECT_FALSE(IsPDFPasswordProtected(encrypted.c_str(), kPDFAccessPrintHigh));
  }
}

// Encryption the reader does not open (a public-key handler, a revision past 6) is named as
// such, never taken for a wrong password: no password is asked, and the refusal says which.
TEST(PDFSecurity, EncryptionNotOpenedIsNamedAndAsksNoPassword) {
  qvtest::TempDir dir;
  const struct {
    const char* dictionary;
    const char* named;
  } kCases[] = {
      {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /Length 128 >>", "(public-key)"},
      {"<< /Filter /Standard /V 5 /R 7 /Length 256 /P -4 /O <00> /U <00> >>", "(AES-256"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dictionary);
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] >>");
    b.Object(4, c.dictionary);
    b.ClassicXref("/Root 1 0 R /Encrypt 4 0 R /ID [<0102> <0102>]");
    const std::string path = dir.file("locked.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, b.Bytes()));
    LPDFDocument document;
    EXPECT_EQ(OpenDocument(document, path, "any password"), 2);
    EXPECT_TRUE(IsPDFUnsupportedEncryptionText(document.GetErrorText())) << document.GetErrorText();
    EXPECT_NE(std::string(document.GetErrorText()).find(c.named), std::string::npos)
        << document.GetErrorText();
    EXPECT_FALSE(IsPDFPasswordProtected(path.c_str(), 0));
    std::string said;
    EXPECT_EQ(GetPDFRefusal(path.c_str(), &said), PDFRefusal::kEncryption);
    EXPECT_EQ(said, document.GetErrorText());
  }
}

namespace {

struct ParsedDictionary {
  LPDFFile file;
  LPDFHolder<LPDFDictionary> dict;
  explicit ParsedDictionary(const std::string& text) {
    file.OpenMemory("%PDF-1.7\n", 9);
    LPDFObject* o =
        ParsePDFObject(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, &file);
    if (o && o->GetKind() == kPDFKindDictionary)
      dict = LPDFHolder<LPDFDictionary>(static_cast<LPDFDictionary*>(o));
    else
      delete o;
  }
};

std::string Hex(size_t bytes) { return "<" + std::string(bytes * 2, 'A') + ">"; }

// A standard handler read from a dictionary parsed with these entries.
struct HandlerOn : ParsedDictionary, LPDFStandardSecurityHandler {
  explicit HandlerOn(const std::string& entries)
      : ParsedDictionary("<< /Filter /Standard " + entries + " >>"),
        LPDFStandardSecurityHandler(dict.Get(), LByteBuffer()) {}
};

std::unique_ptr<HandlerOn> Handler(const std::string& entries) {
  return std::make_unique<HandlerOn>(entries);
}

}  // namespace

TEST(PDFSecurity, EncryptionDictionaryRules) {
  const std::string r3 = " /R 3 /P -4 /O " + Hex(32) + " /U " + Hex(32);
  struct LengthCase {
    const char* entries;
    int64_t bits;
  };
  for (const LengthCase& c : {LengthCase{"/V 1 /Length 41", 40},
                              {"/V 2 /Length 264", 40},
                              {"/V 2 /Length 32", 40},
                              {"/V 4 /Length 32", 40},
                              {"/V 2 /Length 128", 128},
                              {"/V 2", 40},
                              {"/V 3", 128},
                              {"/V 4", 128},
                              {"/V 5", 256},
                              // An RC4 crypt filter without any Length: 40 bits; its own Length
                              // in bits or in bytes; AES always 128.
                              {"/V 4 /CF << /F << /CFM /V2 >> >> /StmF /F /StrF /F", 40},
                              {"/V 4 /CF << /F << /CFM /V2 /Length 16 >> >> /StmF /F", 128},
                              {"/V 4 /CF << /F << /CFM /V2 /Length 56 >> >> /StrF /F", 56},
                              {"/V 4 /CF << /F << /CFM /AESV2 /Length 5 >> >> /StmF /F", 128}}) {
    EXPECT_EQ(Handler(std::string(c.entries) + r3)->keyLength, c.bits) << c.entries;
  }
  // Permission bits written as an unsigned number are the same bits; values beyond 32 bits are
  // no permissions at all.
  for (const char* p : {"-3904", "4294963392"}) {
    auto h = Handler(std::string("/V 2 /R 3 /P ") + p + " /O " + Hex(32) + " /U " + Hex(32));
    EXPECT_TRUE(h->valid) << p;
    EXPECT_EQ(h->P, -3904) << p;
  }
  EXPECT_FALSE(Handler("/V 2 /R 3 /P 4294967296 /O " + Hex(32) + " /U " + Hex(32))->valid);
  // Crypt filters: AES for streams, strings left alone.
  const std::string cf = " /CF << /StdCF << /CFM /AESV2 >> /Other << /CFM /V2 >> >>";
  auto v4 = Handler("/V 4" + r3 + cf + " /StmF /StdCF /StrF /Identity");
  EXPECT_TRUE(v4->valid);
  EXPECT_EQ(v4->streamMethod, kPDFCryptAES);
  EXPECT_EQ(v4->stringMethod, kPDFCryptNone);
  EXPECT_EQ(v4->embeddedFileMethod, kPDFCryptAES);
  EXPECT_EQ(Handler("/V 4" + r3 + cf + " /StmF /StdCF /StrF /Other /EFF /Unknown")->stringMethod,
            kPDFCryptRC4);
  EXPECT_TRUE(Handler("/V 4" + r3 + cf + " /StmF /StdCF /EFF /Unknown")->valid);
  EXPECT_FALSE(Handler("/V 4" + r3 + cf + " /StmF /Missing")->valid);
  EXPECT_FALSE(Handler("/V 4" + r3 + cf + " /StmF /StdCF /EFF 3")->valid);
  EXPECT_FALSE(Handler("/V 4" + r3 + " /StmF (StdCF)")->valid);
  // The revision's strings must have their lengths.
  EXPECT_TRUE(Handler("/V 2" + r3)->valid);
  EXPECT_FALSE(Handler("/V 2 /P -4 /O " + Hex(32) + " /U " + Hex(32))->valid);
  EXPECT_FALSE(Handler("/V 2 /R 3 /O " + Hex(32) + " /U " + Hex(32))->valid);
  EXPECT_FALSE(Handler("/V 2 /R 3 /P -4 /O " + Hex(31) + " /U " + Hex(32))->valid);
  EXPECT_FALSE(Handler("/V 2 /R 7 /P -4 /O " + Hex(32) + " /U " + Hex(32))->valid);
  const std::string r6 =
      "/V 5 /R 6 /P -4 /O " + Hex(48) + " /U " + Hex(48) + " /OE " + Hex(32) + " /UE " + Hex(32);
  EXPECT_TRUE(Handler(r6 + " /Perms " + Hex(16))->valid);
  EXPECT_FALSE(Handler(r6 + " /Perms " + Hex(15))->valid);
  // Not the standard handler.
  ParsedDictionary other("<< /Filter /Other /V 2 /R 3 /P -4 /O " + Hex(32) + " /U " + Hex(32) +
                         " >>");
  LByteBuffer id;
  EXPECT_FALSE(LPDFStandardSecurityHandler(other.dict.Get(), id).valid);

  // The permission table: revision 2 folds the later bits onto its four.
  struct Access {
    int revision;
    int32_t p;
    uint32_t access;
    bool granted;
  };
  for (const Access& a : {Access{2, 8, kPDFAccessFillForms, false},
                          {2, 40, kPDFAccessFillForms, true},
                          {3, 40, kPDFAccessFillForms, false},
                          {3, 256, kPDFAccessFillForms, true},
                          {2, 4, kPDFAccessPrintHigh, true},
                          {3, 4, kPDFAccessPrintHigh, false},
                          {2, 16, kPDFAccessExtract, true},
                          {3, 16, kPDFAccessExtract, false},
                          {2, 8, kPDFAccessAssemble, true},
                          {3, 1024, kPDFAccessAssemble, true},
                          {3, -4, kPDFAccessCopy | kPDFAccessPrint, true},
                          {3, -20, kPDFAccessCopy, false}}) {
    auto h = Handler("/V 2 /R " + std::to_string(a.revision) + " /P " + std::to_string(a.p) +
                     " /O " + Hex(32) + " /U " + Hex(32));
    EXPECT_EQ(h->GrantsAccess(a.access), a.granted)
        << "R " << a.revision << " P " << a.p << " access " << a.access;
  }

  // AES data of one block or less is only the initialisation vector: copied as it is.
  auto aes = Handler("/V 4" + r3 + cf + " /StmF /StdCF /StrF /StdCF");
  LByteBuffer out;
  const uint8_t block[16] = {1, 2, 3};
  ASSERT_TRUE(aes->DecryptData(out, 5, 0, block, 16, kPDFCryptAES));
  EXPECT_EQ(out.length, 16u);
  EXPECT_EQ(memcmp(out.data.Get(), block, 16), 0);
  // Without a key nothing else is deciphered.
  EXPECT_FALSE(aes->DecryptData(out, 5, 0, block, 3, kPDFCryptRC4));
}

TEST(PDFSecurity, Ciphers) {
  // The RC4 test vector of the cipher's publication ("Key", "Plaintext").
  LRC4Cipher rc4;
  rc4.Init(reinterpret_cast<const uint8_t*>("Key"), 3);
  uint8_t text[] = "Plaintext";
  ASSERT_TRUE(rc4.Encrypt(text, 9));
  const uint8_t expected[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
  EXPECT_EQ(memcmp(text, expected, 9), 0);
  ASSERT_TRUE(rc4.Decrypt(text, 9));
  EXPECT_EQ(memcmp(text, "Plaintext", 9), 0);
  // FIPS-197 appendix C.1: AES-128 of 00112233... under key 00010203... (CBC with a zero vector
  // is plain AES for one block).
  uint8_t key[16], plain[16], iv[16] = {0};
  for (int i = 0; i < 16; ++i) {
    key[i] = static_cast<uint8_t>(i);
    plain[i] = static_cast<uint8_t>(i * 0x11);
  }
  const uint8_t cipher[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                              0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  // OpenSSL adds the padding block; the first block is the published one.
  uint8_t sealed[32];
  int sealedLength = 0, last = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ASSERT_TRUE(context);
  ASSERT_EQ(EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv), 1);
  ASSERT_EQ(EVP_EncryptUpdate(context, sealed, &sealedLength, plain, 16), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(context, sealed + sealedLength, &last), 1);
  EVP_CIPHER_CTX_free(context);
  ASSERT_EQ(sealedLength + last, 32);
  EXPECT_EQ(memcmp(sealed, cipher, 16), 0);
  LAESCipher aes(key, 16, iv, 16);
  LByteBuffer opened;
  ASSERT_TRUE(aes.Decrypt(opened, sealed, 32));
  ASSERT_EQ(opened.length, 16u);
  EXPECT_EQ(memcmp(opened.data.Get(), plain, 16), 0);
  // A wrong padding is an error, not data.
  LByteBuffer padded;
  EXPECT_FALSE(aes.Decrypt(padded, cipher, 16));
  EXPECT_FALSE(aes.Decrypt(padded, cipher, 15));
}

namespace {

std::string HexOf(const LByteBuffer& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (uint64_t i = 0; i < bytes.length; ++i) {
    out += kDigits[bytes.data.Get()[i] >> 4];
    out += kDigits[bytes.data.Get()[i] & 15];
  }
  return out + ">";
}

}  // namespace

// A file that enciphers only its attachments ("EFF", strings and streams under Identity) shows its
// pages without a password, as pdftoppm draws them; a copy of the whole file still needs the key.
// The AES-256 (revision 6) and AES-128 values are qpdf's for the empty user password.
TEST(PDFSecurity, OnlyAttachmentsEncipheredOpensWithoutPassword) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::string source = dir.file("source.pdf");
  ASSERT_TRUE(qvtest::WriteFile(source, SourceFile()));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* dictionary;
  };
  for (const Case& c :
       {Case{"R6", {"--encrypt", "", "o", "256", "--"},
             "/V 5 /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 /AuthEvent /EFOpen /Length 32 >> >>"},
        Case{"R6, a user password", {"--encrypt", "user", "o", "256", "--"},
             "/V 5 /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 /AuthEvent /EFOpen /Length 32 >> >>"},
        Case{"R4",
             {"--encrypt", "", "o", "128", "--use-aes=y", "--"},
             "/V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 /AuthEvent /EFOpen /Length 16 >> >>"}}) {
    SCOPED_TRACE(c.name);
    const std::string encrypted = dir.file("encrypted.pdf");
    ASSERT_TRUE(Encrypt(qpdf, c.options, source, encrypted));
    // The handler's values are read whether the password opens the file or not.
    LPDFDocument keyed;
    OpenDocument(keyed, encrypted, "o");
    auto* handler = static_cast<LPDFStandardSecurityHandler*>(keyed.GetFile()->securityHandler);
    ASSERT_NE(handler, nullptr);
    std::string entries = std::string(c.dictionary) +
                          " /StmF /Identity /StrF /Identity /EFF /StdCF /EncryptMetadata false /P " +
                          std::to_string(handler->P) + " /O " + HexOf(handler->O) + " /U " +
                          HexOf(handler->U);
    if (handler->R == 6)
      entries += " /OE " + HexOf(handler->OE) + " /UE " + HexOf(handler->UE) + " /Perms " +
                 HexOf(handler->Perms);

    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> >> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>");
    b.Stream(4, "", "0 0 1 rg 10 10 30 20 re f");
    b.Stream(5, "/Type /EmbeddedFile", std::string(32, '\x5a'));
    b.Object(6, "<< /Type /Filespec /F (a.txt) /EF << /F 5 0 R >> >>");
    b.Object(7, "<< /Filter /Standard " + entries + " >>");
    const std::string id = HexOf(handler->firstId);
    b.ClassicXref("/Root 1 0 R /Encrypt 7 0 R /ID [" + id + " " + id + "]");
    const std::string path = dir.file("attachments.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, b.Bytes()));
    qvtest::SaveFuzzSeed("pdf_document", std::string("attachments ") + c.name, b.Bytes());

    const pdfrender::Rgb theirs = pdfrender::RenderWithPdftoppm(pdftoppm, path, 1, 72, dir.file("ref"));
    ASSERT_GT(theirs.width, 0) << "pdftoppm did not draw the page";
    for (const char* password : {static_cast<const char*>(nullptr), "", "not the password"}) {
      LPDFDocument document;
      ASSERT_EQ(OpenDocument(document, path, password), 0) << document.GetErrorText();
      LImageBuffer ours;
      LPDFRenderOptions options;
      ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, ours), 0) << document.GetErrorText();
      EXPECT_GT(pdfrender::Psnr(pdfrender::FromBuffer(ours), theirs), 40);
    }
    // The empty password is the user's of qpdf's R6 values: the key is known and the copy
    // opens; the other files' key is not.
    LPDFDocument copy;
    const bool emptyIsUsers = std::string(c.name) == "R6";
    EXPECT_EQ(OpenDocument(copy, path, "", kPDFAccessCopy), emptyIsUsers ? 0 : 2);
    if (emptyIsUsers) continue;
    // Compress PDF writes its copy without encryption: an attachment it cannot decipher is
    // neither dropped without a word nor carried as enciphered bytes under no dictionary. No
    // copy is written, and the writer says why.
    const std::string compressed = dir.file("compressed.pdf");
    LPDFCompressWriter writer(path.c_str(), compressed.c_str(), false, 100);
    LDefaultProgressHandler quiet;
    EXPECT_EQ(writer.Save(&quiet), 2);
    EXPECT_NE(std::string(writer.errorText).find("attachments are encrypted"), std::string::npos)
        << writer.errorText;
    EXPECT_NE(access(compressed.c_str(), F_OK), 0);
  }
}

namespace {

// AES in CBC mode with PKCS#7 padding under a key of 16 or 32 bytes, the vector in front, as
// PDF stores AESV2 and AESV3 data.
std::string AesSeal(const std::string& key, const std::string& iv, const std::string& data) {
  std::string sealed(data.size() + 32, '\0');
  int n = 0, last = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (!context) return {};
  EVP_EncryptInit_ex(context, key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc(), nullptr,
                     reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(&sealed[0]), &n,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
  EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(&sealed[0]) + n, &last);
  EVP_CIPHER_CTX_free(context);
  return iv + sealed.substr(0, size_t(n + last));
}

// The bytes qpdf gives for the named attachment with the password; what it said when it gives
// none.
std::string QpdfAttachmentNamed(const std::string& qpdf, const std::string& pdf,
                                const std::string& key, const char* password) {
  std::vector<std::string> argv{qpdf};
  if (password) argv.push_back(std::string("--password=") + password);
  argv.push_back("--show-attachment=" + key);
  argv.push_back(pdf);
  const qvtest::ToolResult r = qvtest::RunTool(argv);
  return r.exitCode == 0 ? r.output : "(none: " + r.errorOutput + ")";
}

}  // namespace

// Compress PDF keeps the attachments of an encrypted file it was given the password of: their
// data deciphered with the source's key goes into the copy, which (as every copy it writes) is
// not encrypted. A file enciphering its attachments alone (AESV2 under "EFF", strings and
// streams stored as they are) is deciphered with that method, not the streams' Identity.
TEST(PDFSecurity, CompressKeepsEncryptedAttachmentsGivenThePassword) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string text = "The attached notes, deciphered whole.\n";
  const std::string source = dir.file("source.pdf"), notes = dir.file("notes.txt");
  ASSERT_TRUE(qvtest::WriteFile(source, BlueSquarePage()));
  ASSERT_TRUE(qvtest::WriteFile(notes, text));
  const std::string attached = dir.file("attached.pdf");
  ASSERT_EQ(
      qvtest::RunTool({qpdf, "--add-attachment", notes, "--key=a.txt", "--", source, attached})
          .exitCode,
      0);

  // Whole files as qpdf encrypts them.
  std::vector<std::string> files;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--encrypt", "user", "o", "256", "--"},
        std::vector<std::string>{"--encrypt", "user", "o", "128", "--use-aes=y", "--"},
        std::vector<std::string>{"--encrypt", "user", "o", "128", "--use-aes=y",
                                 "--cleartext-metadata", "--"}}) {
    files.push_back(dir.file("whole" + std::to_string(files.size()) + ".pdf"));
    ASSERT_TRUE(Encrypt(qpdf, options, attached, files.back()));
  }
  // Only the attachment enciphered, with the key of the second file's values.
  {
    LPDFDocument keyed;
    ASSERT_EQ(OpenDocument(keyed, files.back(), "user"), 0) << keyed.GetErrorText();
    auto* handler = static_cast<LPDFStandardSecurityHandler*>(keyed.GetFile()->securityHandler);
    ASSERT_NE(handler, nullptr);
    ASSERT_EQ(handler->fileKey.length, 16u);
    const std::string key(reinterpret_cast<const char*>(handler->fileKey.data.Get()), 16);
    // Object 5 generation 0: the key, the number and generation low byte first, and "sAlT".
    const std::string objectKey = Md5(key + std::string("\x05\x00\x00\x00\x00", 5) + "sAlT");
    pdftest::PdfBuilder b;
    b.Object(1,
             "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> "
             ">> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>");
    b.Stream(4, "", "0 0 1 rg 10 10 30 20 re f");
    b.Stream(5, "/Type /EmbeddedFile", AesSeal(objectKey, std::string(16, '\x2a'), text));
    b.Object(6, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 5 0 R >> >>");
    b.Object(7,
             "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 "
             "/AuthEvent /EFOpen /Length 16 >> >> /StmF /Identity /StrF /Identity /EFF /StdCF "
             "/EncryptMetadata false /P " +
                 std::to_string(handler->P) + " /O " + HexOf(handler->O) + " /U " +
                 HexOf(handler->U) + " >>");
    const std::string id = HexOf(handler->firstId);
    b.ClassicXref("/Root 1 0 R /Encrypt 7 0 R /ID [" + id + " " + id + "]");
    files.push_back(dir.file("attachments only.pdf"));
    ASSERT_TRUE(qvtest::WriteFile(files.back(), b.Bytes()));
    qvtest::SaveFuzzSeed("pdf_rewrite", "attachments only, AESV2", b.Bytes());
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // qpdf reads the attachment of the files it encrypted with the password: the fixtures are
    // sound. (It leaves an attachment enciphered alone as stored.)
    if (file != files.back()) {
      ASSERT_EQ(QpdfAttachmentNamed(qpdf, file, "a.txt", "user"), text);
    }
    const std::string compressed = dir.file("compressed.pdf");
    LPDFCompressWriter writer(file.c_str(), compressed.c_str(), false, 100);
    writer.SetPassword("user");
    LDefaultProgressHandler quiet;
    ASSERT_EQ(writer.Save(&quiet), 0) << writer.errorText;
    EXPECT_NE(qvtest::RunTool({qpdf, "--show-encryption", compressed}).output.find("File is not encrypted"),
              std::string::npos);
    EXPECT_EQ(QpdfAttachmentNamed(qpdf, compressed, "a.txt", nullptr), text);
    EXPECT_EQ(qvtest::RunTool({qpdf, "--check", compressed}).exitCode, 0);
  }
}

namespace {

struct Cipher {
  const char* name;
  std::vector<std::string> qpdf;  // qpdf's options after the passwords
  const char* method;             // the crypt filters' method; null: no crypt filters (V 1)
};

const Cipher kCiphers[] = {
    {"RC4 40", {"40"}, nullptr},
    {"RC4 128", {"128", "--use-aes=n", "--force-V4"}, "V2"},
    {"AES 128", {"128", "--use-aes=y"}, "AESV2"},
    {"AES 256", {"256"}, "AESV3"},
};

}  // namespace

// Compress PDF given the password keeps every attachment of an encrypted file byte for byte, as
// qpdf extracts it from the source: whole files qpdf encrypted with each cipher, and files that
// encipher their attachments alone under a crypt filter of their own, one attachment without a
// "Type" (found through a file entry's /EF dictionary) and one naming its crypt filter first in
// its filters. The copy, never encrypted, passes qpdf's check.
TEST(PDFSecurity, CompressKeepsEveryAttachmentOfEachCipherByteForByte) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string text = "Notes kept in the file, every byte of them.\n";
  std::string binary = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 300; ++i) binary += static_cast<char>(i * 7 + 3);
  const std::string source = dir.file("source.pdf"), notes = dir.file("a.txt"),
                    blob = dir.file("b.bin"), attached = dir.file("attached.pdf");
  ASSERT_TRUE(qvtest::WriteFile(source, BlueSquarePage()));
  ASSERT_TRUE(qvtest::WriteFile(notes, text));
  ASSERT_TRUE(qvtest::WriteFile(blob, binary));
  ASSERT_EQ(qvtest::RunTool({qpdf, "--add-attachment", notes, "--key=a.txt", "--",
                             "--add-attachment", blob, "--key=b.bin", "--", source, attached})
                .exitCode,
            0);

  for (const Cipher& cipher : kCiphers) {
    SCOPED_TRACE(cipher.name);
    std::vector<std::string> options{"--allow-weak-crypto", "--encrypt", "user", "owner"};
    options.insert(options.end(), cipher.qpdf.begin(), cipher.qpdf.end());
    options.push_back("--");
    std::vector<std::string> files;
    files.push_back(dir.file(std::string(cipher.name) + " whole.pdf"));
    ASSERT_TRUE(Encrypt(qpdf, options, attached, files.back()));
    if (cipher.method) {
      // The values of qpdf's file, its key as our reader finds it, and the attachments sealed
      // with that key under the crypt filter "Own", strings and streams stored as they are.
      LPDFDocument keyed;
      ASSERT_EQ(OpenDocument(keyed, files.back(), "user"), 0) << keyed.GetErrorText();
      auto* h = static_cast<LPDFStandardSecurityHandler*>(keyed.GetFile()->securityHandler);
      ASSERT_NE(h, nullptr);
      const std::string key(reinterpret_cast<const char*>(h->fileKey.data.Get()),
                            h->fileKey.length);
      const std::string method = cipher.method;
      const auto seal = [&](int number, const std::string& data) {
        if (method == "AESV3") return AesSeal(key, std::string(16, '\x17'), data);
        const std::string id{static_cast<char>(number), 0, 0, 0, 0};
        const std::string objectKey = Md5(key + id + (method == "AESV2" ? "sAlT" : ""))
                                          .substr(0, std::min<size_t>(key.size() + 5, 16));
        return method == "AESV2" ? AesSeal(objectKey, std::string(16, '\x17'), data)
                                : Rc4(objectKey, data);
      };
      std::string entries = "/Filter /Standard /V " + std::to_string(h->V) + " /R " +
                            std::to_string(h->R) + " /Length " + std::to_string(h->keyLength) +
                            " /CF << /Own << /CFM /" + method + " /AuthEvent /EFOpen /Length " +
                            std::to_string(key.size()) +
                            " >> >> /StmF /Identity /StrF /Identity /EFF /Own /P " +
                            std::to_string(h->P) + " /O " + HexOf(h->O) + " /U " + HexOf(h->U);
      if (h->R == 6)
        entries += " /OE " + HexOf(h->OE) + " /UE " + HexOf(h->UE) + " /Perms " + HexOf(h->Perms);
      pdftest::PdfBuilder b;
      b.Object(1,
               "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R "
               "(b.bin) 8 0 R] >> >> >>");
      b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
      b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>");
      b.Stream(4, "", "0 0 1 rg 10 10 30 20 re f");
      b.Stream(5, "/Filter /FlateDecode /Params << /Size " + std::to_string(text.size()) + " >>",
               seal(5, pdftest::Deflate(text)));
      b.Object(6, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 5 0 R >> >>");
      b.Stream(7,
               "/Type /EmbeddedFile /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Own >> "
               "null]",
               seal(7, pdftest::Deflate(binary)));
      b.Object(8, "<< /Type /Filespec /F (b.bin) /UF (b.bin) /EF << /F 7 0 R >> >>");
      b.Object(9, "<< " + entries + " >>");
      const std::string id = HexOf(h->firstId);
      b.ClassicXref("/Root 1 0 R /Encrypt 9 0 R /ID [" + id + " " + id + "]");
      files.push_back(dir.file(std::string(cipher.name) + " attachments alone.pdf"));
      ASSERT_TRUE(qvtest::WriteFile(files.back(), b.Bytes()));
      qvtest::SaveFuzzSeed("pdf_rewrite", std::string("attachments alone, ") + cipher.name,
                           b.Bytes());
    }
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      // The fixtures are sound: qpdf reads both attachments of the files it encrypted with the
      // password. (It takes an attachment enciphered alone as stored.)
      if (file == files.front()) {
        ASSERT_EQ(QpdfAttachmentNamed(qpdf, file, "a.txt", "user"), text);
        ASSERT_EQ(QpdfAttachmentNamed(qpdf, file, "b.bin", "user"), binary);
      }
      for (const char* password : {"user", "owner"}) {
        SCOPED_TRACE(password);
        const std::string compressed = dir.file("compressed.pdf");
        LPDFCompressWriter writer(file.c_str(), compressed.c_str(), false, 100);
        writer.SetPassword(password);
        LDefaultProgressHandler quiet;
        ASSERT_EQ(writer.Save(&quiet), 0) << writer.errorText;
        const qvtest::ToolResult check = qvtest::RunTool({qpdf, "--check", compressed});
        EXPECT_EQ(check.exitCode, 0) << check.output << check.errorOutput;
        EXPECT_NE(check.output.find("File is not encrypted"), std::string::npos) << check.output;
        EXPECT_EQ(QpdfAttachmentNamed(qpdf, compressed, "a.txt", nullptr), text);
        EXPECT_EQ(QpdfAttachmentNamed(qpdf, compressed, "b.bin", nullptr), binary);
        unlink(compressed.c_str());
      }
    }
  }
}
