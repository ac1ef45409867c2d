#include "pdf/document/LPDFDocument.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFValues.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "pdf/fonts/LPDFFont.h"

namespace {

constexpr const char* kCannotOpen = "LPDFDocument::Open  Cannot open the PDF file";
constexpr const char* kUnsupportedVersion = "This version of the PDF file is not supported";
constexpr const char* kFileCorrupted = "This file is corrupted";
constexpr const char* kOwnerNeeded = "Requires owner password to copy contents";
constexpr const char* kEncrypted = "This file is encrypted";
constexpr const char* kAccessLimited =
    "Access is limited by PDF access permissions: the owner password is needed";
constexpr const char* kEncryptionUnsupported = "This file's encryption is not supported";
constexpr const char* kDocumentCorrupted = "The PDF Document is corrupted";
constexpr const char* kNoPages = "No pages to process";
constexpr const char* kNoMemory = "Not enough memory to load the pages";

// Sets the fraction, then tells whether to stop.
bool Step(LProgressHandler* progress, double fraction) {
  progress->SetProgress(fraction);
  return progress->IsCancelled();
}

bool ParseVersion(const char* text, int32_t* major, int32_t* minor) {
  int a = 0, b = 0;
  if (!text || sscanf(text, "%d.%d", &a, &b) != 2) return false;
  *major = a;
  *minor = b;
  return true;
}

bool IsNewer(int32_t major, int32_t minor, int32_t thanMajor, int32_t thanMinor) {
  return major > thanMajor || (major == thanMajor && minor > thanMinor);
}

// A new dictionary (count 0) sharing the values of the given one, in the same order; null when
// memory ran out.
LPDFDictionary* CopyEntries(const LPDFDictionary& from) {
  LPDFDictionary* copy = new (std::nothrow) LPDFDictionary(from.file);
  // Entries are kept newest first; adding them from the oldest keeps the order.
  LVector<const LPDFDictionaryEntry*> entries;
  for (const LPDFDictionaryEntry* e = from.entries; copy && e; e = e->next) {
    if (!entries.Add(e)) {
      delete copy;
      return nullptr;
    }
  }
  for (uint64_t i = entries.Size(); copy && i-- > 0;) {
    const LPDFDictionaryEntry* e = entries[i];
    LPDFValueHolder* holder = new (std::nothrow) LPDFValueHolder;
    if (holder) {
      holder->kind = e->holder ? e->holder->kind : 0;
      holder->value = e->holder ? e->holder->value : nullptr;
      AddRef(holder->value);
    }
    if (!holder || !copy->SetEntry(reinterpret_cast<const char*>(e->key.GetData()),
                                   e->key.GetLength(), holder)) {
      delete copy;
      return nullptr;
    }
  }
  if (!copy) return nullptr;
  copy->valid = from.valid;
  copy->objectNumber = from.objectNumber;
  copy->generation = from.generation;
  return copy;
}

}  // namespace

void FindPDFHeader(LPDFFile& file, int32_t* major, int32_t* minor) {
  *major = 0;
  *minor = 0;
  file.SetPosition(0);
  char line[260];
  bool found = false;
  while (file.GetPosition() < file.GetSize()) {
    const uint64_t start = file.GetPosition();
    file.headerOffset = start;
    const uint64_t n = file.ReadLine(line, 259);
    line[n] = 0;
    if (n == 0) break;
    if (n >= 5 && memcmp(line, "%PDF-", 5) == 0) {
      int a = 0, b = 0;
      if (sscanf(line, "%%PDF-%d.%d", &a, &b) == 2) {
        *major = a;
        *minor = b;
      }
      found = true;
      break;
    }
  }
  // Without a header line the offsets of the cross-reference data count from the file's start.
  if (!found) file.headerOffset = 0;
  file.SetPosition(0);
}

bool IsPDFUnsupportedVersionText(const char* errorText) {
  return errorText && strncmp(errorText, kUnsupportedVersion, strlen(kUnsupportedVersion)) == 0;
}

bool IsPDFUnsupportedEncryptionText(const char* errorText) {
  return errorText &&
         strncmp(errorText, kEncryptionUnsupported, strlen(kEncryptionUnsupported)) == 0;
}

PDFRefusal GetPDFRefusal(const char* path, std::string* text) {
  LPDFDocument document;
  LDefaultProgressHandler quiet;
  if (document.Open(&quiet, path, 0, nullptr) != 2) return PDFRefusal::kNone;
  const char* said = document.errorText.CStr();
  const PDFRefusal refusal = IsPDFUnsupportedVersionText(said)      ? PDFRefusal::kVersion
                             : IsPDFUnsupportedEncryptionText(said) ? PDFRefusal::kEncryption
                                                                    : PDFRefusal::kNone;
  if (text && refusal != PDFRefusal::kNone) *text = said;
  return refusal;
}

