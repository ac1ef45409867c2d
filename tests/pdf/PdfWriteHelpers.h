// Shared pieces of the PDF writer tests: parsing text into objects, comparing objects deeply,
// serialising into a string, flattening a page tree, rewriting a whole file in the order the
// rewrite uses, and checking written files with qpdf.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/LFileWriter.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/write/LPDFSerializer.h"
#include "pdf/write/LPDFWriter.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/TestSupport.h"

namespace pdfwrite {

// A memory-backed file that owns what is parsed from text.
struct ParseContext {
  LPDFFile file;
  ParseContext() { file.OpenMemory(" ", 1); }
  LPDFHolder<LPDFObject> Parse(const std::string& text) {
    return LPDFHolder<LPDFObject>(
        ParsePDFObject(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, &file));
  }
};

inline std::string Serialize(LPDFObject* object, LPDFRenumberContext* context = nullptr,
                             bool* ok = nullptr) {
  LPDFMemorySink sink;
  const bool written = WritePDFValue(sink, object, context);
  if (ok) *ok = written;
  return std::string(reinterpret_cast<const char*>(sink.GetData()), sink.GetSize());
}

inline std::string Bytes(const LPDFString* s) {
  LByteBuffer b;
  s->GetBytes(b);
  return std::string(reinterpret_cast<const char*>(b.data.Get()), b.length);
}

// Equal values: same kinds, same bytes (hex strings by their decoded bytes), numbers equal,
// dictionaries with the same keys in any order. With ignoreNumbers, references only have to be
// references (their numbers change in a rewrite).
inline bool DeepEqual(const LPDFObject* a, const LPDFObject* b, std::string* why,
                      bool ignoreNumbers = false) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (!a || !b) return a == b ? true : fail("one side is null");
  if (a->GetKind() != b->GetKind())
    return fail("kinds " + std::to_string(a->GetKind()) + " and " + std::to_string(b->GetKind()));
  switch (a->GetKind()) {
    case kPDFKindString:
    case kPDFKindName: {
      const std::string x = Bytes(static_cast<const LPDFString*>(a));
      const std::string y = Bytes(static_cast<const LPDFString*>(b));
      return x == y ? true : fail("bytes differ: '" + x + "' and '" + y + "'");
    }
    case kPDFKindInteger:
      return static_cast<const LPDFInteger*>(a)->value == static_cast<const LPDFInteger*>(b)->value
                 ? true
                 : fail("integers differ");
    case kPDFKindReal:
      return static_cast<const LPDFReal*>(a)->value == static_cast<const LPDFReal*>(b)->value
                 ? true
                 : fail("reals differ");
    case kPDFKindBoolean:
      return static_cast<const LPDFBoolean*>(a)->GetValue() ==
                     static_cast<const LPDFBoolean*>(b)->GetValue()
                 ? true
                 : fail("booleans differ");
    case kPDFKindNull:
      return true;
    case kPDFKindReference:
      return ignoreNumbers || (a->objectNumber == b->objectNumber && a->generation == b->generation)
                 ? true
                 : fail("references differ");
    case kPDFKindArray: {
      const LPDFArray* x = static_cast<const LPDFArray*>(a);
      const LPDFArray* y = static_cast<const LPDFArray*>(b);
      if (x->GetCount() != y->GetCount()) return fail("array lengths differ");
      for (uint64_t i = 0; i < x->GetCount(); ++i) {
        if (!DeepEqual(x->GetAtNoRef(i), y->GetAtNoRef(i), why, ignoreNumbers)) return false;
      }
      return true;
    }
    case kPDFKindDictionary: {
      const LPDFDictionary* x = static_cast<const LPDFDictionary*>(a);
      const LPDFDictionary* y = static_cast<const LPDFDictionary*>(b);
      if (x->GetEntryCount() != y->GetEntryCount()) return fail("entry counts differ");
      for (const LPDFDictionaryEntry* e = x->entries; e; e = e->next) {
        const std::string key = Bytes(&e->key);
        if (!y->ContainsLocal(key.c_str())) return fail("key /" + key + " missing");
        if (!DeepEqual(e->holder ? e->holder->value : nullptr, y->GetNoRef(key.c_str()), why,
                       ignoreNumbers))
          return false;
      }
      return true;
    }
    case kPDFKindStream: {
      const LPDFStream* x = static_cast<const LPDFStream*>(a);
      const LPDFStream* y = static_cast<const LPDFStream*>(b);
      if (x->GetRawLength() != y->GetRawLength() ||
          (x->GetRawLength() && memcmp(x->GetRawData(), y->GetRawData(), x->GetRawLength()) != 0))
        return fail("stream data differs");
      return DeepEqual(x->dictionary, y->dictionary, why, ignoreNumbers);
    }
    default:
      return fail("unexpected kind");
  }
}

// A file read from bytes with its cross-reference data.
struct OpenedFile {
  LPDFFile file;
  int xref = -1;
  explicit OpenedFile(const std::string& bytes) {
    file.OpenMemory(bytes.data(), bytes.size());
    LDefaultProgressHandler progress;
    xref = file.ReadCrossReference(&progress);
  }
  LPDFHolder<LPDFObject> Load(int number, int generation = 0) {
    LPDFReference ref(&file, number, generation);
    return LPDFHolder<LPDFObject>(ref.Resolve());
  }
};

