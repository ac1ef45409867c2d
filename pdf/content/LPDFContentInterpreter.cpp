/*
 * Runs the operators of a PDF content stream against a graphics device. Run collects operands
 * until an operator keyword arrives, DispatchOperator picks the handler, and the handler changes
 * the device's current graphics state and notifies the device, or offers it paths, text, images
 * and shadings. Forms and glyph procedures run in a nested interpreter on the same device, so they
 * share its state stack, and the thread-local limits tie these runs together to bound depth,
 * recursion and total work. Resources must be set before Run: without them operators such as gs,
 * Do, sh and Tf do nothing.
 */
#include "pdf/content/LPDFContentInterpreter.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/threads/LProgressHandler.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/colour/LPDFImageColorMap.h"
#include "pdf/colour/LPDFPattern.h"
#include "pdf/content/LPDFOptionalContent.h"
#include "pdf/content/LPDFResources.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFValues.h"

namespace {

// The nested runs of this thread: their depth, the forms and patterns being run, and the
// operators the outermost run has spent.
struct RunLimits {
  // Number of admitted guards alive, and so also the next free index of the two arrays below.
  int depth = 0;
  const LPDFObject* active[LPDFContentInterpreter::kMaxDepth + 1] = {};
  // Object numbers beside the pointers, so that an object loaded a second time under another
  // address is still recognised.
  int32_t activeNumbers[LPDFContentInterpreter::kMaxDepth + 1] = {};
  // Run calls in progress on this thread: 0 means that nothing is charged to the budgets, 1 is the
  // outermost run.
  int runs = 0;
  uint64_t operators = 0;
  uint64_t nestedRuns = 0;
  // Counted apart from nestedRuns, so that text with many glyph procedures does not use up the
  // allowance of the forms.
  uint64_t glyphRuns = 0;
  double paintedPixels = 0;
  // The run stopped at the work bound, or left out nested runs beyond their bound.
  bool cut = false;
  // Copied when the outermost run ends, so that it can still be read after the next reset of the
  // live fields has not yet happened.
  bool lastCut = false;  // of the last outermost run
  // Images left out because they could not be decoded, and the first one's name.
  uint32_t lostImages = 0, lastLostImages = 0;
  char lostImage[64] = {}, lastLostImage[64] = {};
};
// One set per thread, so interpreters running on different threads do not spend each other's
// budgets.
thread_local RunLimits limits;

// False for null, for other kinds and for a real that is not finite. In that last case *out has
// already been written, so it may be used only after a true result.
bool Number(LPDFObject* o, double* out) {
  if (!o) return false;
  if (o->GetKind() == kPDFKindReal) {
    *out = static_cast<LPDFReal*>(o)->value;
    return std::isfinite(*out);
  }
  if (o->GetKind() == kPDFKindInteger) {
    *out = static_cast<LPDFInteger*>(o)->value;
    return true;
  }
  return false;
}
double NumberOr0(LPDFObject* o) {
  double v = 0;
  return Number(o, &v) ? v : 0;
}
bool IsName(LPDFObject* o) { return o && o->GetKind() == kPDFKindName; }
// The cast is unchecked: call it only after IsName has said yes.
const char* NameText(LPDFObject* o) { return static_cast<LPDFName*>(o)->GetText(); }

// A colour operand as a level: ceil(v x 255) kept to its low 8 bits, as the colour spaces take
// levels 0..255; values outside 0..1 are clamped first so that 1.5 stays full intensity.
int16_t ColourLevel(double v) {
  // Written as a negated test so that NaN ends up here as well.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  // 0.5 gives 127.5 and so level 128. The small subtraction keeps a product that rounding left
  // just above a whole number from going up one level.
  return static_cast<int16_t>(static_cast<int>(std::ceil(v * 255 - 1e-9)) & 0xFF);
}

// Packs up to four characters into a number, the first in the lowest byte: "re" becomes 0x6572.
// Longer texts with the same first four characters would collide, which is why DispatchOperator
// refuses them beforehand.
uint32_t OperatorCode(const char* text) {
  uint32_t code = 0;
  for (int i = 0; i < 4 && text[i]; ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return code;
}
// The same packing as a constant expression, so that operator names can be case labels. It must
// stay in step with OperatorCode, or the switch stops matching.
constexpr uint32_t Op(const char* t) {
  uint32_t code = 0;
  for (int i = 0; i < 4 && t[i]; ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(t[i])) << (8 * i);
  return code;
}

bool SameColour(const LRGBColor& a, const LRGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

// Admits a nested run unless the depth is used up, the budget is spent or the same object is
// already being run. Callers must check Admitted and leave the object out otherwise. Only a spent
// budget sets cut, which ends the enclosing Run loops too; a refusal for depth or recursion skips
// just this object.
LPDFNestedRunGuard::LPDFNestedRunGuard(const LPDFObject* object, bool glyph) {
  if (limits.depth >= LPDFContentInterpreter::kMaxDepth) return;
  if (limits.runs > 0) {
    // The count goes up before the comparison, so exactly the maximum is admitted. A run refused
    // further down for recursion has been counted as well.
    if (glyph ? ++limits.glyphRuns > LPDFContentInterpreter::kMaxGlyphRuns
              : ++limits.nestedRuns > LPDFContentInterpreter::kMaxNestedRuns) {
      limits.cut = true;
      return;
    }
  }
  if (object) {
    for (int i = 0; i < limits.depth; ++i) {
      // Equal pointers or equal positive object numbers mean that the object would draw itself,
      // directly or through others.
      if (limits.active[i] == object) return;
      if (object->objectNumber > 0 && limits.activeNumbers[i] == object->objectNumber) return;
    }
  }
  limits.active[limits.depth] = object;
  // A null object gets -1, which can never equal the positive numbers compared above.
  limits.activeNumbers[limits.depth] = object ? object->objectNumber : -1;
  ++limits.depth;
  admitted = true;
}

LPDFNestedRunGuard::~LPDFNestedRunGuard() {
  // Only the last entry is given up, so admitted guards must end in the reverse order of their
  // creation, as local variables do. A refused guard took no entry and must not lower the depth.
  if (admitted) --limits.depth;
}

LPDFContentInterpreter::LPDFContentInterpreter(LPDFGraphicsDevice* d) : device(d) {}

void LPDFContentInterpreter::ChargePaint(double pixels) {
  // NaN and negative amounts fail the comparison. The cap turns an infinite area into a finite
  // charge that can still be added up.
  if (limits.runs > 0 && pixels > 0) limits.paintedPixels += std::fmin(pixels, 1e15);
}

bool LPDFContentInterpreter::LastRunCut() { return limits.lastCut; }

// The name points into this thread's storage and is overwritten when the next outermost run ends,
// so a caller that needs it longer must copy it.
uint32_t LPDFContentInterpreter::LastRunLostImages(const char** firstName) {
  if (firstName) *firstName = limits.lastLostImage;
  return limits.lastLostImages;
}

// A path that was built but never painted or ended is still owned here.
LPDFContentInterpreter::~LPDFContentInterpreter() { delete path; }

bool LPDFContentInterpreter::IsCancelled() { return progress && progress->IsCancelled(); }

// Returns 0 when the content ended or the work bound cut it short, 1 when cancelled and 2 when an
// error text was set or the device has no state. Empty input counts as done.
int LPDFContentInterpreter::Run(LProgressHandler* handler, const uint8_t* bytes, uint64_t length,
                                bool glyphProc) {
  if (!bytes || length == 0) return 0;
  if (!device || !device->GetState()) {
    SetError("The PDF Document is corrupted");
    return 2;
  }
  // Marked content is balanced within one stream's run.
  markedLevels.clear();
  hiddenLevels = 0;
  unmarkedLevels = 0;
  // The outermost run of this thread starts the budgets afresh.
  if (limits.runs++ == 0) {
    limits.operators = limits.nestedRuns = limits.glyphRuns = 0;
    limits.paintedPixels = 0;
    limits.cut = false;
    limits.lostImages = 0;
    limits.lostImage[0] = 0;
  }
  // Does its work in a destructor so that each way out of Run lowers the count. When the outermost
  // run ends, its totals are copied to the fields that LastRunCut and LastRunLostImages read.
  struct RunCount {
    ~RunCount() {
      if (--limits.runs == 0) {
        limits.lastCut = limits.cut;
        limits.lastLostImages = limits.lostImages;
        memcpy(limits.lastLostImage, limits.lostImage, sizeof limits.lastLostImage);
      }
    }
  } runCount;

  // A nested run (a form, a glyph procedure) may not restore states its caller saved, and what it
  // leaves saved is undone when it ends, so the caller's state pointers stay valid.
  const bool nestedRun = limits.runs > 1;
  // The two counts at entry are the floor below which OpRestore refuses to go.
  stateFloor = device->GetSavedStateCount();
  refusedFloor = device->GetRefusedSaveCount();
  // Undoes what a nested run left saved. For the outermost run active is false, and its states are
  // left as they are.
  struct FloorRestore {
    LPDFGraphicsDevice* device;
    uint64_t floor, refused;
    bool active;
    ~FloorRestore() {
      // Each restore takes back one refused save or one saved state.
      while (active &&
             (device->GetSavedStateCount() > floor || device->GetRefusedSaveCount() > refused))
        device->RestoreState();
    }
  } floorRestore{device, stateFloor, refusedFloor, nestedRun};

  progress = handler;
  reader.InitReader(bytes, length);
  glyphProcedure = glyphProc;
  lastPercent = 0;
  LPDFFile* file = resources ? resources->GetFile() : nullptr;
  // Each slot owns one reference. The slots are not emptied between operators, so from index n on
  // they may still hold operands of an earlier operator: a handler may read only the first n.
  LPDFObject* slots[kMaxOperands] = {};
  auto clearSlots = [&] {
    for (LPDFObject*& s : slots) ReleaseRef(&s);
  };
  auto store = [&](int n, LPDFObject* object) {
    // An operand beyond the last slot is freed at once but still counted in n. Handlers that
    // demand an exact count therefore see that there were too many.
    if (n < kMaxOperands) {
      ReleaseRef(&slots[n]);
      if (object) TakeFirstRef(object);
      slots[n] = object;
    } else if (object) {
      TakeFirstRef(object);
      ReleaseRef(&object);
    }
  };
  uint64_t counter = 0;
  int result = 0;
  bool stop = false;
  LPDFToken* token = reader.NextToken();
  while (token && !stop && !limits.cut) {
    int n = 0;
    char op[8] = {0};
    bool haveOperator = false;
    while (token) {
      const char* keyword = token->GetKeywordText();
      // An opening bracket of an array or a dictionary starts an operand; any other keyword is the
      // operator that ends the operand list.
      if (keyword && strcmp(keyword, "[") != 0 && strcmp(keyword, "<<") != 0) {
        const size_t length = strlen(keyword);
        // A keyword of eight or more characters leaves op empty. That matches no case in
        // DispatchOperator, so the keyword is skipped together with its operands.
        if (length < sizeof op) memcpy(op, keyword, length + 1);
        haveOperator = true;
        break;
      }
      if (keyword) {
        LPDFObject* parsed = strcmp(keyword, "[") == 0
                                 ? static_cast<LPDFObject*>(ParseArray(reader, file, true))
                                 : static_cast<LPDFObject*>(ParseDictionaryBody(reader, file));
        store(n, parsed);
      } else {
        store(n, token->TakeObject());
      }
      ++n;
      token = reader.NextToken();
    }
    // Operands at the end of the data with no operator after them are dropped.
    if (!haveOperator) break;
    // The result is not looked at: an unknown operator is passed over and the content goes on.
    DispatchOperator(op, slots, n);
    ++counter;
    // Content that would keep the page busy for minutes (forms drawing forms four times a
    // level, each filling the page) stops here, drawn as far as it got.
    if (++limits.operators + limits.paintedPixels / kPixelsPerWorkUnit > kMaxWork) {
      limits.cut = true;
      break;
    }
    // Cancellation is asked for once in 128 operators. The break leaves result at 0, and the query
    // after the loop turns it into 1.
    if (counter % 128 == 0 && IsCancelled()) break;
    // Handlers have no result of their own for failures: they set the error text, and it is
    // noticed here right after the operator.
    if (!errorText.IsEmpty()) {
      result = 2;
      break;
    }
    if (progress) {
      const uint64_t consumed = reader.GetPosition();
      // Very long data is divided before it is compared, as consumed * 100 could overflow.
      // Otherwise 50 bytes of 200 give 25. The value is reported only when it has grown.
      const int32_t percent = static_cast<int32_t>(
          length >= (UINT64_MAX / 100) ? consumed / (length / 100) : consumed * 100 / length);
      if (percent > lastPercent) {
        progress->SetProgress(percent * 0.01);
        lastPercent = percent;
      }
    }
    token = reader.AtEnd() ? nullptr : reader.NextToken();
  }
  clearSlots();
  glyphProcedure = false;
  if (result == 2) {
    progress = nullptr;
    return 2;
  }
  // Must be asked before progress is cleared, because without a handler IsCancelled is false.
  const bool cancelled = IsCancelled();
  progress = nullptr;
  return cancelled ? 1 : 0;
}

// Returns false for an unknown operator or when the device has no state, true when a case was
// found, even if its handler ignored the operands.
bool LPDFContentInterpreter::DispatchOperator(const char* text, LPDFObject** ops, int n) {
  if (!text || strlen(text) > 3) return false;
  LPDFGraphicsState* s = device->GetState();
  if (!s) return false;
  const int kept = n < kMaxOperands ? n : kMaxOperands;
  const uint32_t code = OperatorCode(text);
  // In hidden content only painting is held back. Operators for the matrix, colours, clip and
  // fonts go on to the switch below, so that the state is right when visible content follows.
  if (Hidden()) {
    switch (code) {
      case Op("S"):
      case Op("s"):
      case Op("f"):
      case Op("F"):
      case Op("f*"):
      case Op("B"):
      case Op("B*"):
      case Op("b"):
      case Op("b*"):
        // Drops the path without painting it but still applies a clip that W or W* has left
        // pending.
        OpEndPath();
        return true;
      // BI is not listed with these: its data has to be read past even when hidden, and
      // DrawImageXObject then leaves the image out.
      case Op("sh"):
      case Op("Do"):
        return true;
      case Op("Tj"):
      case Op("TJ"):
      case Op("'"):
      case Op("\""): {
        // Shown invisibly: the glyphs still move the text position (and clip where asked).
        const int32_t mode = s->renderMode;
        // Modes 4 to 7 add the text to the clip, so they become 7, which only clips; the others
        // become 3, which is invisible. Mode 5 turns into 7 and mode 0 into 3.
        s->renderMode = mode >= 4 && mode <= 7 ? 7 : 3;
        device->RenderModeChanged();
        const uint32_t levels = hiddenLevels;
        // Set to 0 for the inner call, which would otherwise take the hidden branch again and
        // never reach the text operators.
        hiddenLevels = 0;
        const bool known = DispatchOperator(text, ops, n);
        hiddenLevels = levels;
        // The state is fetched again, since running glyph procedures saves and restores states and
        // the old pointer may no longer be the current one.
        if (LPDFGraphicsState* now = device->GetState()) {
          now->renderMode = mode;
          device->RenderModeChanged();
        }
        return known;
      }
      default:
        break;
    }
  }
  switch (code) {
    case Op("cm"): OpConcat(ops, n); break;
    case Op("gs"): OpExtGState(ops, n); break;
    case Op("q"): OpSave(); break;
    case Op("Q"): OpRestore(); break;
    case Op("w"): OpLineWidth(ops, n); break;
    case Op("d"): OpDash(ops, n); break;
    case Op("i"): OpIntegerState(ops, n, 0); break;
    case Op("J"): OpIntegerState(ops, n, 1); break;
    case Op("j"): OpIntegerState(ops, n, 2); break;
    case Op("M"): OpMiterLimit(ops, n); break;
    // W and W* only leave a note. The clip is applied by the painting operator or the n that ends
    // the path.
    case Op("W"): clipPending = true, clipEvenOdd = false; break;
    case Op("W*"): clipPending = true, clipEvenOdd = true; break;
    case Op("m"): OpMoveTo(ops, n); break;
    case Op("l"): OpLineTo(ops, n); break;
    // The last argument tells which control point is left implicit: 0 none, 1 the first, 2 the
    // second.
    case Op("c"): OpCurveTo(ops, n, 0); break;
    case Op("v"): OpCurveTo(ops, n, 1); break;
    case Op("y"): OpCurveTo(ops, n, 2); break;
    case Op("h"): OpClosePath(); break;
    case Op("re"): OpRectangle(ops, n); break;
    // The four flags are close, stroke, fill and nonzero winding, in this order.
    case Op("S"): Paint(false, true, false, false); break;
    case Op("s"): Paint(true, true, false, false); break;
    case Op("f"):
    case Op("F"): Paint(true, false, true, true); break;
    case Op("f*"): Paint(false, false, true, false); break;
    case Op("B"): PaintBoth(true); break;
    case Op("B*"): PaintBoth(false); break;
    case Op("b"): Paint(true, true, true, true); break;
    case Op("b*"): Paint(true, true, true, false); break;
    case Op("n"): OpEndPath(); break;
    case Op("CS"): OpColorSpace(ops, n, true); break;
    case Op("cs"): OpColorSpace(ops, n, false); break;
    case Op("SC"): OpColor(ops, n, true, false); break;
    case Op("sc"): OpColor(ops, n, false, false); break;
    case Op("SCN"): OpColor(ops, n, true, true); break;
    case Op("scn"): OpColor(ops, n, false, true); break;
    // The device colour operators need their exact operand count; with any other count the colour
    // stays as it was.
    case Op("G"): if (n == 1) OpDeviceColor(ops, n, true, "DeviceGray"); break;
    case Op("g"): if (n == 1) OpDeviceColor(ops, n, false, "DeviceGray"); break;
    case Op("RG"): if (n == 3) OpDeviceColor(ops, n, true, "DeviceRGB"); break;
    case Op("rg"): if (n == 3) OpDeviceColor(ops, n, false, "DeviceRGB"); break;
    case Op("K"): if (n == 4) OpDeviceColor(ops, n, true, "DeviceCMYK"); break;
    case Op("k"): if (n == 4) OpDeviceColor(ops, n, false, "DeviceCMYK"); break;
    case Op("sh"): OpShading(ops, n, false); break;
    case Op("Do"): OpDo(ops, n); break;
    case Op("BI"): OpInlineImage(); break;
    case Op("ID"):
    case Op("EI"):
    case Op("BMC"):
      OpBeginMarked(ops, n, false);
      break;
    case Op("BDC"):
      OpBeginMarked(ops, n, true);
      break;
    case Op("EMC"):
      OpEndMarked();
      break;
    case Op("d0"):
      // The width counts only while a glyph procedure runs. It stays in glyph units here, and
      // RunGlyphProcedure scales it.
      if (glyphProcedure && n >= 2) glyphWidth = NumberOr0(ops[0]);
      break;
    case Op("d1"):
      if (glyphProcedure && n >= 6) glyphWidth = NumberOr0(ops[0]);
      break;
    case Op("BT"): OpBeginText(); break;
    case Op("ET"): device->EndText(); break;
    case Op("T*"): if (n == 0) OpNextLine(); break;
    case Op("Td"):
      if (n >= 2) {
        double tx, ty;
        if (Number(ops[0], &tx) && Number(ops[1], &ty)) OpTextMove(tx, ty);
      }
      break;
    case Op("TD"):
      if (n >= 2) {
        double tx, ty;
        // The leading is the negated vertical move: 0 -12 TD sets it to 12 and moves down by 12,
        // so a following T* moves down by the same distance.
        if (Number(ops[1], &ty)) SetTextValue(&s->leading, -ty, &LPDFGraphicsDevice::LeadingChanged);
        if (Number(ops[0], &tx) && Number(ops[1], &ty)) OpTextMove(tx, ty);
      }
      break;
    case Op("Tm"): OpTextMatrix(ops, n); break;
    case Op("Tc"): {
      double v;
      if (n >= 1 && Number(ops[0], &v)) SetTextValue(&s->charSpacing, v, &LPDFGraphicsDevice::CharSpacingChanged);
      break;
    }
    case Op("Tw"): {
      double v;
      if (n >= 1 && Number(ops[0], &v)) SetTextValue(&s->wordSpacing, v, &LPDFGraphicsDevice::WordSpacingChanged);
      break;
    }
    case Op("TL"): {
      double v;
      if (n >= 1 && Number(ops[0], &v)) SetTextValue(&s->leading, v, &LPDFGraphicsDevice::LeadingChanged);
      break;
    }
    case Op("Ts"): {
      double v;
      if (n >= 1 && Number(ops[0], &v)) SetTextValue(&s->rise, v, &LPDFGraphicsDevice::RiseChanged);
      break;
    }
    case Op("Tz"): {
      double v;
      // The operand is a percentage and the state keeps a factor: 80 becomes 0.8.
      if (n >= 1 && Number(ops[0], &v))
        SetTextValue(&s->horizontalScaling, v * 0.01, &LPDFGraphicsDevice::HorizontalScalingChanged);
      break;
    }
    case Op("Tr"):
      if (n == 1 && ops[0] && ops[0]->GetKind() == kPDFKindInteger) {
        const int32_t v = static_cast<LPDFInteger*>(ops[0])->value;
        if (v != s->renderMode) {
          s->renderMode = v;
          device->RenderModeChanged();
        }
      }
      break;
    case Op("Tf"): OpFont(ops, n); break;
    case Op("Tj"):
      if (n >= 1 && s->font) OpShowText(ops[0]);
      break;
    case Op("TJ"): OpShowTextArray(ops, n); break;
    case Op("'"):
      if (n >= 1 && s->font) {
        // The move comes first, so the string is shown at the start of the next line.
        OpNextLine();
        OpShowText(ops[0]);
      }
      break;
    case Op("\""):
      if (n >= 3 && s->font) {
        double v;
        // Both spacings are set before the string is shown so that they apply to it, and they stay
        // in force afterwards.
        if (Number(ops[0], &v)) SetTextValue(&s->wordSpacing, v, &LPDFGraphicsDevice::WordSpacingChanged);
        if (Number(ops[1], &v)) SetTextValue(&s->charSpacing, v, &LPDFGraphicsDevice::CharSpacingChanged);
        OpNextLine();
        OpShowText(ops[2]);
      }
      break;
    default:
      (void)kept;
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Graphics state

void LPDFContentInterpreter::OpConcat(LPDFObject** ops, int n) {
  // With fewer than six operands the matrix is left alone; an operand that is no number counts as
  // 0.
  if (n < 6) return;
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = NumberOr0(ops[i]);
  device->ConcatMatrix(LPDFMatrix(v));
}

void LPDFContentInterpreter::OpSave() { device->SaveState(); }

// Does nothing once this run has neither a saved state nor a refused save of its own left. A
// surplus Q in a form therefore cannot take away a state of its caller, and a Q that belongs to a
// refused q uses up that refusal instead of a real state.
void LPDFContentInterpreter::OpRestore() {
  if (device->GetSavedStateCount() <= stateFloor && device->GetRefusedSaveCount() <= refusedFloor)
    return;
  device->RestoreState();
}

void LPDFContentInterpreter::OpLineWidth(LPDFObject** ops, int n) {
  if (n != 1) return;
  LPDFGraphicsState* s = device->GetState();
  const double v = NumberOr0(ops[0]);
  // The device is told only of a real change, so repeated settings cost it nothing.
  if (PDFValueChanged(v, s->lineWidth)) {
    s->lineWidth = v;
    device->LineWidthChanged();
  }
}

void LPDFContentInterpreter::OpDash(LPDFObject** ops, int n) {
  if (n < 2 || !ops[0] || ops[0]->GetKind() != kPDFKindArray) return;
  LPDFGraphicsState* s = device->GetState();
  auto* array = static_cast<LPDFArray*>(ops[0]);
  // The values are gathered here first, so that a bad entry found halfway leaves the dash in the
  // state untouched.
  double dashes[LPDFGraphicsState::kMaxDashes];
  int count = 0;
  double total = 0;
  for (uint64_t i = 0; i < array->GetCount() && count < LPDFGraphicsState::kMaxDashes; ++i) {
    double v;
    // One entry that is negative, not finite or no number makes the whole operator void.
    if (!array->GetNumberAt(static_cast<int64_t>(i), &v) || v < 0 || !std::isfinite(v)) return;
    dashes[count++] = v;
    total += v;
  }
  // All-zero dashes draw nothing in some readers and solid lines in others: solid is kinder.
  if (total <= 0) count = 0;
  s->dashCount = count;
  for (int i = 0; i < count; ++i) s->dashes[i] = dashes[i];
  s->dashPhase = NumberOr0(ops[1]);
  device->DashChanged();
}

// The last argument chooses the field: 0 flatness, 1 line cap, 2 line join. A real operand is
// ignored, even one with a whole value.
void LPDFContentInterpreter::OpIntegerState(LPDFObject** ops, int n, int which) {
  if (n != 1 || !ops[0] || ops[0]->GetKind() != kPDFKindInteger) return;
  LPDFGraphicsState* s = device->GetState();
  const int32_t v = static_cast<LPDFInteger*>(ops[0])->value;
  int32_t* field = which == 0 ? &s->flatness : which == 1 ? &s->lineCap : &s->lineJoin;
  if (*field == v) return;
  *field = v;
  if (which == 0)
    device->FlatnessChanged();
  else if (which == 1)
    device->LineCapChanged();
  else
    device->LineJoinChanged();
}

void LPDFContentInterpreter::OpMiterLimit(LPDFObject** ops, int n) {
  if (n != 1) return;
  LPDFGraphicsState* s = device->GetState();
  const double v = NumberOr0(ops[0]);
  if (PDFValueChanged(v, s->miterLimit)) {
    s->miterLimit = v;
    device->MiterLimitChanged();
  }
}

// Values outside 0..1, and NaN, are ignored. alphaScale is the opacity handed down by an enclosing
// group that the device could not draw as a whole: with a scale of 0.4, a CA of 0.5 is stored as
// 0.2.
void LPDFContentInterpreter::SetStrokeAlpha(double v) {
  LPDFGraphicsState* s = device->GetState();
  if (!(v >= 0 && v <= 1)) return;
  v *= alphaScale;
  if (!PDFValueChanged(v, s->strokeAlpha)) return;
  s->strokeAlpha = v;
  device->StrokeAlphaChanged();
}

// The same rule as for the stroke opacity, applied to ca.
void LPDFContentInterpreter::SetFillAlpha(double v) {
  LPDFGraphicsState* s = device->GetState();
  if (!(v >= 0 && v <= 1)) return;
  v *= alphaScale;
  if (!PDFValueChanged(v, s->fillAlpha)) return;
  s->fillAlpha = v;
  device->FillAlphaChanged();
}

void LPDFContentInterpreter::SetBlendMode(LPDFObject* value) {
  // The position of a name is the mode number that gets stored, so the order must match the
  // kPDFBlend constants, with Luminosity last. If no name is known, the mode in force stays.
  static constexpr const char* kNames[] = {"Normal",    "Multiply",   "Screen",     "Overlay",
                                           "Darken",    "Lighten",    "ColorDodge", "ColorBurn",
                                           "HardLight", "SoftLight",  "Difference", "Exclusion",
                                           "Hue",       "Saturation", "Color",      "Luminosity"};
  // An array lists modes by preference: the first one known is taken.
  LPDFArray* list = value->GetKind() == kPDFKindArray ? static_cast<LPDFArray*>(value) : nullptr;
  const uint64_t count = list ? list->GetCount() : 1;
  for (uint64_t i = 0; i < count; ++i) {
    LPDFObject* name = list ? list->GetAtNoRef(static_cast<int64_t>(i)) : value;
    if (!IsName(name)) continue;
    for (int32_t mode = 0; mode <= kPDFBlendLuminosity; ++mode) {
      // "Compatible" is an old name of Normal.
      if (strcmp(NameText(name), kNames[mode]) == 0 ||
          (mode == 0 && strcmp(NameText(name), "Compatible") == 0)) {
        device->GetState()->blendMode = mode;
        return;
      }
    }
  }
}

// Applies the entries of a named state dictionary, several of them through the handlers of the
// matching operators so that the same checks hold. Entries that are missing leave their part of
// the state alone.
void LPDFContentInterpreter::OpExtGState(LPDFObject** ops, int n) {
  if (n < 1 || !IsName(ops[0]) || !resources) return;
  LPDFDictionary* dict = resources->GetExtGState(NameText(ops[0]));
  if (!dict) return;
  LPDFObject* one[2] = {};
  // Presents one dictionary value as a list of a single operand. The value is borrowed from the
  // dictionary, so the handler must not release it.
  auto run = [&](const char* key, auto handler) {
    LPDFObject* v = dict->GetNoRef(key);
    if (!v) return;
    one[0] = v;
    handler(one, 1);
  };
  run("LW", [&](LPDFObject** o, int c) { OpLineWidth(o, c); });
  run("LC", [&](LPDFObject** o, int c) { OpIntegerState(o, c, 1); });
  run("LJ", [&](LPDFObject** o, int c) { OpIntegerState(o, c, 2); });
  run("ML", [&](LPDFObject** o, int c) { OpMiterLimit(o, c); });
  if (LPDFArray* dash = dict->GetArrayNoRef("D")) {
    if (dash->GetCount() == 2) {
      // The entry holds the dash array and the phase, the same two operands that d takes.
      LPDFObject* pair[2] = {dash->GetAtNoRef(0), dash->GetAtNoRef(1)};
      OpDash(pair, 2);
    }
  }
  if (LPDFArray* font = dict->GetArrayNoRef("Font")) {
    // A font given by its dictionary: the font layer looks it up without a resource name.
    LPDFGraphicsState* s = device->GetState();
    LPDFFontProvider* fonts = resources->GetFontProvider();
    double size;
    if (fonts && font->GetCount() == 2 && font->GetNumberAt(1, &size)) {
      if (LPDFFont* f = fonts->FindOrLoadFont(nullptr, font->GetAtNoRef(0))) {
        if (f != s->font || PDFValueChanged(size, s->fontSize)) {
          s->font = f;
          s->fontSize = size;
          device->FontChanged();
        }
      }
    }
  }
  run("FL", [&](LPDFObject** o, int c) { OpIntegerState(o, c, 0); });
  double v;
  if (Number(dict->GetNoRef("CA"), &v)) SetStrokeAlpha(v);
  if (Number(dict->GetNoRef("ca"), &v)) SetFillAlpha(v);
  if (LPDFObject* bm = dict->GetNoRef("BM")) SetBlendMode(bm);
  if (LPDFObject* mask = dict->GetNoRef("SMask")) {
    // A name, which the standard defines only as None, takes the mask away; otherwise the value
    // must resolve to a dictionary.
    if (mask->GetKind() == kPDFKindName) {
      device->SetSoftMask(nullptr, resources);
    } else {
      LPDFObject* resolved = ResolvePDFObject(mask);
      if (resolved && resolved->GetKind() == kPDFKindDictionary)
        device->SetSoftMask(static_cast<LPDFDictionary*>(resolved), resources);
      ReleaseRef(&resolved);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Paths

void LPDFContentInterpreter::OpMoveTo(LPDFObject** ops, int n) {
  if (n != 2) return;
  const double x = NumberOr0(ops[0]), y = NumberOr0(ops[1]);
  // The first m or re creates the path. The other path operators do nothing until then.
  if (!path) {
    path = new (std::nothrow) LPDFPath(x, y);
    if (!path) return;
  }
  LPDFPathSegment move;
  move.kind = LPDFPathSegment::Move;
  move.points[0] = {x, y};
  if (path->segments.size == 0) path->start = {x, y};
  // A new subpath is open again, so a later h can close it.
  path->closed = false;
  path->subpathStart = {x, y};
  // A move that follows a move replaces it: an empty subpath draws nothing.
  if (path->segments.size > 0 && path->segments[path->segments.size - 1].kind == LPDFPathSegment::Move) {
    path->segments[path->segments.size - 1] = move;
    path->current = move.points[0];
    return;
  }
  path->AppendSegment(move);
}

void LPDFContentInterpreter::OpLineTo(LPDFObject** ops, int n) {
  if (n != 2 || !path) return;
  LPDFPathSegment line;
  line.kind = LPDFPathSegment::Line;
  line.points[0] = {NumberOr0(ops[0]), NumberOr0(ops[1])};
  path->AppendSegment(line);
}

// The operand count must fit the form exactly: six for c, four for v and y. All three end as a
// full curve with three points.
void LPDFContentInterpreter::OpCurveTo(LPDFObject** ops, int n, int form) {
  if (!path || n != (form == 0 ? 6 : 4)) return;
  double v[6];
  for (int i = 0; i < n; ++i) v[i] = NumberOr0(ops[i]);
  LPDFPathSegment curve;
  curve.kind = LPDFPathSegment::Curve;
  if (form == 0) {
    curve.points[0] = {v[0], v[1]};
    curve.points[1] = {v[2], v[3]};
    curve.points[2] = {v[4], v[5]};
  } else if (form == 1) {
    // v starts with the current point as its first control point.
    curve.points[0] = path->current;
    curve.points[1] = {v[0], v[1]};
    curve.points[2] = {v[2], v[3]};
  } else {
    curve.points[0] = {v[0], v[1]};
    curve.points[1] = {v[2], v[3]};
    // y repeats its end point as the second control point: 1 2 3 4 y gives (1, 2), (3, 4), (3, 4).
    curve.points[2] = {v[2], v[3]};
  }
  path->AppendSegment(curve);
}

void LPDFContentInterpreter::OpClosePath() {
  // A second h in a row finds the flag set and adds no further Close segment.
  if (!path || path->closed) return;
  LPDFPathSegment close;
  close.kind = LPDFPathSegment::Close;
  close.points[0] = path->subpathStart;
  if (path->AppendSegment(close)) path->closed = true;
}

void LPDFContentInterpreter::OpRectangle(LPDFObject** ops, int n) {
  if (n != 4) return;
  const double x = NumberOr0(ops[0]), y = NumberOr0(ops[1]);
  const double w = NumberOr0(ops[2]), h = NumberOr0(ops[3]);
  LPDFObject* xy[2] = {ops[0], ops[1]};
  // Goes through OpMoveTo so that the path is created when needed and a move just before the
  // rectangle is replaced.
  OpMoveTo(xy, 2);
  if (!path) return;
  // 10 20 30 40 re gives (10, 20) from the move, then (40, 20), (40, 60) and (10, 60). A negative
  // width or height is taken as it stands and only turns the direction round.
  const LPDFPoint corners[3] = {{x + w, y}, {x + w, y + h}, {x, y + h}};
  for (const LPDFPoint& p : corners) {
    LPDFPathSegment line;
    line.kind = LPDFPathSegment::Line;
    line.points[0] = p;
    path->AppendSegment(line);
  }
  LPDFPathSegment close;
  close.kind = LPDFPathSegment::Close;
  close.points[0] = {x, y};
  path->AppendSegment(close);
  // The rectangle closes itself; a following "h" still closes nothing new.
  path->closed = false;
  path->subpathStart = {x, y};
  // A v that follows without an m takes its first control point from here, the corner where the
  // rectangle began.
  path->current = {x, y};
}

void LPDFContentInterpreter::OfferPath(bool stroke, bool fill, bool nonzero) {
  if (!path) return;
  // A true result means that the path is done with and is deleted here; after false it remains the
  // current path, and further segments are added to it.
  if (device->DrawPath(path, stroke, fill, nonzero)) {
    delete path;
    path = nullptr;
  }
}

void LPDFContentInterpreter::Paint(bool close, bool stroke, bool fill, bool nonzero) {
  // The pending clip is read and cleared before anything else, so that it cannot pass to a later
  // path when there is none now.
  const bool clip = clipPending;
  const bool evenOdd = clipEvenOdd;
  clipPending = false;
  if (!path) return;
  if (close) OpClosePath();
  // A clip set with W before a painting operator takes effect after the painting; keep a copy
  // of the path for it, as the device may take the path.
  LPDFPath* clipPath = nullptr;
  if (clip) {
    clipPath = new (std::nothrow) LPDFPath();
    if (clipPath && !clipPath->CopyFrom(*path)) {
      delete clipPath;
      clipPath = nullptr;
    }
  }
  OfferPath(stroke, fill, nonzero);
  if (clipPath) {
    device->AddClip(clipPath, !evenOdd);
    delete clipPath;
  }
}

void LPDFContentInterpreter::PaintBoth(bool nonzero) {
  if (!path) {
    clipPending = false;
    return;
  }
  // One offer with both flags: the device fills the closed outline and strokes the path as it
  // is (an open subpath gets no closing stroke).
  Paint(false, true, true, nonzero);
}

// Ends a path without painting it. With a pending clip the path is deleted only if the device
// accepted it as a clip; without one it is simply dropped.
void LPDFContentInterpreter::OpEndPath() {
  if (clipPending && path) {
    if (device->AddClip(path, !clipEvenOdd)) {
      delete path;
      path = nullptr;
    }
  } else {
    delete path;
    path = nullptr;
  }
  clipPending = false;
}

// ---------------------------------------------------------------------------------------------
// Colour

void LPDFContentInterpreter::StoreColour(const LPDFColor& colour, LPDFColorSpace* space,
                                         bool stroke) {
  LPDFGraphicsState* s = device->GetState();
  LRGBColor rgb;
  space->GetRGB(rgb, colour);
  (stroke ? s->strokeComponents : s->fillComponents) = colour;
  LRGBColor& stored = stroke ? s->strokeColour : s->fillColour;
  // Different components can give the same RGB colour. The components have been stored above in
  // any case, but the device hears only of a visible change.
  if (SameColour(rgb, stored)) return;
  stored = rgb;
  if (stroke)
    device->StrokeColorChanged();
  else
    device->FillColorChanged();
}

void LPDFContentInterpreter::OpColorSpace(LPDFObject** ops, int n, bool stroke) {
  if (n < 1 || !IsName(ops[0]) || !resources) return;
  LPDFColorSpace* space = resources->FindColorSpace(NameText(ops[0]));
  if (!space) return;
  LPDFGraphicsState* s = device->GetState();
  if (stroke)
    s->SetStrokeColorSpace(space);
  else
    s->SetFillColorSpace(space);
  // A new space starts at its initial colour: black for the device spaces, component 0 for
  // the others (the first entry of an Indexed table, the lightest Separation tint, ...).
  if (space->GetComponentCount() > 0) {
    LPDFColor initial;
    const int family = space->GetFamily();
    // Level 255 in the fourth component, with the other three at their defaults, is black.
    if (family == kPDFFamilyDeviceCMYK) initial.components[3] = 255;
    // Separation and DeviceN start at level 255 in their components, which is the full tint and
    // not 0.
    if (family == kPDFFamilySeparation || family == kPDFFamilyDeviceN)
      for (int i = 0; i < space->GetComponentCount() && i < LPDFColor::kMaxComponents; ++i)
        initial.components[i] = 255;
    StoreColour(initial, space, stroke);
  }
  ReleaseRef(&space);
  if (stroke)
    device->StrokeColorSpaceChanged();
  else
    device->FillColorSpaceChanged();
}

// Handles both ways of setting a colour. For SCN and scn a name as the last operand selects a
// pattern, which then becomes the colour space itself; otherwise the operands are components in
// the current space. Whatever cannot be resolved leaves the colour as it was.
void LPDFContentInterpreter::OpColor(LPDFObject** ops, int n, bool stroke, bool allowPattern) {
  if (n < 1) return;
  LPDFGraphicsState* s = device->GetState();
  const int kept = n < kMaxOperands ? n : kMaxOperands;
  // The last operand can be looked at only if it was kept, hence the comparison of n with kept.
  if (allowPattern && IsName(ops[kept - 1]) && n == kept) {
    if (!resources) return;
    LPDFObject* value = resources->GetPattern(NameText(ops[kept - 1]));
    LPDFDictionary* dict = nullptr;
    LPDFPattern::ResolveDictionary(&dict, value);
    int type = 0;
    if (!dict || !dict->GetInt("PatternType", &type)) {
      ReleaseRef(&dict);
      ReleaseRef(&value);
      return;
    }
    LPDFPattern* pattern = nullptr;
    if (type == 1) {
      LPDFObject* streamRef = value;
      // The constructor gets a reference of its own through streamRef, so that value still holds
      // one for the check of its object number further down.
      AddRef(streamRef);
      auto* tiling = new (std::nothrow) LPDFTilingPattern(&streamRef, device->GetBaseMatrix().m, stroke);
      ReleaseRef(&streamRef);
      if (tiling) {
        if (kept > 1) {
          LPDFColor colour;
          // The operands before the name are the colour of an uncoloured pattern: 0.2 0.4 0.6 /P1
          // scn gives the levels 51, 102 and 153.
          for (int i = 0; i < kept - 1; ++i) colour.components[i] = ColourLevel(NumberOr0(ops[i]));
          tiling->SetUncolouredColor(colour, kept - 1);
        }
        // The state the pattern was selected in: its colour space gives uncoloured cells their
        // colour, and the pattern keeps the page matrix through the base matrix.
        LPDFGraphicsState* copy = s->Clone();
        if (copy) {
          // Cells are drawn in the pattern's own space, placed on the page's default space.
          copy->ctm = device->GetBaseMatrix();
          tiling->SetGraphicsState(copy);
        }
        // The underlying space of an uncoloured pattern comes from the current Pattern space.
        LPDFColorSpace* current = stroke ? s->strokeSpace : s->fillSpace;
        if (current && current->GetFamily() == kPDFFamilyPattern) {
          LPDFColorSpace* under = static_cast<LPDFPattern*>(current)->GetUnderlyingSpace();
          if (under && !tiling->underlying) {
            // The pattern keeps this pointer, so it gets a reference of its own.
            AddRef(under);
            tiling->underlying = under;
          }
        }
        // Objects identify the pattern for the recursion guard of cell rendering.
        if (value && value->GetKind() == kPDFKindReference) {
          tiling->objectNumber = value->objectNumber;
          tiling->generation = value->generation;
        }
        pattern = tiling;
      }
    } else if (type == 2) {
      pattern = new (std::nothrow) LPDFShadingPattern(dict, device->GetBaseMatrix().m);
    }
    ReleaseRef(&dict);
    ReleaseRef(&value);
    // An unknown pattern type and a failed allocation both end here, with the old colour still in
    // force.
    if (!pattern) return;
    if (stroke)
      s->SetStrokeColorSpace(pattern);
    else
      s->SetFillColorSpace(pattern);
    if (stroke)
      device->StrokeColorSpaceChanged();
    else
      device->FillColorSpaceChanged();
    return;
  }
  LPDFColorSpace* space = stroke ? s->strokeSpace : s->fillSpace;
  // The count must match the space exactly: a single number while a space of three components is
  // set changes nothing.
  if (!space || space->GetComponentCount() != n || n > kMaxOperands) return;
  LPDFColor colour;
  for (int i = 0; i < n; ++i) {
    double v;
    // An operand that is no number counts as 0 for SC and sc. For SCN and scn it ends the loop,
    // and the colour is stored with the components read so far.
    if (!Number(ops[i], &v)) {
      if (!allowPattern) v = 0;
      else break;
    }
    const int family = space->GetFamily();
    // The operands mean different things by family. An index is cut to 0..255 and loses its
    // fraction, so 3.7 selects entry 3; Lab numbers are rounded, so -20.6 becomes -21; other
    // spaces take levels from 0..1.
    if (family == kPDFFamilyIndexed)
      colour.components[i] = static_cast<int16_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    else if (family == kPDFFamilyLab)
      colour.components[i] = static_cast<int16_t>(std::lround(v < -32768 ? -32768 : v > 32767 ? 32767 : v));
    else
      colour.components[i] = ColourLevel(v);
  }
  StoreColour(colour, space, stroke);
}

void LPDFContentInterpreter::OpDeviceColor(LPDFObject** ops, int n, bool stroke,
                                           const char* spaceName) {
  // The resources are asked first, and a space is built from the plain name only when they have
  // none.
  LPDFColorSpace* space = resources ? resources->FindColorSpace(spaceName) : nullptr;
  if (!space) {
    LPDFName word(spaceName);
    space = LPDFColorSpace::Create(&word);
    if (!space) return;
    // A space just created has no reference yet, while one from the resources came with its own.
    // After this line both cases are balanced by the single release below.
    TakeFirstRef(space);
  }
  LPDFColor colour;
  for (int i = 0; i < n; ++i) colour.components[i] = ColourLevel(NumberOr0(ops[i]));
  // The conversion uses the space passed in, so it does not matter that the state still holds the
  // old one at this point.
  StoreColour(colour, space, stroke);
  LPDFGraphicsState* s = device->GetState();
  if (stroke)
    s->SetStrokeColorSpace(space);
  else
    s->SetFillColorSpace(space);
  ReleaseRef(&space);
  if (stroke)
    device->StrokeColorSpaceChanged();
  else
    device->FillColorSpaceChanged();
}

void LPDFContentInterpreter::OpShading(LPDFObject** ops, int n, bool stroke) {
  // The shading is named by the last operand; operands before it are ignored.
  if (n < 1 || n > kMaxOperands || !IsName(ops[n - 1]) || !resources) return;
  LPDFObject* shading = resources->GetShading(NameText(ops[n - 1]));
  if (!shading) return;
  LPDFGraphicsState* s = device->GetState();
  if (stroke) {
    s->SetStrokeShading(shading);
    device->PaintStrokeShading();
  } else {
    // The shading is handed over through the state: it has to be set before the device is told to
    // paint.
    s->SetFillShading(shading);
    device->PaintFillShading();
  }
}

// ---------------------------------------------------------------------------------------------
// Optional content

const LPDFOptionalContent& LPDFContentInterpreter::OptionalContent() {
  // Built at the first marker that needs it and then kept. A nested form gets this pointer if it
  // already exists and otherwise builds its own.
  if (!optionalContent) {
    ownOptionalContent.reset(new (std::nothrow)
                                 LPDFOptionalContent(resources ? resources->GetFile() : nullptr));
    // Stands in when the allocation failed, so that callers always get a valid reference.
    static const LPDFOptionalContent none(nullptr);
    optionalContent = ownOptionalContent ? ownOptionalContent.get() : &none;
  }
  return *optionalContent;
}

// Something without an OC entry is visible.
bool LPDFContentInterpreter::VisibleByEntry(LPDFDictionary* dictionary) {
  LPDFObject* marker = dictionary ? dictionary->GetNoRef("OC") : nullptr;
  return !marker || OptionalContent().IsVisible(marker);
}

void LPDFContentInterpreter::OpBeginMarked(LPDFObject** ops, int n, bool properties) {
  // Levels beyond these are counted, not kept: content nests them only to exhaust memory.
  constexpr size_t kDeepestMarked = 4096;
  // Levels past the bound cannot hide anything themselves, but counting them keeps each later EMC
  // matched to its own beginning.
  if (markedLevels.size() >= kDeepestMarked) {
    ++unmarkedLevels;
    return;
  }
  bool hides = false;
  // Optional content is named among the Properties resources (a list written in place marks
  // nothing, as other readers take it).
  if (properties && n >= 2 && IsName(ops[0]) && strcmp(NameText(ops[0]), "OC") == 0 &&
      IsName(ops[1]) && resources) {
    LPDFObject* marker = resources->GetProperties(NameText(ops[1]));
    hides = marker && !OptionalContent().IsVisible(marker);
    ReleaseRef(&marker);
  }
  // Levels that hide nothing are recorded too, since EMC does not say what it ends. hiddenLevels
  // counts just the hiding ones: with two of them nested, the first EMC brings it from 2 to 1 and
  // the content stays hidden.
  markedLevels.push_back(hides);
  if (hides) ++hiddenLevels;
}

void LPDFContentInterpreter::OpEndMarked() {
  // Uncounted levels are the innermost, so they end first.
  if (unmarkedLevels > 0) {
    --unmarkedLevels;
    return;
  }
  // A surplus EMC is ignored.
  if (markedLevels.empty()) return;
  if (markedLevels.back()) --hiddenLevels;
  markedLevels.pop_back();
}

// ---------------------------------------------------------------------------------------------
// XObjects and images

void LPDFContentInterpreter::OpDo(LPDFObject** ops, int n) {
  if (n < 1 || !IsName(ops[0]) || !resources) return;
  const char* name = NameText(ops[0]);
  const int type = resources->GetXObjectType(name);
  // 1 is an image and 2 a form; anything else is not drawn.
  if (type != 1 && type != 2) return;
  if (IsCancelled()) return;
  // Asked before the object is fetched, so that a device without images does not pay for loading
  // them.
  if (type == 1 && !device->WantsImages()) return;
  LPDFStream* stream = resources->GetXObject(name);
  if (!stream) return;
  // Asked a second time because the user may have cancelled while the object was being fetched.
  if (!IsCancelled()) {
    if (type == 2)
      DrawFormXObject(stream);
    else
      DrawImageXObject(stream, name);
  }
  ReleaseRef(&stream);
}

// Draws a form in a nested interpreter. The order matters: the guard and the saved state come
// first, then the form's matrix, the clip to its box, the base matrix for patterns and the group,
// and after the content these are taken back. A form that is hidden, already running or beyond the
// limits is left out.
void LPDFContentInterpreter::DrawFormXObject(LPDFStream* stream) {
  if (!stream || !stream->dictionary || Hidden() || !VisibleByEntry(stream->dictionary)) return;
  LPDFNestedRunGuard guard(stream);
  if (!guard.Admitted()) return;
  LPDFDictionary* dict = stream->dictionary;
  // Without a saved state the matrix and clip set below could not be undone, so the form is not
  // drawn at all.
  if (!device->SaveState()) return;
  double m[6];
  // The matrix comes before the box, because the box is given in the form's own coordinates.
  if (dict->GetNumberArray(m, 6, "Matrix")) device->ConcatMatrix(LPDFMatrix(m));
  double box[4];
  if (dict->GetNumberArray(box, 4, "BBox")) {
    // The box may name any two opposite corners: [100 50 0 0] gives left 0, bottom 0, right 100
    // and top 50.
    const double left = std::fmin(box[0], box[2]), right = std::fmax(box[0], box[2]);
    const double bottom = std::fmin(box[1], box[3]), top = std::fmax(box[1], box[3]);
    LPDFPath clip(left, bottom);
    const LPDFPoint corners[5] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}, {left, bottom}};
    for (int i = 0; i < 5; ++i) {
      LPDFPathSegment s;
      s.kind = i == 0 ? LPDFPathSegment::Move : i == 4 ? LPDFPathSegment::Close : LPDFPathSegment::Line;
      s.points[0] = corners[i];
      clip.AppendSegment(s);
    }
    device->AddClip(&clip, true);
  }
  // Patterns selected inside the form are placed in the form's space, not the page's.
  const LPDFMatrix outerBase = device->GetBaseMatrix();
  LPDFGraphicsState* s = device->GetState();
  device->SetBaseMatrix(s->ctm);
  // A transparency group is drawn whole and then painted at the opacity, blend mode and soft
  // mask of the moment; its content starts opaque, unmasked and in Normal mode. An isolated one
  // is drawn over nothing, so that the modes inside it mix only with each other.
  const double groupAlpha = s->fillAlpha;
  LPDFHolder<LPDFObject> keepGroup;
  LPDFDictionary* group = AsPDFDictionary(ResolvePDFValue(dict->GetNoRef("Group"), keepGroup));
  LPDFName groupType;
  const bool isGroup = group && group->GetName("S", groupType) && groupType.EqualsText("Transparency");
  bool isolated = false, knockout = false;
  if (isGroup) group->GetBool("I", &isolated), group->GetBool("K", &knockout);
  const bool transparencyGroup = isGroup && groupAlpha < 1;
  const int32_t outerBlend = s->blendMode;
  const std::shared_ptr<LPDFSoftMask> outerMask = s->softMask;
  // A group needs a layer of its own only where the result can differ. One that is opaque, in
  // Normal mode, unmasked and neither isolated nor knockout is drawn straight onto the page.
  const bool composited =
      isGroup &&
      (transparencyGroup || isolated || knockout || outerBlend != kPDFBlendNormal || outerMask);
  // False also when the device cannot paint groups; the content is then drawn directly, with the
  // opacity passed down.
  const bool faded = composited && device->BeginTransparencyGroup();
  if (faded && knockout) device->KnockOutGroup();
  if (faded) {
    s->blendMode = kPDFBlendNormal;
    s->softMask.reset();
  }
  // A device that paints no groups gets the group's opacity (enclosing groups' included) on each
  // thing it holds: its content starts at that opacity, and the opacities it sets are taken
  // times it.
  const double inheritedScale = transparencyGroup && !faded ? groupAlpha : alphaScale;
  if (faded || transparencyGroup) {
    s->fillAlpha = s->strokeAlpha = faded ? 1 : inheritedScale;
    device->FillAlphaChanged();
    device->StrokeAlphaChanged();
  }
  // A form without resources of its own uses those of the content that draws it.
  LPDFResources* own = resources ? resources->GetFormResources(stream) : nullptr;
  // A function of its own because the content may have to be drawn twice. Each call starts a fresh
  // interpreter, so no path, pending clip or marked level carries over from the caller or from the
  // first drawing.
  const auto drawContent = [&] {
    LPDFContentInterpreter nested(device);
    nested.SetResources(own ? own : resources);
    nested.optionalContent = optionalContent;
    nested.alphaScale = inheritedScale;
    LDefaultProgressHandler quiet;
    const int result =
        nested.Run(&quiet, stream->GetDecodedData(), stream->GetDecodedLength(), false);
    // The first error is kept. It ends the caller's run as well, once this operator is done.
    if (result == 2 && errorText.IsEmpty()) errorText.AssignCString(nested.GetErrorText());
  };
  // Compared after the drawing to learn whether the content painted with a blend mode at all; only
  // then is a second drawing worth its cost.
  const uint64_t blendedBefore = device->GetBlendedPaintCount();
  // Saved around the content, so that a second drawing starts where the first did.
  const bool saved = faded && !isolated && device->SaveState();
  drawContent();
  // Brings back the opacity of 1 and the other settings the first drawing began with, in case it
  // has to be repeated.
  if (saved) device->RestoreState();
  if (faded) {
    // The content may have changed the state without saving it first.
    LPDFGraphicsState* after = device->GetState();
    // Put back before the group is ended, so that the group as a whole is painted with the mode
    // and mask that were in force outside.
    after->blendMode = outerBlend;
    after->softMask = outerMask;
    // Modes inside a group that is not isolated mix with what lies under it: drawn again over it.
    if (saved && device->GetBlendedPaintCount() != blendedBefore &&
        device->SetIsolatedLayerAside() && device->BeginGroupOverBackdrop()) {
      if (knockout) device->KnockOutGroup();
      // The content starts in Normal mode and unmasked again, as it did the first time. The
      // opacity needs no reset, since it came back with the saved state.
      after->blendMode = kPDFBlendNormal;
      after->softMask.reset();
      const bool again = device->SaveState();
      drawContent();
      if (again) device->RestoreState();
      // The drawing may have replaced the current state, so the pointer is fetched again before it
      // is written to.
      after = device->GetState();
      after->blendMode = outerBlend;
      after->softMask = outerMask;
      device->EndGroupOverBackdrop(groupAlpha);
    } else {
      device->EndTransparencyGroup(groupAlpha);
    }
  }
  // The base matrix is put back by hand, whereas matrix, clip and opacity return with the state
  // saved at the start.
  device->SetBaseMatrix(outerBase);
  device->RestoreState();
}

void LPDFContentInterpreter::DrawImageXObject(LPDFStream* stream, const char* name) {
  if (!stream || !stream->dictionary || !device->WantsImages() || IsCancelled()) return;
  if (Hidden() || !VisibleByEntry(stream->dictionary)) return;
  LPDFImage image(resources ? resources->GetFile() : stream->file);
  LPDFColorSpace* named = nullptr;
  // An inline image may name its colour space as a resource.
  LPDFObject* cs = stream->dictionary->GetNoRef("ColorSpace");
  if (!cs) cs = stream->dictionary->GetNoRef("CS");
  if (cs && cs->GetKind() == kPDFKindName && resources) {
    named = resources->FindColorSpace(NameText(cs));
  }
  const auto lost = [&] {
    // Every lost image is counted, but only the name of the first is kept.
    if (limits.lostImages++ == 0)
      CopyStringBounded(limits.lostImage, sizeof limits.lostImage, name ? name : "");
  };
  // The colour space found by name may be null here; its reference is given back on both ways out.
  if (!image.LoadFromStream(stream, named)) {
    ReleaseRef(&named);
    lost();
    return;
  }
  ReleaseRef(&named);
  image.name.AssignCString(name);
  if (IsCancelled()) return;
  LDefaultProgressHandler quiet;
  LProgressRange range(progress ? progress : &quiet, lastPercent / 100.0, 0);
  // An image that cannot be decoded is left out, as other readers do: the rest of the page is
  // still drawn, and the run counts it.
  if (device->DrawImage(&range, &image) == 2 && !IsCancelled()) lost();
}

// Computes the size of the uncompressed pixel data from the image's entries, or -1 when one is
// missing or out of range. The full key is tried before its short form. No filter is considered
// here.
int64_t LPDFContentInterpreter::GetInlineImageDataLength(LPDFDictionary* dict) {
  int width = 0, height = 0, bits = 0;
  if (!dict->GetInt("Width", &width) && !dict->GetInt("W", &width)) return -1;
  if (!dict->GetInt("Height", &height) && !dict->GetInt("H", &height)) return -1;
  bool mask = false;
  if (!dict->GetBool("ImageMask", &mask)) dict->GetBool("IM", &mask);
  if (!dict->GetInt("BitsPerComponent", &bits) && !dict->GetInt("BPC", &bits)) {
    // Only a mask may leave out the bit depth, and it then has one bit per pixel.
    if (!mask) return -1;
    bits = 1;
  }
  if (width < 1 || height < 1 || bits < 1 || bits > 16) return -1;
  int components = 1;
  if (!mask) {
    LPDFObject* cs = dict->GetNoRef("ColorSpace");
    if (!cs) cs = dict->GetNoRef("CS");
    if (!cs) return -1;
    LPDFColorSpace* space = nullptr;
    // A name is looked up among the resources first; if that finds nothing, the space is built
    // from the object itself.
    if (cs->GetKind() == kPDFKindName && resources) space = resources->FindColorSpace(NameText(cs));
    if (!space) {
      LPDFObject* value = cs;
      AddRef(value);
      space = LPDFColorSpace::CreateFromObject(&value);
      ReleaseRef(&value);
      if (space) TakeFirstRef(space);
    }
    if (!space) return -1;
    // An indexed pixel is one number, whatever the table it points into holds.
    components = space->GetFamily() == kPDFFamilyIndexed ? 1 : space->GetComponentCount();
    ReleaseRef(&space);
    if (components < 1) return -1;
  }
  // Each row is filled up to whole bytes: 10 pixels of one component at 1 bit take (10 + 7) / 8 =
  // 2 bytes, so 5 rows take 10 and not 7. The cast comes first so that the product is formed in 64
  // bits.
  const uint64_t rowBytes = (static_cast<uint64_t>(components) * width * bits + 7) / 8;
  const uint64_t total = rowBytes * static_cast<uint64_t>(height);
  if (total > (uint64_t{1} << 40)) return -1;
  return static_cast<int64_t>(total);
}

// Reads the keys and values between BI and ID, then the pixel data, with the same reader that Run
// uses. Run therefore continues behind whatever has been consumed here. The image is drawn like
// any other image stream.
void LPDFContentInterpreter::OpInlineImage() {
  LPDFFile* file = resources ? resources->GetFile() : nullptr;
  LPDFDictionary* dict = new (std::nothrow) LPDFDictionary(file);
  if (!dict) return;
  TakeFirstRef(dict);
  bool sawID = false;
  LPDFToken* token = reader.NextToken();
  while (token) {
    if (token->IsKeyword("ID")) {
      sawID = true;
      break;
    }
    if (token->type != kPDFKindName) {
      // Anything but a key where a key belongs: step over it.
      token = reader.NextToken();
      continue;
    }
    char key[128] = {0};
    const size_t keyLength = strlen(token->text);
    // Copied before the next token is read. Names are cut to 127 bytes, and the zeroed buffer
    // keeps the terminator in place.
    memcpy(key, token->text, keyLength < sizeof key ? keyLength : sizeof key - 1);
    token = reader.NextToken();
    if (!token) break;
    LPDFObject* value = nullptr;
    if (token->IsKeyword("<<"))
      value = ParseDictionaryBody(reader, file);
    else if (token->IsKeyword("["))
      value = ParseArray(reader, file, true);
    else if (token->IsKeyword("ID")) {
      sawID = true;
      break;
    } else if (!token->GetKeywordText())
      value = token->TakeObject();
    if (value) dict->SetValue(key, value);
    token = reader.NextToken();
  }
  if (!sawID) {
    ReleaseRef(&dict);
    return;
  }
  const int64_t length = GetInlineImageDataLength(dict);
  // Without a length there is no way to tell where the data ends, so no image is read.
  if (length < 0) {
    ReleaseRef(&dict);
    return;
  }
  LPDFStream* stream = ReadInlineImageData(reader, file, dict, static_cast<uint64_t>(length));
  ReleaseRef(&dict);
  if (!stream) return;
  TakeFirstRef(stream);
  // The fixed name is what the count of lost images reports if this one cannot be decoded.
  DrawImageXObject(stream, "InlineImage");
  ReleaseRef(&stream);
}

// ---------------------------------------------------------------------------------------------
// Text

void LPDFContentInterpreter::SetTextValue(double* field, double value,
                                          void (LPDFGraphicsDevice::*notify)()) {
  // The field is written before the device is notified, so that the device finds the new value
  // when it looks at the state.
  if (!PDFValueChanged(*field, value)) return;
  *field = value;
  (device->*notify)();
}

void LPDFContentInterpreter::OpBeginText() {
  device->BeginText();
  LPDFGraphicsState* s = device->GetState();
  // Text that starts with both matrices still at identity needs no notice.
  if (!s->text.textMatrix.IsIdentity() || !s->text.lineMatrix.IsIdentity()) {
    s->text.textMatrix = LPDFMatrix();
    s->text.lineMatrix = LPDFMatrix();
    device->TextMatrixChanged();
  }
}

void LPDFContentInterpreter::OpTextMove(double tx, double ty) {
  LPDFGraphicsState* s = device->GetState();
  // The move is applied in front of the line matrix and so counts in its units: with a scale of 2
  // and an origin of (100, 700), 10 0 Td leads to (120, 700).
  s->text.lineMatrix = LPDFMatrix(1, 0, 0, 1, tx, ty).Then(s->text.lineMatrix);
  // The new line starts from the start of the old one, not from where its text ended.
  s->text.textMatrix = s->text.lineMatrix;
  device->TextMatrixChanged();
}

// The leading is positive downwards, so 12 moves the line by -12.
void LPDFContentInterpreter::OpNextLine() { OpTextMove(0, -device->GetState()->leading); }

void LPDFContentInterpreter::OpTextMatrix(LPDFObject** ops, int n) {
  if (n < 6) return;
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = NumberOr0(ops[i]);
  LPDFGraphicsState* s = device->GetState();
  const LPDFMatrix m(v);
  // The operator replaces both matrices and does not multiply them, so equal ones need no work.
  if (m.SameAffine(s->text.textMatrix) && m.SameAffine(s->text.lineMatrix)) return;
  s->text.textMatrix = m;
  s->text.lineMatrix = m;
  device->TextMatrixChanged();
}

// Moves the pen along a line. The line matrix is left alone on purpose: Td and T* still need the
// start of the line.
void LPDFContentInterpreter::MoveTextMatrix(double tx, double ty) {
  if (!PDFValueChanged(tx, 0) && !PDFValueChanged(ty, 0)) return;
  LPDFGraphicsState* s = device->GetState();
  s->text.textMatrix = LPDFMatrix(1, 0, 0, 1, tx, ty).Then(s->text.textMatrix);
  device->TextMatrixChanged();
}

void LPDFContentInterpreter::OpFont(LPDFObject** ops, int n) {
  if (n < 2 || !IsName(ops[0]) || !resources) return;
  LPDFFont* font = resources->FindFont(NameText(ops[0]));
  if (!font) return;
  LPDFGraphicsState* s = device->GetState();
  const double size = NumberOr0(ops[1]);
  bool changed = false;
  if (font != s->font) {
    s->font = font;
    changed = true;
  }
  if (PDFValueChanged(size, s->fontSize)) {
    s->fontSize = size;
    changed = true;
  }
  if (changed) device->FontChanged();
  LPDFFontProvider* fonts = resources->GetFontProvider();
  // The error text makes Run return 2 right after this operator, so nothing more of the content is
  // drawn.
  if (fonts && fonts->IsType3(font) && !device->SupportsType3Fonts())
    SetError("Adobe Type3 fonts are not supported.");
}

// Shows one string. It is first decoded into glyph records whose positions count from the current
// text matrix; then the device gets them in one call, or, for Type 3 fonts on a device that draws
// glyph procedures, each glyph is run by itself. Either way the text matrix ends behind the last
// glyph.
void LPDFContentInterpreter::OpShowText(LPDFObject* string) {
  LPDFGraphicsState* s = device->GetState();
  LPDFFontProvider* fonts = resources ? resources->GetFontProvider() : nullptr;
  if (!string || string->GetKind() != kPDFKindString || !s->font || !fonts) return;
  LByteBuffer bytes;
  static_cast<LPDFString*>(string)->GetBytes(bytes);
  const uint64_t length = bytes.length;
  if (length == 0) return;
  const uint8_t* data = bytes.data.Get();
  // One record per byte is enough, because each character uses up at least one.
  LPDFGlyphRecord* records = NewArrayChecked<LPDFGlyphRecord>(length);
  if (!records) return;
  const bool type3 = fonts->IsType3(s->font);
  // Widths are thousandths of the font size, except in Type 3 fonts, where the length of the font
  // matrix's first row is the unit: a matrix with 0.001 there gives the same scale.
  double type3Scale = 0.001;
  LPDFMatrix fontMatrix;
  if (type3 && fonts->GetFontMatrix(s->font, fontMatrix))
    type3Scale = std::sqrt(fontMatrix.m[0] * fontMatrix.m[0] + fontMatrix.m[1] * fontMatrix.m[1]);
  double x = 0, y = 0;
  uint64_t count = 0;
  for (uint64_t at = 0; at < length;) {
    LPDFGlyphRecord& r = records[count];
    r = LPDFGlyphRecord();
    fonts->DecodeNextCharacter(s->font, data + at, length - at, r);
    // A decoder that reports no bytes would keep the loop from ever ending; one that reports too
    // many would read past the string.
    if (r.byteCount < 1) r.byteCount = 1;
    if (r.byteCount > length - at) r.byteCount = static_cast<uint8_t>(length - at);
    r.width = type3 ? r.width * type3Scale : r.width * 0.001;
    // Word spacing applies to the single-byte code 32 only.
    const bool space = r.wordSpace;
    if (r.vertical) {
      // The glyph hangs from the pen by its position vector; the pen moves down the column,
      // unscaled horizontally.
      r.x = x - r.originX * 0.001 * s->fontSize;
      r.y = y - r.originY * 0.001 * s->fontSize;
      y += r.advanceY * 0.001 * s->fontSize + s->charSpacing + (space ? s->wordSpacing : 0);
    } else {
      r.x = x;
      r.y = y;
      // A width of 500 at size 12 with a character spacing of 0.5 moves the pen by 0.5 * 12 + 0.5
      // = 6.5, before horizontal scaling.
      x += (r.width * s->fontSize + s->charSpacing + (space ? s->wordSpacing : 0)) *
           s->horizontalScaling;
    }
    ++count;
    at += r.byteCount;
  }
  if (type3 && device->DrawsGlyphProcedures()) {
    // A procedure is placed by the current text matrix, so the matrix has to move after each
    // glyph; the positions in the records are not used here.
    for (uint64_t i = 0; i < count; ++i) {
      LPDFStream* procedure = fonts->GetCharProc(s->font, records[i].code);
      double width = 0;
      int result = 0;
      if (procedure) {
        LDefaultProgressHandler quiet;
        LProgressRange range(progress ? progress : &quiet, lastPercent / 100.0, 0);
        result = RunGlyphProcedure(&range, procedure, &width);
        ReleaseRef(&procedure);
        // The procedure ran between a save and a restore, so the state pointer is fetched again.
        s = device->GetState();
      } else {
        width = records[i].width;
      }
      // A refused or failed procedure, or a cancelled one, ends the string here.
      if (result != 0) break;
      // The font's Widths set the advance, as other readers take it, whatever the procedure's
      // d0 or d1 says; a glyph that draws nothing (a space, an empty procedure) still moves
      // the pen. The procedure's width serves codes the Widths leave out.
      if (records[i].widthStated) width = records[i].width;
      const bool space = records[i].wordSpace;
      MoveTextMatrix((width * s->fontSize + s->charSpacing + (space ? s->wordSpacing : 0)) *
                         s->horizontalScaling,
                     0);
      s = device->GetState();
    }
  } else {
    device->ShowText(records, count);
    // The pen moves once by the sum of the advances: along x for horizontal and along y for
    // vertical writing.
    MoveTextMatrix(x, y);
  }
  delete[] records;
}

void LPDFContentInterpreter::OpShowTextArray(LPDFObject** ops, int n) {
  LPDFGraphicsState* s = device->GetState();
  if (n < 1 || !ops[0] || ops[0]->GetKind() != kPDFKindArray || !s->font) return;
  auto* array = static_cast<LPDFArray*>(ops[0]);
  for (uint64_t i = 0; i < array->GetCount(); ++i) {
    LPDFObject* element = array->GetAtNoRef(static_cast<int64_t>(i));
    double v;
    // Numbers are thousandths of the font size and are subtracted: 120 at size 10 moves the pen
    // back by 1.2. Horizontal scaling applies only when writing horizontally.
    if (Number(element, &v)) {
      // A string shown before this number may have changed which state is current.
      s = device->GetState();
      LPDFFontProvider* fonts = resources ? resources->GetFontProvider() : nullptr;
      if (fonts && fonts->IsVertical(s->font))
        MoveTextMatrix(0, -v / 1000 * s->fontSize);
      else
        MoveTextMatrix(-v / 1000 * s->fontSize * s->horizontalScaling, 0);
    } else if (element && element->GetKind() == kPDFKindString) {
      OpShowText(element);
    }
  }
}

// Runs one glyph procedure at the current text position and gives its width in text units, before
// the font size. The result is that of Run, or 2 when the glyph is refused; the width is then 0.
int LPDFContentInterpreter::RunGlyphProcedure(LProgressHandler* handler, LPDFStream* procedure,
                                              double* width) {
  *width = 0;
  if (!procedure) return 2;
  LPDFNestedRunGuard guard(procedure, true);
  if (!guard.Admitted()) return 2;
  // The procedure's matrix and colours must not reach the text after it, so without a saved state
  // it is not run.
  if (!device->SaveState()) return 2;
  LPDFGraphicsState* s = device->GetState();
  LPDFFontProvider* fonts = resources ? resources->GetFontProvider() : nullptr;
  LPDFResources* own = nullptr;
  if (fonts && resources) {
    // A font may bring its own resources; if it has none, those of the surrounding content are
    // used.
    if (LPDFDictionary* fontDict = fonts->GetFontDictionary(s->font))
      own = resources->GetOwnedResources(fontDict, fontDict);
  }
  const LPDFMatrix h(s->horizontalScaling, 0, 0, 1, 0, s->rise);
  // The matrix is built from the outside in: each later step is put in front of what g already
  // holds. At size 10 and a font matrix of 0.001, a glyph coordinate of 500 becomes 5 units in
  // text space.
  LPDFMatrix g = h.Then(s->text.textMatrix);
  double scale = 1.0;
  LPDFMatrix fm;
  if (fonts && fonts->GetFontMatrix(s->font, fm)) {
    g = fm.Then(g);
    scale = std::sqrt(fm.m[0] * fm.m[0] + fm.m[1] * fm.m[1]);
  }
  g = LPDFMatrix(s->fontSize, 0, 0, s->fontSize, 0, 0).Then(g);
  device->ConcatMatrix(g);
  LPDFContentInterpreter nested(device);
  nested.SetResources(own ? own : resources);
  const int result = nested.Run(handler, procedure->GetDecodedData(),
                                procedure->GetDecodedLength(), true);
  // Scaled to match the widths in the glyph records: 600 with a scale of 0.001 gives 0.6, which
  // OpShowText multiplies by the font size.
  if (result == 0) *width = scale * nested.glyphWidth;
  device->RestoreState();
  return result;
}