const char* const kPDFPageTooLargeText = "The page is too large to render";

bool IsPDFPageTooLargeText(const char* errorText) {
  return errorText && strcmp(errorText, kPDFPageTooLargeText) == 0;
}

bool IsPDFVersionUnsupported(const char* path) {
  return GetPDFRefusal(path, nullptr) == PDFRefusal::kVersion;
}

bool IsPDFVersionSupported(int32_t major, int32_t minor) { return !IsNewer(major, minor, 1, 7); }

LPDFDocument::~LPDFDocument() {
  delete fontList;
  fontList = nullptr;
  ReleasePages();
  ReleaseRef(&acroForm);
  errorText.AssignCString("");
  ReleaseRef(&catalog);
  ReleaseRef(&pageTreeRoot);
  delete file;
  file = nullptr;
}

void LPDFDocument::ReleasePages() {
  for (uint64_t i = 0; pages && i < pageCount; ++i) ReleaseRef(&pages[i]);
  delete[] pages;
  pages = nullptr;
  pageCount = 0;
  pagesFilled = 0;
}

int LPDFDocument::Open(LProgressHandler* progress, const char* path, uint32_t access,
                       const char* password) {
  LDefaultProgressHandler fallback;
  if (!progress) progress = &fallback;
  if (Step(progress, 0)) return 1;
  delete fontList;
  fontList = nullptr;
  delete file;
  file = new (std::nothrow) LPDFFile;
  if (!file || !file->Open(path)) {
    errorText.AssignCString(kCannotOpen);
    return 2;
  }
  return OpenFile(progress, access, password);
}

int LPDFDocument::OpenMemory(LProgressHandler* progress, const void* bytes, uint64_t count,
                             uint32_t access, const char* password) {
  LDefaultProgressHandler fallback;
  if (!progress) progress = &fallback;
  if (Step(progress, 0)) return 1;
  delete fontList;
  fontList = nullptr;
  delete file;
  file = new (std::nothrow) LPDFFile;
  if (!file || !file->OpenMemory(bytes, count)) {
    errorText.AssignCString(kCannotOpen);
    return 2;
  }
  return OpenFile(progress, access, password);
}

void LPDFDocument::RefuseVersion() {
  char text[96];
  snprintf(text, sizeof text, "%s (PDF %d.%d)", kUnsupportedVersion, versionMajor, versionMinor);
  errorText.AssignCString(text);
}

int LPDFDocument::OpenFile(LProgressHandler* progress, uint32_t access, const char* password) {
  if (Step(progress, 0.1)) return 1;
  FindPDFHeader(*file, &versionMajor, &versionMinor);
  if (!IsPDFVersionSupported(versionMajor, versionMinor)) {
    RefuseVersion();
    return 2;
  }
  if (Step(progress, 0.15)) return 1;
  {
    LProgressRange range(progress, 0.15, 0.35);
    const int result = file->ReadCrossReference(&range);
    if (result == 1) return 1;
    if (result == 2) {
      errorText.AssignCString(kFileCorrupted);
      return 2;
    }
  }
  if (Step(progress, 0.5)) return 1;
  if (!file->CheckSecurity(access, password ? password : "")) {
    const bool copyLimited =
        file->encrypted && !file->owner &&
        (!file->securityHandler || !file->securityHandler->GrantsAccess(kPDFAccessCopy));
    if (!file->unsupportedEncryption.IsEmpty()) {
      errorText.AssignCString(kEncryptionUnsupported);
      errorText.Append(" (");
      errorText.Append(file->unsupportedEncryption.CStr());
      errorText.Append(")");
    } else if (!copyLimited && file->authenticated) {
      // The password opened the file; its permissions withhold what was asked.
      errorText.AssignCString(kAccessLimited);
    } else {
      errorText.AssignCString(copyLimited ? kOwnerNeeded : kEncrypted);
    }
    return 2;
  }
  file->ReadInfo();
  LPDFDictionary* loaded = nullptr;
  if (!file->LoadCatalog(&loaded)) {
    delete loaded;
    errorText.AssignCString(kFileCorrupted);
    return 2;
  }
  TakeFirstRef(loaded);
  LPDFObject* version = loaded->GetNoRef("Version");
  if (version && (version->GetKind() == kPDFKindName || version->GetKind() == kPDFKindString)) {
    int32_t major = 0, minor = 0;
    if (ParseVersion(static_cast<LPDFString*>(version)->GetText(), &major, &minor) &&
        IsNewer(major, minor, versionMajor, versionMinor)) {
      versionMajor = major;
      versionMinor = minor;
    }
  }
  ReleaseRef(&catalog);
  catalog = loaded;
  if (!IsPDFVersionSupported(versionMajor, versionMinor)) {
    RefuseVersion();
    return 2;
  }
  delete fontList;
  fontList = new (std::nothrow) LPDFFontList(file);
  if (!fontList) {
    errorText.AssignCString(kNoMemory);
    return 2;
  }
  if (Step(progress, 0.6)) return 1;
  LProgressRange range(progress, 0.6, 0.4);
  return LoadStructure(&range);
}

