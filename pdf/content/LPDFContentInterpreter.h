// The content-stream interpreter: splits a content buffer (page contents, a form XObject, a
// Type 3 glyph procedure, a tiling-pattern cell or an annotation appearance) into tokens,
// gathers operands and runs each operator against an output device, whose graphics state it
// changes and to which it hands paths, glyphs, images and shadings.
//
// Hostile content stays bounded: nested runs (forms, patterns, glyph procedures, appearances)
// stop at a depth limit, a form or pattern already being run is not entered again, and one page
// does at most a fixed amount of work (operators, nested runs included, and the pixels they
// paint); a page cut short by these bounds is drawn as far as it got and says so.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/strings/LString.h"
#include "pdf/content/LPDFGraphicsDevice.h"
#include "pdf/core/LPDFTokenReader.h"

class LPDFResources;
class LPDFFont;
class LPDFOptionalContent;
class LProgressHandler;


class LPDFContentInterpreter {
 public:
  // Operands kept per operator: enough for the colour components of any colour space and a
  // pattern name; more are counted and dropped.
  static constexpr int kMaxOperands = 34;
  // Nested runs (forms in forms, patterns, glyph procedures) deeper than this are skipped.
  static constexpr int kMaxDepth = 28;
  // The work one page may do, nested runs included: an operator is one unit, and painting
  // costs a unit per kPixelsPerWorkUnit pixels it covers (a letter page at 72 dpi about 3800,
  // at 300 dpi 65000): some 2 billion pixels painted, a few seconds at worst.
  static constexpr double kMaxWork = double{1 << 24};
  static constexpr double kPixelsPerWorkUnit = 128;
  // Forms and pattern cells one page may run, and Type 3 glyph procedures (a page of text in a
  // Type 3 font runs one per glyph).
  static constexpr uint64_t kMaxNestedRuns = uint64_t{1} << 13;
  static constexpr uint64_t kMaxGlyphRuns = uint64_t{1} << 17;

  explicit LPDFContentInterpreter(LPDFGraphicsDevice* device);
  virtual ~LPDFContentInterpreter();
  LPDFContentInterpreter(const LPDFContentInterpreter&) = delete;
  LPDFContentInterpreter& operator=(const LPDFContentInterpreter&) = delete;

  void SetResources(LPDFResources* r) { resources = r; }
  LPDFResources* GetResources() const { return resources; }

  // Devices report the pixels each painting covers (its bounds on the page) for the work bound.
  static void ChargePaint(double pixels);
  // Whether the last outermost run on this thread was cut short by a bound (work, nested runs).
  static bool LastRunCut();
  // How many images the last outermost run on this thread left out because they could not be
  // decoded, and the first one's name (valid until the next run on this thread).
  static uint32_t LastRunLostImages(const char** firstName);

  // 0 done, 1 cancelled, 2 failed (error text set). The buffer must outlive the call.
  int Run(LProgressHandler* progress, const uint8_t* bytes, uint64_t length, bool glyphProcedure);
  // True when the text named a known operator (its handler then ran).
  virtual bool DispatchOperator(const char* text, LPDFObject** operands, int count);

  // A Type 3 glyph procedure run under the current text state; width: the glyph's advance in
  // text space before the font size.
  int RunGlyphProcedure(LProgressHandler* progress, LPDFStream* procedure, double* width);
  // Draws a form XObject (or an annotation appearance) as "Do" would.
  void DrawFormXObject(LPDFStream* stream);

  const char* GetErrorText() const { return errorText.CStr(); }
  bool HasPath() const { return path != nullptr; }
  double GetGlyphWidth() const { return glyphWidth; }

 protected:
  void SetError(const char* text) { errorText.AssignCString(text); }

