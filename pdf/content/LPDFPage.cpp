/*
 * Loads a page's boxes, resources, annotations and content streams, and runs the content through
 * an interpreter that reports to a graphics device. Load has to come first, since Interpret and
 * CountOperators work on the streams and resources it leaves in the page. LPDFPageBoxes and
 * ComputePageMatrix supply the pixel size and the transformation from page space. Results of
 * loading and interpreting are 0 for done, 1 for cancelled and 2 for failed. CountOperators
 * estimates the drawing work without drawing, walking into forms under a fixed budget.
 */
#include "pdf/content/LPDFPage.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/content/LPDFAnnotation.h"
#include "pdf/content/LPDFContentInterpreter.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/filters/LPDFStreamDecoder.h"

LPDFPageBoxes::LPDFPageBoxes() {
  PDFRectangle letter;
  letter.left = 0, letter.top = 792, letter.right = 612, letter.bottom = 0;
  SetBox("MediaBox", letter);
}

void LPDFPageBoxes::SetBox(const char* name, const PDFRectangle& rect) {
  for (Box& b : boxes)
    if (strcmp(b.name, name) == 0) {
      b.rect = rect;
      return;
    }
  Box b{};
  // The box was zeroed, so copying one byte less than the array holds leaves the name terminated.
  strncpy(b.name, name, sizeof b.name - 1);
  b.rect = rect;
  boxes.Add(b);
}

PDFRectangle LPDFPageBoxes::FindBox(const char* name, const PDFRectangle& fallback) const {
  for (const Box& b : boxes)
    if (strcmp(b.name, name) == 0) return b.rect;
  return fallback;
}

// Corners may be written in either order, so both boxes are sorted before they are intersected. A
// media box 0 to 612 wide with a crop box from -10 to 500 gives 0 to 500. If nothing is left, the
// media box is returned as written, possibly with its corners reversed.
PDFRectangle LPDFPageBoxes::GetCropBox() const {
  PDFRectangle media = FindBox("MediaBox", PDFRectangle());
  PDFRectangle crop = FindBox("CropBox", media);
  // A crop box reaches no further than the media box.
  const double ml = std::fmin(media.left, media.right), mr = std::fmax(media.left, media.right);
  const double mb = std::fmin(media.bottom, media.top), mt = std::fmax(media.bottom, media.top);
  PDFRectangle r;
  r.left = std::fmax(std::fmin(crop.left, crop.right), ml);
  r.right = std::fmin(std::fmax(crop.left, crop.right), mr);
  r.bottom = std::fmax(std::fmin(crop.bottom, crop.top), mb);
  r.top = std::fmin(std::fmax(crop.bottom, crop.top), mt);
  if (r.right <= r.left || r.top <= r.bottom) return media;
  return r;
}

void LPDFPageBoxes::ReadBox(const char* name, LPDFDictionary* page) {
  double v[4];
  if (!page->GetRectAsWritten(v, name)) return;
  PDFRectangle r;
  r.left = v[0], r.bottom = v[1], r.right = v[2], r.top = v[3];
  // A media box without area leaves the page the letter page it starts as, as other readers
  // draw it.
  if (strcmp(name, "MediaBox") == 0 && (r.left == r.right || r.bottom == r.top)) return;
  SetBox(name, r);
}