int LPDFDocument::LoadStructure(LProgressHandler* progress) {
  LoadMetadata();
  LStringLongTemplate<char> format;
  GetMetadataFormat(format);
  isIllustrator = strcmp(format.CStr(), "application/vnd.adobe.illustrator") == 0;
  // The form fields join here when they are read.
  LPDFObject* pagesValue = catalog->GetNoRef("Pages");
  LPDFHolder<LPDFDictionary> root;
  if (pagesValue && pagesValue->GetKind() == kPDFKindReference) {
    root = LPDFHolder<LPDFDictionary>(static_cast<LPDFReference*>(pagesValue)->ResolveDictionary());
  } else if (pagesValue && pagesValue->GetKind() == kPDFKindDictionary) {
    AddRef(pagesValue);
    root = LPDFHolder<LPDFDictionary>::Adopt(static_cast<LPDFDictionary*>(pagesValue));
  }
  if (!root) {
    errorText.AssignCString(kDocumentCorrupted);
    return 2;
  }
  ReleaseRef(&pageTreeRoot);
  pageTreeRoot = root.Release();
  ReleasePages();
  // A root that is a page itself is a tree of one page, as other readers take it.
  if (IsPDFName(pageTreeRoot->GetNoRef("Type"), "Page") && !pageTreeRoot->ContainsLocal("Kids")) {
    pages = NewArrayChecked<LPDFObject*>(1);
    if (!pages) {
      errorText.AssignCString(kNoMemory);
      return 2;
    }
    AddRef(pageTreeRoot);
    pages[0] = pageTreeRoot;
    pageCount = pagesFilled = 1;
    return 0;
  }
  uint64_t count = GetPageCount();
  if (count == 0) {
    errorText.AssignCString(kNoPages);
    return 2;
  }
  // Every page is an object of its own, so a Count beyond what the file can hold is a lie that
  // must not size the page array (nor make readers walk billions of empty pages).
  const uint64_t bound = file->xref.GetEntryCount() > file->GetSize() / 16
                             ? file->xref.GetEntryCount()
                             : file->GetSize() / 16;
  if (count > bound) count = bound ? bound : 1;
  pages = NewArrayChecked<LPDFObject*>(count);
  if (!pages) {
    errorText.AssignCString(kNoMemory);
    return 2;
  }
  for (uint64_t i = 0; i < count; ++i) pages[i] = nullptr;
  pageCount = count;
  pagesFilled = 0;
  return FlattenPageTree(progress, pageTreeRoot);
}

uint64_t LPDFDocument::GetPageCount() const {
  if (pageCount) return pageCount;
  if (!pageTreeRoot) return 0;
  int count = 0;
  if (pageTreeRoot->GetInt("Count", &count)) return count < 1 ? 0 : static_cast<uint64_t>(count);
  LPDFObject* value = pageTreeRoot->GetNoRef("Count");
  LPDFHolder<LPDFObject> resolved;
  if (value && value->GetKind() == kPDFKindReference) {
    resolved = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
    value = resolved.Get();
  }
  // A count written as a string or a name holds its digits as text.
  if (!value || (value->GetKind() != kPDFKindString && value->GetKind() != kPDFKindName)) return 0;
  LStringLongTemplate<char> text;
  if (value->GetKind() == kPDFKindName)
    text.AssignCString(static_cast<LPDFString*>(value)->GetText());
  else
    static_cast<LPDFString*>(value)->GetTextString(text);
  char* end = nullptr;
  const long long parsed = strtoll(text.CStr(), &end, 10);
  return parsed < 1 || end == text.CStr() ? 0 : static_cast<uint64_t>(parsed);
}

