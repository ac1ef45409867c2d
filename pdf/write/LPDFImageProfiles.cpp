#include "pdf/write/LPDFImageProfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "pdf/content/LPDFResources.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/filters/LPDFFlateFilters.h"
#include "pdf/write/LPDFOutputSink.h"
#include "pdf/write/LPDFSerializer.h"

namespace {

// A picture to be given space number `space` of the file's list.
struct Picture {
  int32_t number;
  int32_t generation;
  size_t space;
  bool invertedInk;
};

// The device space a drawing library writes pictures of the profile's kind in.
const char* DeviceSpaceOf(const LColourProfile& profile) {
  switch (profile.ColourSpace()) {
    case LColourProfile::kSpaceRGB:
      return "DeviceRGB";
    case LColourProfile::kSpaceGray:
      return "DeviceGray";
    case LColourProfile::kSpaceCMYK:
      return "DeviceCMYK";
    default:
      return nullptr;
  }
}

// The device space the pictures a page's entry speaks of are written in; null: nothing to do.
const char* DeviceSpaceOf(const LPDFPagePictures& pictures) {
  if (pictures.profile) return DeviceSpaceOf(*pictures.profile);
  return pictures.plainInk ? "DeviceCMYK" : nullptr;
}

bool SameSpace(const LPDFPagePictures& a, const LPDFPagePictures& b) {
  if (a.profile && b.profile) return a.profile->SameBytes(*b.profile);
  return !a.profile && !b.profile && a.plainInk == b.plainInk;
}

int ComponentsOf(const LColourProfile& profile) {
  switch (profile.ColourSpace()) {
    case LColourProfile::kSpaceGray:
      return 1;
    case LColourProfile::kSpaceCMYK:
      return 4;
    default:
      return 3;
  }
}

// Inks without a profile, as the process inks they are, shown by the plain conversion each
// colour (1 - C)(1 - K): bilinear in its two inks, so a sampled function of two samples an ink
// gives it exactly, and every viewer draws what our decoder gives, where DeviceCMYK is drawn each
// viewer its own way. A device of inks takes them as they are.
// The space (object `number`) and its function (the next).
std::pair<std::string, std::string> PlainInkSpace(int32_t number) {
  std::string samples;
  for (int k = 0; k < 2; ++k)
    for (int y = 0; y < 2; ++y)
      for (int m = 0; m < 2; ++m)
        for (int c = 0; c < 2; ++c)
          for (const int ink : {c, m, y}) samples += char(ink || k ? 0 : 255);
  char space[120], function[200];
  std::snprintf(space, sizeof space,
                "%d 0 obj\n[/DeviceN [/Cyan /Magenta /Yellow /Black] /DeviceRGB %d 0 R]\nendobj\n",
                number, number + 1);
  std::snprintf(function, sizeof function,
                "%d 0 obj\n<< /FunctionType 0 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1] "
                "/Size [2 2 2 2] /BitsPerSample 8 /Length %zu >>\nstream\n",
                number + 1, samples.size());
  return {space, function + samples + "\nendstream\nendobj\n"};
}

// The dictionary of a value (a dictionary, or a stream's), through a reference; held.
LPDFHolder<LPDFObject> Resolve(LPDFObject* value) {
  return LPDFHolder<LPDFObject>::Adopt(ResolvePDFObject(value));
}
LPDFDictionary* DictionaryOf(const LPDFHolder<LPDFObject>& object) {
  if (!object) return nullptr;
  if (object->GetKind() == kPDFKindStream)
    return static_cast<LPDFStream*>(object.Get())->dictionary;
  if (object->GetKind() == kPDFKindDictionary) return static_cast<LPDFDictionary*>(object.Get());
  return nullptr;
}

bool NameIs(const LPDFDictionary* dict, const char* key, const char* text) {
  LPDFString name;
  return dict->GetName(key, name) && name.EqualsText(text);
}

// Pictures drawn through the resources: those named directly, inside forms and inside tiling
// patterns (a library draws a picture that repeats or is clipped through one of them). Inks
// without a profile can only be the page's JPEG data.
void CollectPictures(LPDFDictionary* resources, const LPDFPagePictures& page, size_t index,
                     int depth, std::vector<Picture>& out) {
  if (!resources || depth > 4) return;
  for (const char* kind : {"XObject", "Pattern"}) {
    LPDFHolder<LPDFObject> held = Resolve(resources->GetNoRef(kind));
    const LPDFDictionary* list = DictionaryOf(held);
    for (LPDFDictionaryEntry* e = list ? list->entries : nullptr; e; e = e->next) {
      LPDFObject* value = e->holder ? e->holder->value : nullptr;
      if (!value || value->GetKind() != kPDFKindReference) continue;
      LPDFHolder<LPDFObject> target = Resolve(value);
      LPDFDictionary* dict = DictionaryOf(target);
      if (!dict) continue;
      if (NameIs(dict, "Subtype", "Image")) {
        const bool jpeg = NameIs(dict, "Filter", "DCTDecode");
        if (NameIs(dict, "ColorSpace", DeviceSpaceOf(page)) && (page.profile || jpeg)) {
          const auto* ref = static_cast<const LPDFReference*>(value);
          out.push_back({ref->objectNumber, ref->generation, index, page.invertedInk && jpeg});
        }
        continue;
      }
      LPDFHolder<LPDFObject> inner = Resolve(dict->GetNoRef("Resources"));
      CollectPictures(DictionaryOf(inner), page, index, depth + 1, out);
    }
  }
}

// "n g R" of a trailer entry that refers, or "".
std::string ReferenceText(const LPDFDictionary* trailer, const char* key) {
  const LPDFObject* value = trailer->GetNoRef(key);
  if (!value || value->GetKind() != kPDFKindReference) return {};
  const auto* ref = static_cast<const LPDFReference*>(value);
  return std::to_string(ref->objectNumber) + " " + std::to_string(ref->generation) + " R";
}

bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n <= 0) return false;
    p += n;
    left -= size_t(n);
  }
  return true;
}