  // Graphics state and paths.
  void OpConcat(LPDFObject** ops, int n);
  void OpExtGState(LPDFObject** ops, int n);
  // The ExtGState's BM: a name, or an array of names of which the first known one counts.
  void SetBlendMode(LPDFObject* value);
  void OpSave();
  void OpRestore();
  void OpLineWidth(LPDFObject** ops, int n);
  void OpDash(LPDFObject** ops, int n);
  void OpIntegerState(LPDFObject** ops, int n, int which);
  void OpMiterLimit(LPDFObject** ops, int n);
  void SetStrokeAlpha(double value);
  void SetFillAlpha(double value);
  void OpMoveTo(LPDFObject** ops, int n);
  void OpLineTo(LPDFObject** ops, int n);
  void OpCurveTo(LPDFObject** ops, int n, int form);
  void OpClosePath();
  void OpRectangle(LPDFObject** ops, int n);
  void Paint(bool close, bool stroke, bool fill, bool nonzero);
  void PaintBoth(bool nonzero);
  void OpEndPath();
  void OfferPath(bool stroke, bool fill, bool nonzero);

  // Colour.
  void OpColorSpace(LPDFObject** ops, int n, bool stroke);
  void OpColor(LPDFObject** ops, int n, bool stroke, bool allowPattern);
  void OpDeviceColor(LPDFObject** ops, int n, bool stroke, const char* spaceName);
  void OpShading(LPDFObject** ops, int n, bool stroke);
  void StoreColour(const LPDFColor& colour, LPDFColorSpace* space, bool stroke);

  // XObjects and images.
  void OpDo(LPDFObject** ops, int n);
  void DrawImageXObject(LPDFStream* stream, const char* name);
  void OpInlineImage();
  int64_t GetInlineImageDataLength(LPDFDictionary* dict);

  // Text.
  void OpBeginText();
  void OpTextMove(double tx, double ty);
  void OpTextMatrix(LPDFObject** ops, int n);
  void OpFont(LPDFObject** ops, int n);
  void OpShowText(LPDFObject* string);
  void OpShowTextArray(LPDFObject** ops, int n);
  void OpNextLine();
  void SetTextValue(double* field, double value, void (LPDFGraphicsDevice::*notify)());
  void MoveTextMatrix(double tx, double ty);

  bool IsCancelled();

  // Optional content: BMC/BDC open a level of marked content, which hides what it marks when it
  // is tagged OC with a group or membership the default configuration leaves off; EMC closes it.
  // Hidden content keeps its effect on the graphics state (clips, the text position) and paints
  // nothing.
  void OpBeginMarked(LPDFObject** ops, int n, bool properties);
  void OpEndMarked();
  bool Hidden() const { return hiddenLevels > 0; }
  // Whether a form or image dictionary's own OC entry leaves it visible.
  bool VisibleByEntry(LPDFDictionary* dictionary);
  // The document's optional content, read when first needed (or the caller's).
  const LPDFOptionalContent& OptionalContent();
  std::vector<bool> markedLevels;
  uint32_t hiddenLevels = 0;
  uint64_t unmarkedLevels = 0;  // opened beyond the levels kept
  std::unique_ptr<LPDFOptionalContent> ownOptionalContent;
  const LPDFOptionalContent* optionalContent = nullptr;
  // The opacity of the transparency groups this run draws inside, on a device that paints no
  // groups of its own: every opacity the content sets is taken times it.
  double alphaScale = 1;

  LStringLongTemplate<char> errorText;
  LPDFTokenReader reader;
  int32_t lastPercent = 0;
  LProgressHandler* progress = nullptr;
  LPDFResources* resources = nullptr;
  LPDFGraphicsDevice* device = nullptr;
  LPDFPath* path = nullptr;
  bool clipPending = false;
  bool clipEvenOdd = false;
  bool glyphProcedure = false;
  double glyphWidth = 0;
  // Saved states below this belong to whoever started the run.
  uint64_t stateFloor = 0;
  uint64_t refusedFloor = 0;
};

// Whether a run of the object (a form or pattern by its object number) may start now: false
// when the same object is already running below (a form that draws itself) or the nesting is too
// deep. A guard that was admitted must be kept for the length of the nested run.
class LPDFNestedRunGuard {
 public:
  explicit LPDFNestedRunGuard(const LPDFObject* object, bool glyph = false);
  ~LPDFNestedRunGuard();
  bool Admitted() const { return admitted; }

 private:
  bool admitted = false;
};