LPDFObject* LPDFDocument::GetPage(uint64_t number) const {
  if (number < 1 || number > pageCount || !pages) return nullptr;
  return pages[number - 1];
}

int LPDFDocument::EnterNode(int32_t objectNumber, bool kidsArray) {
  // Each node walked, shared or not, costs one visit: shared nodes in a tree that branches
  // many times over would otherwise make the walk exponential.
  if (++walkVisits > walkBudget) return 0;
  // Direct dictionaries cannot be met twice except through an array object, which is marked.
  if (objectNumber < 0) return 1;
  uint64_t onPath = 0;
  if (walked.Find(WalkKey(objectNumber, kidsArray), &onPath) && onPath) return 0;
  return walked.Set(WalkKey(objectNumber, kidsArray), 1) ? 1 : -1;
}

void LPDFDocument::LeaveNode(int32_t objectNumber, bool kidsArray) {
  if (objectNumber >= 0) walked.Set(WalkKey(objectNumber, kidsArray), 0);
}

uint64_t LPDFDocument::WalkKey(int32_t objectNumber, bool kidsArray) {
  return static_cast<uint64_t>(static_cast<uint32_t>(objectNumber)) |
         (kidsArray ? uint64_t{1} << 32 : 0);
}

namespace {

// One Pages node on the way down: the references it holds and where its walk stands.
struct WalkFrame {
  LPDFDictionary* node;  // one reference
  LPDFArray* kids;       // one reference, or null
  uint64_t next;         // the kid to look at next
  uint64_t start;        // pages filled when the node was entered
  int count;             // the node's own Count, -1 without one
  int32_t kidsArrayNumber;
  bool typed;            // the node says it is a Pages node
  bool looped;           // a kid led back up the walk and was passed over
};

}  // namespace

int LPDFDocument::FlattenPageTree(LProgressHandler* progress, LPDFDictionary* node) {
  LDefaultProgressHandler fallback;
  if (!progress) progress = &fallback;
  if (!node) {
    errorText.AssignCString(kNoPages);
    return 2;
  }
  walked.Clear();
  skippedNodes = false;
  walkVisits = 0;
  walkBudget = pageCount + 2 * file->xref.GetEntryCount() + 64;
  if (EnterNode(node->objectNumber) < 0) {
    errorText.AssignCString(kNoMemory);
    return 2;
  }
  const int result = Walk(progress, node);
  // A tree whose every branch loops holds no page at all.
  if (result == 0 && pagesFilled == 0 && skippedNodes) {
    errorText.AssignCString(kDocumentCorrupted);
    return 2;
  }
  return result;
}