struct Patch {
  uint64_t offset;
  std::string text;
};

// The dictionary text `from` (its "<<" to its ">>") written again with the colour space entry
// `written` replaced by `reference` and the Decode array of inverted inks added, in no more
// bytes: the drawing library's line breaks and indents, its /Type of an image (optional) and
// its /Interpolate give the room. Empty when it does not fit.
std::string WithInvertedInk(std::string_view from, const std::string& written,
                            const std::string& reference) {
  std::string text;
  bool blank = false;
  for (const char c : from) {
    const bool space = c != 0 && strchr(" \t\r\n\f", c) != nullptr;
    if (space) {
      blank = true;
      continue;
    }
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += c;
  }
  const auto cut = [&text](const std::string& what) {
    const size_t at = text.find(what);
    if (at != std::string::npos) text.erase(at, what.size());
  };
  cut(" /Type /XObject");
  cut(" /Interpolate true");
  cut(" /Interpolate false");
  const size_t at = text.find(written);
  const size_t end = text.rfind(">>");
  if (at == std::string::npos || end == std::string::npos || end < at) return {};
  text.replace(at, written.size(), reference);
  text.insert(text.rfind(">>"), "/Decode [1 0 1 0 1 0 1 0] ");
  if (text.size() > from.size()) return {};
  text.resize(from.size(), ' ');
  return text;
}

}  // namespace