// An entry that is absent or refused leaves the value held before, so the defaults survive a
// sparse page.
bool LPDFPageBoxes::Read(LPDFDictionary* page) {
  if (!page || page->GetKind() != kPDFKindDictionary) return false;
  for (const char* name : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"})
    ReadBox(name, page);
  double unit = 1.0;
  if (page->GetNumber("UserUnit", &unit) && unit > 0 && unit < 100000) userUnit = unit;
  int rotate = 0;
  // Negative and large multiples are stored as they are, such as -90 or 450; ComputePageMatrix
  // folds them. A value such as 45 is ignored.
  if (page->GetInt("Rotate", &rotate) && rotate % 90 == 0) rotation = rotate;
  return true;
}

// Page units are 1/72 inch and the added half rounds to the nearest pixel: 612 x 792 at 150 dpi
// gives 1275 x 1650. Rotation is not applied, so a caller that turns the page has to swap the
// sides.
bool LPDFPageBoxes::GetPixelSize(double dpiX, double dpiY, int* width, int* height) const {
  if (boxes.size == 0) return false;
  const PDFRectangle r = GetCropBox();
  const double w = std::fabs(dpiX * userUnit / 72.0 * (r.right - r.left)) + 0.5;
  const double h = std::fabs(dpiY * userUnit / 72.0 * (r.bottom - r.top)) + 0.5;
  // Written as negated comparisons so that NaN is refused too; converting a value out of int range
  // would be undefined. The outputs are untouched on failure.
  if (!(w < 2147483647.0) || !(h < 2147483647.0)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// The box is both input and output: an odd quarter turn swaps its axes, then everything is scaled.
// The offsets e and f bring the turned box back to the origin. For 612 x 792 at rotation 90, w
// becomes 792, h 612 and f 612, so the page's lower left corner lands at (0, 612), the upper left.
void ComputePageMatrix(int rotation, bool flip, double* x, double* y, double* w, double* h,
                       double sx, double sy, double out[6]) {
  int q = (rotation / 90) % 4;
  // The remainder keeps the sign in C++: -90 gives -1, which becomes 3, the same as 270.
  if (q < 0) q += 4;
  double e = 0, f = 0;
  switch (q) {
    case 0:
      e = -*x, f = -*y;
      break;
    case 1:
      std::swap(*x, *y), std::swap(*w, *h);
      e = -*x, f = *y + *h;
      break;
    case 2:
      e = *w + *x, f = *h + *y;
      break;
    default:
      std::swap(*x, *y), std::swap(*w, *h);
      e = *w + *x, f = -*y;
      break;
  }
  // Clockwise quarter turns on the y-up page.
  static const double kCos[4] = {1, 0, -1, 0};
  static const double kSin[4] = {0, -1, 0, 1};
  const LPDFMatrix rotate(kCos[q], kSin[q], -kSin[q], kCos[q], e, f);
  *w *= sx, *h *= sy, *x *= sx, *y *= sy;
  // Flipping mirrors about the height that was scaled just above, so the order of these two steps
  // matters.
  const LPDFMatrix scale = flip ? LPDFMatrix(sx, 0, 0, -sy, 0, *h) : LPDFMatrix(sx, 0, 0, sy, 0, 0);
  rotate.Then(scale).GetAffine(out);
}

LPDFPage::LPDFPage(LPDFDocument* doc, LPDFFontProvider* fonts)
    : document(doc), resources(doc ? doc->GetFile() : nullptr, fonts) {}

LPDFPage::~LPDFPage() {
  for (LPDFAnnotation* a : annotations) delete a;
  for (LPDFStream*& s : contents) ReleaseRef(&s);
  ReleaseRef(&dictionary);
}

// Page numbers start at 1. A cancelled or failed load keeps the parts already read, and an error
// text that is already set is not overwritten.
int LPDFPage::Load(LProgressHandler* progress, uint64_t number) {
  LDefaultProgressHandler quiet;
  if (!progress) progress = &quiet;
  if (!document || number == 0 || number > document->GetPageCount()) return 2;
  LPDFObject* page = document->GetPage(number);
  if (!page || page->GetKind() != kPDFKindDictionary) return 2;
  // Taken before the old reference is released, in case both are the same object.
  AddRef(page);
  ReleaseRef(&dictionary);
  dictionary = static_cast<LPDFDictionary*>(page);
  boxes.Read(dictionary);
  if (progress->IsCancelled()) return 1;
  resources.Load(dictionary);
  if (progress->IsCancelled()) return 1;
  const int annotationResult = LoadPageAnnotations(progress, dictionary, annotations);
  if (annotationResult != 0) {
    if (document->errorText.IsEmpty()) document->errorText.AssignCString("Failed to load annotations!");
    return annotationResult;
  }
  if (progress->IsCancelled()) return 1;
  const int result = LoadContents(progress);
  if (result == 2 && document->errorText.IsEmpty() && document->GetFile())
    document->errorText.AssignCString(document->GetFile()->GetErrorText());
  return result;
}

bool LPDFPage::AppendContent(LPDFObject* element) {
  if (!element || element->GetKind() != kPDFKindReference) return false;
  LPDFStream* stream = static_cast<LPDFReference*>(element)->LoadStream();
  if (!stream) return false;
  // From here the list owns the stream, and the destructor releases it; a failed Add has to give
  // the reference back at once.
  TakeFirstRef(stream);
  if (!contents.Add(stream)) {
    ReleaseRef(&stream);
    return false;
  }
  return true;
}

int LPDFPage::LoadContents(LProgressHandler* progress) {
  LPDFObject* value = dictionary->GetNoRef("Contents");
  if (!value) return 0;
  if (value->GetKind() == kPDFKindReference) {
    // A reference can lead to one stream or to an array of them. The stream is tried first, and
    // the failure is then sorted into an unknown filter, a null object, an array or an error.
    if (AppendContent(value)) return 0;
    // A stream under a filter we do not know is left out, as other readers leave it: the page
    // keeps what else it has (annotations, form fields).
    if (document->GetFile() &&
        strcmp(document->GetFile()->GetErrorText(), kPDFUnsupportedFilterText) == 0)
      return 0;
    LPDFHolder<LPDFObject> resolved(static_cast<LPDFReference*>(value)->Resolve());
    // A deleted or missing object is null: the page has no content.
    if (!resolved || resolved->GetKind() == kPDFKindNull) return 0;
    LPDFHolder<LPDFArray> array(static_cast<LPDFReference*>(value)->ResolveArray());
    if (!array) return 2;
    for (uint64_t i = 0; i < array->GetCount(); ++i) {
      // The result is ignored on purpose, so one element that fails to load does not lose the
      // others.
      AppendContent(array->GetAtNoRef(static_cast<int64_t>(i)));
      if (progress->IsCancelled()) return 1;
    }
    return 0;
  }
  if (value->GetKind() == kPDFKindArray) {
    auto* array = static_cast<LPDFArray*>(value);
    for (uint64_t i = 0; i < array->GetCount(); ++i) {
      // A content array with a broken element keeps the streams that do load.
      AppendContent(array->GetAtNoRef(static_cast<int64_t>(i)));
      if (progress->IsCancelled()) return 1;
    }
    return 0;
  }
  return 2;
}

int LPDFPage::Interpret(LProgressHandler* progress, LPDFGraphicsDevice* device) {
  LDefaultProgressHandler quiet;
  if (!progress) progress = &quiet;
  incomplete = false;
  lostImages = 0;
  lostImage.Clear();
  uint64_t total = 0, count = 0;
  const char* failure = nullptr;
  // This first pass counts the streams that have data and adds up their lengths, which decides
  // below between failing, drawing nothing, running one stream directly and joining several.
  for (LPDFStream* s : contents) {
    if (s->GetDecodedData() && s->GetDecodedLength() > 0) {
      ++count;
      total += s->GetDecodedLength();
    } else if (s->GetError() && *s->GetError()) {
      failure = s->GetError();
    }
  }
  // A stream that cannot be decoded is left out while others draw; alone, it fails the page.
  if ((total == 0 || count == 0) && failure) {
    errorText.AssignCString(failure);
    return 2;
  }
  // Empty content without a decoding error is a blank page, which counts as success.
  if (total == 0 || count == 0) return 0;
  LPDFContentInterpreter interpreter(device);
  interpreter.SetResources(&resources);
  int result;
  if (count == 1) {
    const LPDFStream* only = nullptr;
    for (LPDFStream* s : contents)
      if (s->GetDecodedData() && s->GetDecodedLength() > 0) only = s;
    LProgressRange range(progress, 0, 1.0);
    // A single stream is read from its own buffer, which saves the copy.
    result = interpreter.Run(&range, only->GetDecodedData(), only->GetDecodedLength(), false);
  } else {
    // Streams are joined whole: an operator's operands may sit in one stream and the operator
    // in the next.
    const uint64_t size = total + contents.size;
    // One extra byte per stream leaves room for the separators added below.
    LArray<uint8_t> joined(NewArrayChecked<uint8_t>(size));
    if (!joined.Get()) {
      errorText.AssignCString("Not enough memory");
      return 2;
    }
    uint64_t at = 0;
    for (LPDFStream* s : contents) {
      const uint8_t* data = s->GetDecodedData();
      const uint64_t length = s->GetDecodedLength();
      if (!data || length == 0) continue;
      if (at > 0) {
        const uint8_t last = joined.Get()[at - 1];
        // Without a space, "10" at the end of one stream and "20 m" at the start of the next would
        // read as "1020 m". Whitespace or a delimiter on either side already separates the tokens.
        if (!IsPDFWhitespace(data[0]) && !IsPDFDelimiter(data[0]) && !IsPDFWhitespace(last) &&
            !IsPDFDelimiter(last))
          joined.Get()[at++] = ' ';
      }
      memcpy(joined.Get() + at, data, length);
      at += length;
      // Joining takes the first tenth of the progress; the interpreter reports from there on.
      progress->SetProgress(0.1 * static_cast<double>(at) / static_cast<double>(total));
    }
    LProgressRange range(progress, 0.1, 0.9);
    result = interpreter.Run(&range, joined.Get(), at, false);
  }
  if (result == 2) errorText.AssignCString(interpreter.GetErrorText());
  // These results belong to the latest run rather than to the interpreter object, so they are read
  // before another run can replace them.
  incomplete = LPDFContentInterpreter::LastRunCut();
  const char* lost = nullptr;
  lostImages = LPDFContentInterpreter::LastRunLostImages(&lost);
  lostImage.AssignCString(lostImages > 0 && lost ? lost : "");
  return result;
}

namespace {

// One instance is shared by all the streams and nested forms of a count, which is what makes the
// token budget and the remembered forms work across the whole page.
struct OperatorCount {
  uint64_t limit = 0;
  uint64_t tokensRead = 0;  // the count's own work, bounded by the limit too
  int depth = 0;
  // Operators per form (everything it draws included), for forms counted whole.
  std::unordered_map<const LPDFStream*, uint64_t> forms;
  // Forms being counted.
  std::unordered_set<const LPDFStream*> open;
};

// UINT64_MAX stands for "past the limit", so a sum must stick there: adding 5 to it would
// otherwise wrap round to 4 and look like a small count.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The operators of one content stream, with those of the forms it draws; stops past the limit.
uint64_t CountStreamOperators(const uint8_t* data, uint64_t length, LPDFResources* resources,
                              OperatorCount& count) {
  if (!data || length == 0) return 0;
  LPDFTokenReader reader(data, length);
  uint64_t total = 0;
  char operand[128] = {0};  // the name before the operator, for Do
  while (total <= count.limit && !reader.AtEnd()) {
    // Operands use up this budget too, so a stream of endless numbers without operators also
    // stops.
    if (++count.tokensRead > count.limit) return UINT64_MAX;
    const LPDFToken* token = reader.NextToken();
    if (!token) break;
    const char* keyword = token->GetKeywordText();
    // Array and dictionary brackets are parts of operands.
    if (keyword && (strcmp(keyword, "[") == 0 || strcmp(keyword, "]") == 0 ||
                    strcmp(keyword, "<<") == 0 || strcmp(keyword, ">>") == 0)) {
      operand[0] = 0;
      continue;
    }
    if (!keyword) {
      // Only a name directly before the operator counts. One too long for the buffer clears it,
      // and the Do that follows is then counted without entering a form.
      if (token->type == kPDFKindName && strlen(token->text) < sizeof operand)
        memcpy(operand, token->text, strlen(token->text) + 1);
      else
        operand[0] = 0;
      continue;
    }
    total = SaturatingAdd(total, 1);
    if (strcmp(keyword, "Do") == 0 && operand[0] && resources &&
        count.depth < LPDFContentInterpreter::kMaxDepth && resources->GetXObjectType(operand) == 2) {
      auto form = LPDFHolder<LPDFStream>::Adopt(resources->GetXObject(operand));
      const auto known = form ? count.forms.find(form.Get()) : count.forms.end();
      // A form met again adds its remembered total without being read again: one with 10 operators
      // drawn three times adds 3 for the Do operators and 30 for the content.
      if (known != count.forms.end()) {
        total = SaturatingAdd(total, known->second);
      } else if (form && count.open.insert(form.Get()).second) {
        // A form met inside itself is not drawn again, by our interpreter or the renderer.
        LPDFResources* own = resources->GetFormResources(form.Get());
        ++count.depth;
        // A form without resources of its own looks names up in those of the stream that draws it.
        // If the inner count passes the limit, adding it ends this loop as well.
        const uint64_t inner = CountStreamOperators(form->GetDecodedData(), form->GetDecodedLength(),
                                                    own ? own : resources, count);
        --count.depth;
        count.open.erase(form.Get());
        count.forms.emplace(form.Get(), inner);
        total = SaturatingAdd(total, inner);
      }
    }
    operand[0] = 0;
  }
  return total;
}

}  // namespace

// A result above the limit means only that a budget ran out, either operators or tokens. With a
// limit of 1000, 300 operators of four tokens each already give UINT64_MAX.
uint64_t LPDFPage::CountOperators(uint64_t limit) {
  OperatorCount count;
  count.limit = limit;
  uint64_t total = 0;
  for (LPDFStream* s : contents) {
    total = SaturatingAdd(total, CountStreamOperators(s->GetDecodedData(), s->GetDecodedLength(),
                                                      &resources, count));
    if (total > limit) break;
  }
  return total;
}

// Rewinds first, so a descriptor that cannot seek, such as a pipe, gives false. The read position
// is left after the bytes read, and the caller must seek before reading the file itself. At least
// one byte has to follow the 11-byte signature.
bool IsPostScriptFile(int descriptor) {
  if (descriptor < 0 || lseek(descriptor, 0, SEEK_SET) != 0) return false;
  char head[1024];
  const ssize_t got = read(descriptor, head, sizeof head);
  return got >= 12 && memcmp(head, "%!PS-Adobe-", 11) == 0;
}