// The tree is walked with a stack of its own: a chain of Pages nodes may be as deep as the file
// has objects, far deeper than the thread's stack would allow a call per level.
int LPDFDocument::Walk(LProgressHandler* progress, LPDFDictionary* root) {
  LVector<WalkFrame> stack;
  auto leave = [&](WalkFrame& frame) {
    LeaveNode(frame.kidsArrayNumber, true);
    LeaveNode(frame.node->objectNumber);
    ReleaseRef(&frame.kids);
    ReleaseRef(&frame.node);
  };
  auto unwind = [&](int result) {
    while (!stack.IsEmpty()) {
      leave(stack[stack.Size() - 1]);
      stack.SetSize(stack.Size() - 1);
    }
    return result;
  };
  // Makes the node the walk's current one (a node without kids is an empty branch, and its
  // siblings still give their pages); 0, or 2 failed.
  auto push = [&](LPDFDictionary* node) {
    WalkFrame frame{node, nullptr, 0, pagesFilled, -1, -1, node->ContainsLocal("Type"), false};
    AddRef(node);
    if (!node->GetInt("Count", &frame.count)) frame.count = -1;
    // A node's own Kids only: inherited ones would walk the parent's kids again.
    LPDFObject* kidsValue = node->ContainsLocal("Kids") ? node->GetNoRef("Kids") : nullptr;
    bool refused = false;
    if (kidsValue && kidsValue->GetKind() == kPDFKindReference) {
      // A Kids array object met again on the way down would repeat the walk for ever (nodes
      // written directly in it have no number of their own to tell them by).
      const int entered = EnterNode(kidsValue->objectNumber, true);
      if (entered < 0) {
        leave(frame);
        errorText.AssignCString(kNoMemory);
        return 2;
      }
      refused = entered == 0;
      skippedNodes |= refused;
      if (!refused) {
        frame.kidsArrayNumber = kidsValue->objectNumber;
        frame.kids = static_cast<LPDFReference*>(kidsValue)->ResolveArray();
        if (frame.kids) TakeFirstRef(frame.kids);
      }
    } else if (kidsValue && kidsValue->GetKind() == kPDFKindArray) {
      // The array belongs to the node (or an ancestor); hold it while the walk reads it.
      frame.kids = static_cast<LPDFArray*>(kidsValue);
      AddRef(frame.kids);
    }
    const bool root = stack.IsEmpty(), hasKids = frame.kids != nullptr;
    if (!hasKids || !stack.Add(frame)) {
      leave(frame);
      if (hasKids || (root && !refused)) {
        errorText.AssignCString(hasKids ? kNoMemory : kNoPages);
        return 2;
      }
    }
    return 0;
  };
  if (push(root) != 0) return 2;
  while (!stack.IsEmpty()) {
    WalkFrame& frame = stack[stack.Size() - 1];
    if (frame.next >= frame.kids->GetCount()) {
      // A kid without a Type whose Kids only lead back up the tree is a page with a stray Kids
      // entry, as mutool draws it.
      if (!frame.typed && frame.looped && pagesFilled == frame.start && stack.Size() > 1 &&
          pagesFilled < pageCount) {
        AddRef(frame.node);
        pages[pagesFilled++] = frame.node;
      }
      leave(frame);
      stack.SetSize(stack.Size() - 1);
      continue;
    }
    if (progress->IsCancelled()) return unwind(1);
    LPDFDictionary* node = frame.node;
    LPDFObject* element = frame.kids->GetAtNoRef(static_cast<int64_t>(frame.next++));
    LPDFHolder<LPDFDictionary> kid;
    if (element && element->GetKind() == kPDFKindReference) {
      kid = LPDFHolder<LPDFDictionary>(static_cast<LPDFReference*>(element)->ResolveDictionary());
    } else if (element && element->GetKind() == kPDFKindDictionary) {
      // Some producers write pages (and nodes) straight into Kids; they are pages all the same.
      // The walk links a copy of the entries to the node: the dictionary itself, held by the
      // node's Kids, holding the node would keep both alive for ever.
      kid = LPDFHolder<LPDFDictionary>(CopyEntries(*static_cast<LPDFDictionary*>(element)));
      if (!kid) {
        errorText.AssignCString(kNoMemory);
        return unwind(2);
      }
    }
    if (!kid) {
      // An unresolvable page keeps its place, so the numbers of the pages after it hold.
      if (pagesFilled < pageCount) {
        LPDFNull* placeholder = new (std::nothrow) LPDFNull;
        if (placeholder) {
          TakeFirstRef(placeholder);
          pages[pagesFilled++] = placeholder;
        }
      }
      continue;
    }
    if (kid.Get() != node) {
      LPDFDictionary* parent = node;
      kid->SetParent(&parent);
    }
    // A kid without its own Type is told by its own Kids, as other readers do: inheriting the
    // parent's Type would walk every such page as a node.
    LPDFObject* type = kid->ContainsLocal("Type") ? kid->GetNoRef("Type") : nullptr;
    const bool isPages =
        type ? type->GetKind() == kPDFKindName && static_cast<LPDFString*>(type)->EqualsText("Pages")
             : kid->ContainsLocal("Kids");
    if (!isPages) {
      // A node's Count smaller than its leaves drops the rest of them.
      if (frame.count >= 0 && pagesFilled - frame.start >= static_cast<uint64_t>(frame.count)) {
        frame.next = frame.kids->GetCount();
        continue;
      }
      // Leaves beyond the root's Count (a node shared by two parents, a Count written too
      // small) are left out: other readers show the pages the Count names and open the file.
      if (pagesFilled >= pageCount) return unwind(0);
      pages[pagesFilled++] = kid.Release();
      if (progress->IsCancelled()) return unwind(1);
      continue;
    }
    // A node met again on the way down (a cycle) is passed over: the pages found elsewhere stay
    // readable. One shared by two parents gives its pages in both places, as other readers show
    // them.
    if (kid->objectNumber >= 0 && kid->objectNumber == node->objectNumber) {
      skippedNodes = frame.looped = true;
      continue;
    }
    const int entered = EnterNode(kid->objectNumber);
    if (entered < 0) {
      errorText.AssignCString(kNoMemory);
      return unwind(2);
    }
    if (entered == 0) {
      skippedNodes = frame.looped = true;
      continue;
    }
    if (push(kid.Get()) != 0) return unwind(2);
  }
  return 0;
}