// The pages of a tree in page order (the document layer does this for the rewrite).
inline void FlattenPages(LPDFObject* node, std::vector<LPDFHolder<LPDFDictionary>>& pages,
                         int depth = 0) {
  LPDFHolder<LPDFObject> keep;
  if (node && node->GetKind() == kPDFKindReference) {
    keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(node)->Resolve());
    node = keep.Get();
  }
  if (!node || node->GetKind() != kPDFKindDictionary || depth > 64) return;
  LPDFDictionary* dict = static_cast<LPDFDictionary*>(node);
  LPDFObject* type = dict->GetNoRef("Type");
  if (type && static_cast<LPDFName*>(type)->EqualsText("Page")) {
    AddRef(dict);
    pages.push_back(LPDFHolder<LPDFDictionary>::Adopt(dict));
    return;
  }
  LPDFArray* kids = dict->GetArrayNoRef("Kids");
  if (!kids) return;
  for (uint64_t i = 0; i < kids->GetCount(); ++i)
    FlattenPages(kids->GetAtNoRef(i), pages, depth + 1);
}

// One source file rewritten in the order of the rewrite: header, page tree, form, outlines,
// names, body, catalog, information, cross-reference section.
struct Rewrite {
  OpenedFile source;
  LPDFWriter writer;
  std::vector<LPDFHolder<LPDFDictionary>> pages;
  std::string output;
  int result = -1;
  std::string failedStep;

  // With a path the file is written through the file sink and read back into output.
  Rewrite(const std::string& bytes, bool compress, int minorVersion = -1,
          const std::string& path = "")
      : source(bytes) {
    LPDFDictionary* catalog = nullptr;
    source.file.LoadCatalog(&catalog);
    LPDFHolder<LPDFDictionary> catalogHold(catalog);
    auto* src = new LPDFWriterSource;
    src->Attach(&source.file, catalog);
    writer.AddSource(src);
    writer.compress = compress;
    writer.ResetOutputState();
    if (minorVersion >= 0) writer.versionMinor = minorVersion;
    if (catalog) FlattenPages(catalog->GetNoRef("Pages"), pages);
    std::vector<LPDFDictionary*> list;
    for (auto& p : pages) list.push_back(p.Get());
    LDefaultProgressHandler progress;
    if (src->CollectObjects(&progress, list.data(), list.size()) != 0) {
      failedStep = "collect";
      return;
    }
    if (!path.empty()) {
      {
        LFileWriter file(open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644));
        LPDFFileSink out(&file);
        result = Run(out);
      }
      output = qvtest::ReadFile(path);
      return;
    }
    LPDFMemorySink out;
    result = Run(out);
    output.assign(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
  }

  int Run(LPDFOutputSink& out) {
    LDefaultProgressHandler progress;
    const std::vector<std::pair<const char*, std::function<bool()>>> steps = {
        {"header", [&] { return writer.WriteHeader(out); }},
        {"pages", [&] { return writer.WritePageTree(out); }},
        {"form", [&] { return writer.WriteAcroForm(out); }},
        {"outlines", [&] { return writer.WriteOutlines(out); }},
        {"names", [&] { return writer.WriteNames(out); }},
        {"body", [&] { return writer.WriteBody(&progress, out) == 0; }},
        {"catalog", [&] { return writer.WriteCatalog(&progress, out) == 0; }},
        {"info", [&] { return writer.WriteInfo(&progress, out) == 0; }},
        {"xref", [&] { return writer.WriteCrossReference(&progress, out) == 0; }},
    };
    for (const auto& step : steps) {
      if (!step.second()) {
        failedStep = step.first;
        return 2;
      }
    }
    return 0;
  }
};

// qpdf --check on bytes: "" when it is content, else its complaint.
inline std::string QpdfCheck(const std::string& qpdf, const std::string& bytes) {
  qvtest::TempDir dir;
  const std::string path = dir.file("written.pdf");
  qvtest::WriteFile(path, bytes);
  qvtest::ToolResult r = qvtest::RunTool({qpdf, "--check", path});
  if (r.exitCode == 0 && r.errorOutput.empty() &&
      r.output.find("No syntax or stream encoding errors") != std::string::npos)
    return "";
  return "exit " + std::to_string(r.exitCode) + ": " + r.output + r.errorOutput;
}

// The object text "n 0 obj ... endobj" of a written file, or "".
inline std::string ObjectText(const std::string& file, unsigned number) {
  const std::string header = std::to_string(number) + " 0 obj\n";
  size_t at = 0;
  while ((at = file.find(header, at)) != std::string::npos) {
    if (at == 0 || file[at - 1] == '\n' || file[at - 1] == '\r') break;
    ++at;
  }
  if (at == std::string::npos) return "";
  const size_t end = file.find("\nendobj\n", at);
  return end == std::string::npos ? "" : file.substr(at + header.size(), end - at - header.size());
}

// A locale whose decimal separator is a comma, made on the spot when the system has none;
// switched for the lifetime of the object.
class CommaLocale {
 public:
  CommaLocale() {
    const char* current = setlocale(LC_ALL, nullptr);
    saved_ = current ? current : "C";
    if (Switch()) return;
    const std::string locales = qvtest::LocaleFolderOnce("de_DE", "UTF-8", "de_DE.UTF-8");
    if (locales.empty()) return;
    setenv("LOCPATH", locales.c_str(), 1);
    Switch();
  }
  ~CommaLocale() {
    setlocale(LC_ALL, saved_.c_str());
    unsetenv("LOCPATH");
  }
  bool active() const { return active_; }

 private:
  bool Switch() {
    active_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (active_) {
      char text[16];
      snprintf(text, sizeof text, "%.1f", 0.5);
      active_ = strcmp(text, "0,5") == 0;
    }
    return active_;
  }
  std::string saved_;
  bool active_ = false;
};

}  // namespace pdfwrite