bool AttachPDFImageProfiles(const char* path, const std::vector<LPDFPagePictures>& pageProfiles) {
  bool any = false;
  for (const LPDFPagePictures& p : pageProfiles)
    any = any || DeviceSpaceOf(p);
  if (!any) return true;

  std::vector<Patch> patches;
  std::vector<const LPDFPagePictures*> used;  // one colour space each, numbered in this order
  std::string trailerText;
  int64_t previousXref = 0;
  int32_t firstNumber = 0;
  {
    LPDFDocument document;
    if (document.Open(nullptr, path, 0, nullptr) != 0) return false;
    LPDFFile* file = document.GetFile();
    if (!file || file->trailers.size == 0) return false;
    const LPDFDictionary* trailer = file->trailers[0];
    int size = 0;
    if (!trailer->GetInt("Size", &size) || size < 1) return false;
    firstNumber = size;
    previousXref = file->FindStartXref();
    const std::string root = ReferenceText(trailer, "Root");
    if (root.empty() || previousXref <= 0) return false;
    trailerText = " /Root " + root;
    const std::string info = ReferenceText(trailer, "Info");
    if (!info.empty()) trailerText += " /Info " + info;
    if (LPDFObject* id = trailer->GetNoRef("ID")) {
      LPDFMemorySink text;
      if (text.WriteText(" /ID ") && WritePDFValue(text, id, nullptr))
        trailerText.append(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
    }

    std::vector<Picture> pictures;
    const uint64_t pages = document.GetPageCount();
    for (uint64_t n = 1; n <= pages && n <= pageProfiles.size(); ++n) {
      const LPDFPagePictures& wanted = pageProfiles[n - 1];
      LPDFObject* page = document.GetPage(n);
      if (!DeviceSpaceOf(wanted) || !page || page->GetKind() != kPDFKindDictionary) continue;
      size_t index = used.size();
      for (size_t u = 0; u < used.size(); ++u) {
        if (SameSpace(*used[u], wanted)) index = u;
      }
      const size_t before = pictures.size();
      LPDFHolder<LPDFObject> resources =
          Resolve(static_cast<LPDFDictionary*>(page)->GetNoRef("Resources"));
      CollectPictures(DictionaryOf(resources), wanted, index, 0, pictures);
      if (pictures.size() > before && index == used.size()) used.push_back(&wanted);
    }

    // Each picture's entry, found in its dictionary's text (before the stream's data).
    const uint8_t* data = file->GetData();
    const uint64_t length = file->GetSize();
    for (const Picture& picture : pictures) {
      const LPDFXrefIndexEntry* entry = file->LookUpObject(picture.number, picture.generation);
      if (!entry || entry->type != LPDFXrefIndexEntry::kUncompressed) continue;
      const uint64_t start = file->headerOffset + entry->offset;
      if (start >= length) continue;
      const char* text = reinterpret_cast<const char*>(data + start);
      const uint64_t span = length - start;
      const void* stream = memmem(text, span, "stream", 6);
      const uint64_t head = stream ? uint64_t(static_cast<const char*>(stream) - text) : 0;
      const std::string written =
          std::string("/ColorSpace /") + DeviceSpaceOf(*used[picture.space]);
      const void* at = memmem(text, head, written.data(), written.size());
      if (!at) continue;
      const uint64_t offset = start + uint64_t(static_cast<const char*>(at) - text);
      // The name must end there: "/DeviceRGBX" is another name.
      const uint64_t after = offset + written.size();
      if (after >= length || !strchr(" \t\r\n\f/>[", char(data[after]))) continue;
      std::string reference =
          "/ColorSpace " + std::to_string(firstNumber + 2 * int32_t(picture.space)) + " 0 R";
      if (picture.invertedInk) {
        const void* open = memmem(text, head, "<<", 2);
        const char* close = static_cast<const char*>(memmem(text, head, ">>", 2));
        // The last ">>" before the stream closes the dictionary.
        while (close) {
          const uint64_t next = uint64_t(close - text) + 2;
          const void* later = next < head ? memmem(close + 2, head - next, ">>", 2) : nullptr;
          if (!later) break;
          close = static_cast<const char*>(later);
        }
        if (!open || !close || close < open) continue;
        const char* first = static_cast<const char*>(open);
        const std::string dictionary =
            WithInvertedInk(std::string_view(first, size_t(close + 2 - first)), written, reference);
        if (dictionary.empty()) continue;
        patches.push_back({start + uint64_t(first - text), dictionary});
        continue;
      }
      if (reference.size() > written.size()) continue;
      reference.resize(written.size(), ' ');
      patches.push_back({offset, reference});
    }
  }
  if (patches.empty()) return true;

  // The spaces and their profiles, compressed as every stream of the file is.
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (const Patch& p : patches) {
    ok = ok && pwrite(fd, p.text.data(), p.text.size(), off_t(p.offset)) == ssize_t(p.text.size());
  }
  off_t end = lseek(fd, 0, SEEK_END);
  ok = ok && end > 0;
  std::string update = "\n";
  std::vector<uint64_t> offsets;
  for (size_t u = 0; ok && u < used.size(); ++u) {
    const int32_t number = firstNumber + 2 * int32_t(u);
    offsets.push_back(uint64_t(end) + update.size());
    if (!used[u]->profile) {
      const auto [space, function] = PlainInkSpace(number);
      update += space;
      offsets.push_back(uint64_t(end) + update.size());
      update += function;
      continue;
    }
    const LColourProfile& profile = *used[u]->profile;
    LDefaultProgressHandler quiet;
    LMemoryBlock packed;
    ok = DeflatePDFData(&quiet, profile.Data(), profile.Size(), &packed) == 0;
    if (!ok) break;
    char head[200];
    std::snprintf(head, sizeof head, "%d 0 obj\n[/ICCBased %d 0 R]\nendobj\n", number, number + 1);
    update += head;
    offsets.push_back(uint64_t(end) + update.size());
    std::snprintf(head, sizeof head,
                  "%d 0 obj\n<< /N %d /Alternate /%s /Filter /FlateDecode /Length %" PRIu64
                  " >>\nstream\n",
                  number + 1, ComponentsOf(profile), DeviceSpaceOf(profile), packed.GetSize());
    update += head;
    update.append(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize());
    update += "\nendstream\nendobj\n";
  }
  if (ok) {
    const uint64_t xref = uint64_t(end) + update.size();
    char line[64];
    std::snprintf(line, sizeof line, "xref\n%d %zu\n", firstNumber, offsets.size());
    update += line;
    for (uint64_t offset : offsets) {
      std::snprintf(line, sizeof line, "%010" PRIu64 " 00000 n \n", offset);
      update += line;
    }
    std::snprintf(line, sizeof line, "trailer\n<< /Size %zu", size_t(firstNumber) + offsets.size());
    update += line;
    update += trailerText;
    std::snprintf(line, sizeof line, " /Prev %" PRId64 " >>\nstartxref\n%" PRIu64 "\n%%%%EOF\n",
                  previousXref, xref);
    update += line;
    ok = WriteAll(fd, update);
  }
  return close(fd) == 0 && ok;
}
