// The content-stream interpreter against a device that records what it is told: operand
// collection, path construction and painting, clips, the state stack, colour operators, text
// positioning through a stand-in font, and hostile content that must stay bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/content/LPDFContentInterpreter.h"
#include "pdf/content/LPDFPage.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/content/LPDFResources.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFDocument.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

// Writes one word per call into a log.
class RecordingDevice : public LPDFGraphicsDevice {
 public:
  bool DrawPath(LPDFPath* path, bool stroke, bool fill, bool nonzero) override {
    int segments = 0;
    for (const LPDFPathSegment& s : path->segments) segments += s.kind != LPDFPathSegment::Move;
    log += std::string(stroke ? "S" : "") + (fill ? (nonzero ? "F" : "E") : "") + "(" +
           std::to_string(segments) + ") ";
    return accept;
  }
  bool AddClip(LPDFPath* path, bool nonzero) override {
    log += nonzero ? "clip " : "clip* ";
    return LPDFGraphicsDevice::AddClip(path, nonzero);
  }
  bool ShowText(const LPDFGlyphRecord* records, uint64_t count) override {
    log += "text(";
    for (uint64_t i = 0; i < count; ++i) log += records[i].text;
    log += ") ";
    return true;
  }
  int DrawImage(LProgressHandler*, LPDFImage* image) override {
    log += "image(" + std::to_string(image->GetWidth()) + "x" + std::to_string(image->GetHeight()) + ") ";
    return 0;
  }
  void FillColorChanged() override { log += "fill "; }
  void StrokeColorChanged() override { log += "stroke "; }
  void FillColorSpaceChanged() override { log += "fillspace "; }
  void LineWidthChanged() override { log += "lw "; }
  void MatrixChanged() override { log += "ctm "; }
  void ClipChanged(bool removed) override { log += removed ? "unclip " : ""; }
  void StateRestored() override { log += "Q "; }
  void TextMatrixChanged() override { log += "tm "; }
  void PaintFillShading() override { log += "sh "; }

  std::string log;
  bool accept = true;
};

std::string Interpret(const std::string& content, bool accept = true, LPDFResources* resources = nullptr) {
  RecordingDevice device;
  device.accept = accept;
  LPDFContentInterpreter interpreter(&device);
  interpreter.SetResources(resources);
  const int result = interpreter.Run(nullptr, reinterpret_cast<const uint8_t*>(content.data()),
                                     content.size(), false);
  std::string log = device.log;
  if (!log.empty() && log.back() == ' ') log.pop_back();
  return result == 0 ? log : log + " => " + std::to_string(result) + " " + interpreter.GetErrorText();
}

TEST(PdfContentOperators, PathsPaintingClipsAndTheStateStack) {
  const struct {
    const char* content;
    const char* expected;
  } cases[] = {
      {"", ""},
      // The identity matrix changes nothing; eight operands keep the first six.
      {"1 0 0 1 0 0 cm", ""},
      {"2 0 0 2 5 5 9 9 cm", "ctm"},
      // Unknown operators (and BX/EX) are skipped with their operands.
      {"10 20 m 1 2 foo 30 40 l S", "S(1)"},
      {"BX 1 2 xyz EX 10 10 m 20 20 l S", "S(1)"},
      {"0 0 m 10 0 l 10 10 l h f", "F(3)"},
      {"0 0 m 10 0 l 10 10 l f*", "E(2)"},
      {"0 0 m 10 0 l 10 10 l B", "SF(2)"},
      {"0 0 m 10 0 l 10 10 l b*", "SE(3)"},
      {"0 0 10 10 re f", "F(5)"},
      {"0 0 10 10 re 20 20 l S", "S(5)"},
      // A close is added once until the next move.
      {"0 0 m 10 0 l h h 5 5 l h S", "S(3)"},
      // Clips: W n, and W before a painting operator clips after painting.
      {"0 0 10 10 re W n", "clip"},
      {"0 0 10 10 re W* n", "clip*"},
      {"0 0 10 10 re W f 0 0 m 5 5 l S", "F(5) clip S(1)"},
      {"q 0 0 10 10 re W n Q", "clip unclip Q"},
      {"0 0 10 10 re W n q Q", "clip Q"},
      // Saved states: Q restores and notifies; Q without q does nothing.
      {"q 2 w Q", "lw lw Q"},
      {"Q Q", ""},
      {"q 2 0 0 2 0 0 cm Q", "ctm ctm Q"},
      // Painting without a path, and path operators without a move.
      {"S f B n", ""},
      {"10 10 l 1 2 3 4 5 6 c S", ""},
      // Colours: device colours notify once; the space is set each time.
      {"1 0 0 rg 1 0 0 rg", "fill fillspace fillspace"},
      {"0.5 g 0 0 0 1 k", "fill fillspace fill fillspace"},
      {"0 g 0 g", "fillspace fillspace"},
      {"1 0 sc", ""},
      // The last keyword "[" is an operator and ignored; a bad array still counts.
      {"0 0 m 5 5 l S [", "S(1)"},
      {"[1 2 0 0 cm", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Interpret(c.content), c.expected) << c.content;
}

TEST(PdfContentOperators, ADeviceThatKeepsPathsIsOfferedThemAgain) {
  // Refused paths stay current: the second stroke offers both subpaths.
  EXPECT_EQ(Interpret("0 0 m 10 0 l S 20 20 m 30 30 l S", false), "S(1) S(2)");
}

TEST(PdfContentOperators, HostileOperandsAndNestingStayBounded) {
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "1 ";
  many += "m 0 0 m 3 3 l S";
  EXPECT_EQ(Interpret(many), "S(1)");
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "q ";
  deep += "2 w 0 0 m 1 1 l S";
  for (int i = 0; i < 100000; ++i) deep += " Q";
  const std::string log = Interpret(deep);
  EXPECT_EQ(log.substr(0, 9), "lw S(1) l");
  std::string nested(5000, '[');
  EXPECT_EQ(Interpret(nested + " 0 0 m"), "");
}

TEST(PdfContentOperators, CancellationIsPolledEvery128Operators) {
  struct CancelAfter : LDefaultProgressHandler {
    int calls = 0;
    bool IsCancelled() override { return ++calls >= 2; }
  } progress;
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "0 0 m 1 1 l S ";
  RecordingDevice device;
  LPDFContentInterpreter interpreter(&device);
  EXPECT_EQ(interpreter.Run(&progress, reinterpret_cast<const uint8_t*>(content.data()), content.size(), false), 1);
  // Two polls: after operators 128 and 256.
  size_t strokes = 0;
  for (size_t at = device.log.find("S("); at != std::string::npos; at = device.log.find("S(", at + 1)) ++strokes;
  EXPECT_EQ(strokes, 256u / 3);
}

// A font of fixed widths whose text is the byte itself: enough to check positioning.
class StandInFonts : public LPDFFontProvider {
 public:
  LPDFFont* FindOrLoadFont(const char* name, LPDFObject*) override {
    return name && strcmp(name, "F1") == 0 ? reinterpret_cast<LPDFFont*>(this) : nullptr;
  }
  void DecodeNextCharacter(LPDFFont*, const uint8_t* bytes, uint64_t, LPDFGlyphRecord& r) override {
    r.code = bytes[0];
    r.text[0] = static_cast<char>(bytes[0]);
    r.width = bytes[0] == ' ' ? 250 : 500;
    r.byteCount = 1;
    r.wordSpace = bytes[0] == ' ';
  }
  bool IsType3(LPDFFont*) override { return type3; }
  bool GetFontMatrix(LPDFFont*, LPDFMatrix& out) override {
    out = LPDFMatrix(0.001, 0, 0, 0.001, 0, 0);
    return type3;
  }
  LPDFStream* GetCharProc(LPDFFont*, uint32_t) override {
    if (procedure) AddRef(procedure);
    return procedure;
  }
  LPDFDictionary* GetFontDictionary(LPDFFont*) override { return nullptr; }
  bool AppendGlyphOutline(LPDFFont*, const LPDFGlyphRecord&, LPDFPath&) override { return false; }

  bool type3 = false;
  LPDFStream* procedure = nullptr;
};

struct TextRun {
  std::string log;
  double tmX = 0, tmY = 0;
  std::string error;
};

TextRun RunText(StandInFonts& fonts, const std::string& content, LPDFGraphicsDevice* device = nullptr) {
  RecordingDevice recorder;
  if (!device) device = &recorder;
  LPDFResources resources(nullptr, &fonts);
  LPDFContentInterpreter interpreter(device);
  interpreter.SetResources(&resources);
  interpreter.Run(nullptr, reinterpret_cast<const uint8_t*>(content.data()), content.size(), false);
  TextRun run;
  run.log = recorder.log;
  run.tmX = device->GetState()->text.textMatrix.E();
  run.tmY = device->GetState()->text.textMatrix.F();
  run.error = interpreter.GetErrorText();
  return run;
}

TEST(PdfContentText, AdvancesSpacingAndLineOperators) {
  StandInFonts fonts;
  const struct {
    const char* content;
    double x, y;
    const char* log;
  } cases[] = {
      // Three spaces of width 250 at size 10 with Tw 5: 3 x (2.5 + 5).
      {"BT /F1 10 Tf 5 Tw (   ) Tj ET", 22.5, 0, "text(   ) tm"},
      {"BT /F1 10 Tf 1 Tc 50 Tz (ab) Tj ET", 6, 0, "text(ab) tm"},
      // TJ adjustments move back by v / 1000 x size.
      {"BT /F1 10 Tf [(a) 250 (b)] TJ ET", 7.5, 0, "text(a) tm tm text(b) tm"},
      {"BT 12 TL 10 20 Td T* ET", 10, 8, "tm tm"},
      {"BT 10 20 TD T* ET", 10, 40, "tm tm"},
      // T* with an operand does nothing; the apostrophe still moves to the next line.
      {"BT /F1 10 Tf 14 TL 1 T* (a) ' ET", 5, -14, "tm text(a) tm"},
      {"BT /F1 10 Tf 14 TL 2 1 (a) \" ET", 6, -14, "tm text(a) tm"},
      {"BT 1 0 0 1 50 60 Tm ET BT ET", 0, 0, "tm tm"},
      // No font: nothing is shown.
      {"BT /Missing 10 Tf (abc) Tj ET", 0, 0, ""},
  };
  for (const auto& c : cases) {
    const TextRun run = RunText(fonts, c.content);
    EXPECT_DOUBLE_EQ(run.tmX, c.x) << c.content;
    EXPECT_DOUBLE_EQ(run.tmY, c.y) << c.content;
    EXPECT_EQ(run.log.substr(0, run.log.empty() ? 0 : run.log.size() - 1), c.log) << c.content;
  }
}

// A device that draws glyph procedures, as the raster device does.
class GlyphDevice : public RecordingDevice {
 public:
  bool SupportsType3Fonts() override { return supports; }
  bool DrawsGlyphProcedures() override { return true; }
  bool supports = true;
};

TEST(PdfContentText, Type3GlyphsAdvanceByTheirProcedureWidthAndCannotCallThemselves) {
  StandInFonts fonts;
  fonts.type3 = true;
  const std::string body = "500 0 d0 0 0 m 1 1 l S";
  LPDFStream* procedure = new LPDFStream();
  TakeFirstRef(procedure);
  procedure->decoded.data.Attach(NewArrayChecked<uint8_t>(body.size()));
  memcpy(procedure->decoded.data.Get(), body.data(), body.size());
  procedure->decoded.length = body.size();
  fonts.procedure = procedure;
  {
    GlyphDevice device;
    const TextRun run = RunText(fonts, "BT /F1 12 Tf (ab) Tj ET", &device);
    // FontMatrix 0.001 x d0 500 x size 12 = 6 per glyph.
    EXPECT_DOUBLE_EQ(run.tmX, 12);
    EXPECT_EQ(device.GetSavedStateCount(), 0u);
  }
  {
    // A procedure that shows its own glyph again is refused its second level: bounded.
    const std::string recursive = "/F1 1 Tf 500 0 d0 (a) Tj (a) Tj";
    procedure->decoded.data.Attach(NewArrayChecked<uint8_t>(recursive.size()));
    memcpy(procedure->decoded.data.Get(), recursive.data(), recursive.size());
    procedure->decoded.length = recursive.size();
    GlyphDevice device;
    const TextRun run = RunText(fonts, "BT /F1 12 Tf (a) Tj ET", &device);
    EXPECT_DOUBLE_EQ(run.tmX, 6);
  }
  {
    // Procedures that restore more states than they saved, or leave some saved: the caller's
    // states and the text position survive both.
    for (const std::string unbalanced : {"Q Q 500 0 d0", "500 0 d0 q q q 1 0 0 rg"}) {
      procedure->decoded.data.Attach(NewArrayChecked<uint8_t>(unbalanced.size()));
      memcpy(procedure->decoded.data.Get(), unbalanced.data(), unbalanced.size());
      procedure->decoded.length = unbalanced.size();
      GlyphDevice device;
      const TextRun run = RunText(fonts, "q BT /F1 12 Tf (ab) Tj", &device);
      EXPECT_DOUBLE_EQ(run.tmX, 12) << unbalanced;
      EXPECT_EQ(device.GetSavedStateCount(), 1u) << unbalanced;
    }
  }
  {
    GlyphDevice device;
    device.supports = false;
    EXPECT_EQ(RunText(fonts, "BT /F1 12 Tf (a) Tj ET", &device).error,
              "Adobe Type3 fonts are not supported.");
  }
  ReleaseRef(&procedure);
}

// Documents built in code: a page whose content is given, with extra objects.
std::string OnePage(const std::string& content, const std::string& resources,
                    const std::vector<std::pair<int, std::string>>& objects = {},
                    const std::string& size = "100 100") {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Contents 4 0 R /Resources " + resources + " >>");
  b.Stream(4, "", content);
  for (const auto& o : objects) b.Object(o.first, o.second);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

std::string FormBody(const std::string& data) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

int RenderOnce(const std::string& pdf, std::string* error = nullptr, bool* incomplete = nullptr,
               LImageBuffer* out = nullptr) {
  LPDFDocument document;
  if (document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr) != 0) return -1;
  LImageBuffer own;
  LImageBuffer& page = out ? *out : own;
  LPDFRenderOptions options;
  const int result = RenderPDFPage(nullptr, document, 1, options, page, nullptr, incomplete);
  if (error) *error = document.GetErrorText();
  return result;
}

// Forms, each drawing the next four times: 4^levels runs of the last unless the page's budget of
// nested runs stops them.
std::string FormChain(int levels = 12, const std::string& last = "0 0 1 1 re f",
                      const std::string& size = "100 100") {
  std::vector<std::pair<int, std::string>> objects;
  for (int i = 0; i < levels; ++i) {
    const std::string data = i == levels - 1 ? last : "/N Do /N Do /N Do /N Do";
    objects.push_back({5 + i, "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << /XObject << /N " +
                                  std::to_string(6 + i) + " 0 R >> >> /Length " + std::to_string(data.size()) +
                                  " >>\nstream\n" + data + "\nendstream"});
  }
  return OnePage("/N Do", "<< /XObject << /N 5 0 R >> >>", objects, size);
}

// A page of 1000 x 1000 points whose forms fill it over and over, four times a level.
std::string PageFillingFormChain(int levels) {
  return FormChain(levels, "0.5 g 0 0 1000 1000 re f", "1000 1000");
}

// Content whose work grows four times a level is drawn until the page's work bound and reported
// as drawn only in part; the same content a few levels shallower is drawn whole.
TEST(PdfContentHostile, WorkBeyondTheBoundLeavesThePageIncomplete) {
  const struct {
    const char* name;
    std::string pdf;
    bool incomplete;
  } cases[] = {
      {"forms filling the page 4^3 times", PageFillingFormChain(4), false},
      {"forms filling the page 4^6 times", PageFillingFormChain(7), true},
      {"4^12 forms, beyond the nested runs a page may make", FormChain(), true},
      {"a form that draws itself",
       OnePage("/F1 Do", "<< /XObject << /F1 5 0 R >> >>",
               {{5, FormBody("0 0 10 10 re f /F1 Do /F1 Do")}}),
       false},
  };
  for (const auto& c : cases) {
    std::string error;
    bool incomplete = !c.incomplete;
    LImageBuffer page;
    EXPECT_EQ(RenderOnce(c.pdf, &error, &incomplete, &page), 0) << c.name << ": " << error;
    EXPECT_EQ(incomplete, c.incomplete) << c.name;
    // What was drawn before the bound stays drawn.
    ASSERT_TRUE(page.IsValid()) << c.name;
    EXPECT_LT(page.GetPixels()[page.GetStride() * (page.GetHeight() - 1)], 200) << c.name;
  }
}

// The operators a page runs, each form's counted at every draw, by a count that reads each form
// once: exact for chains of forms, past the limit at once for fan-outs beyond it, and a form
// inside itself is not counted again (it is not drawn again).
TEST(PdfContentHostile, OperatorCountMultipliesFormsAndStopsPastTheLimit) {
  const uint64_t limit = uint64_t{1} << 24;
  const auto count = [&](const std::string& pdf) -> uint64_t {
    LPDFDocument document;
    if (document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr) != 0) return 0;
    LPDFPage page(&document);
    if (page.Load(nullptr, 1) != 0) return 0;
    return page.CountOperators(limit);
  };
  // "/N Do" on the page, four draws a level, two operators at the end ("0 0 1 1 re f").
  EXPECT_EQ(count(FormChain(3)), 1u + 4 + 4 * (4 + 4 * 2));
  EXPECT_EQ(count(FormChain(1)), 1u + 2);
  EXPECT_GT(count(FormChain(14)), limit);  // 4^13 draws
  EXPECT_EQ(count(OnePage("/F1 Do", "<< /XObject << /F1 5 0 R >> >>",
                          {{5, FormBody("0 0 10 10 re f /F1 Do /F1 Do")}})),
            1u + 4);
  // Brackets belong to operands.
  EXPECT_EQ(count(OnePage("BT [(a) 10 (b)] TJ << /MCID 0 >> BDC EMC ET", "<< >>")), 5u);
}

TEST(PdfContentHostile, RecursiveFormsPatternsAndHugeImagesEndCleanly) {
  const struct {
    const char* name;
    std::string pdf;
    int result;
  } cases[] = {
      {"a form that draws itself",
       OnePage("/F1 Do", "<< /XObject << /F1 5 0 R >> >>",
               {{5, FormBody("0 0 10 10 re f /F1 Do /F1 Do")}}), 0},
      {"two forms that draw each other four times",
       OnePage("/A Do", "<< /XObject << /A 5 0 R /B 6 0 R >> >>",
               {{5, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /B 6 0 R >> >> /Length 19 >>\nstream\n/B Do /B Do /B Do /B Do\nendstream"},
                {6, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /A 5 0 R >> >> /Length 19 >>\nstream\n/A Do /A Do /A Do /A Do\nendstream"}}), 0},
      {"a pattern whose cell fills with itself",
       OnePage("/Pattern cs /P1 scn 0 0 100 100 re f", "<< /Pattern << /P1 5 0 R >> >>",
               {{5, "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                    "/Resources << /Pattern << /P1 5 0 R >> >> /Length 34 >>\nstream\n/Pattern cs /P1 scn 0 0 10 10 re f\nendstream"}}), 0},
      {"a pattern with a step of 1e-30",
       OnePage("/Pattern cs /P1 scn 0 0 100 100 re f", "<< /Pattern << /P1 5 0 R >> >>",
               {{5, "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1e30 10] /XStep 1e-30 /YStep 1e30 "
                    "/Resources << >> /Length 13 >>\nstream\n0 0 5 5 re f\nendstream"}}), 0},
      // Refused (too many pixels): left out, the page still ends well.
      {"an image of 100000 x 100000 pixels",
       OnePage("q 100 0 0 100 0 0 cm /I Do Q", "<< /XObject << /I 5 0 R >> >>",
               {{5, "<< /Type /XObject /Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8 "
                    "/ColorSpace /DeviceGray /Length 4 >>\nstream\nabcd\nendstream"}}), 0},
      {"a chain of forms that multiplies", FormChain(), 0},
      {"a singular matrix and huge coordinates",
       OnePage("0 0 0 0 5 5 cm 0 0 10 10 re f Q 1e38 1e38 m -1e38 1 l 5 -1e38 l f 0 0 m 1e300 1e300 l S",
               "<< >>"), 0},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(RenderOnce(c.pdf, &error), c.result) << c.name << ": " << error;
    qvtest::SaveFuzzSeed("pdf_content", std::string(c.name).substr(0, 16), c.pdf);
  }
}

// Products of the matrices that place every glyph take only the six PDF entries; they must give
// what the full row-by-column product of the 4 x 4 matrices gives, bit for bit.
TEST(PdfContentMatrices, ProductIsTheFullProductToTheBit) {
  const double cases[][6] = {{1, 0, 0, 1, 0, 0},        {2.08333, 0, 0, -2.08333, 0, 2291.67},
                             {8, 0, 0, 8, 35, 550},     {0.7, 0.7, 0.7, -0.7, 0, 792},
                             {-0.001, 3e-9, 1e6, -0.0, 1e-300, -5}, {0, -1, 1, 0, 612, 0},
                             {1.0 / 3, 0.1, -0.2, 7.0 / 9, -0.125, 1e15}};
  for (const auto& first : cases)
    for (const auto& second : cases) {
      const LPDFMatrix a(first), b(second);
      double full[16];
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
          double sum = 0;
          for (int k = 0; k < 4; ++k) sum += a.m[row * 4 + k] * b.m[k * 4 + col];
          full[row * 4 + col] = sum;
        }
      const LPDFMatrix product = a.Then(b);
      EXPECT_EQ(memcmp(product.m, full, sizeof full), 0) << first[0] << " " << second[0];
    }
}

TEST(PdfContentPages, BoxesRotationAndPageMatrix) {
  LPDFPageBoxes boxes;
  int w = 0, h = 0;
  ASSERT_TRUE(boxes.GetPixelSize(144, 144, &w, &h));
  EXPECT_EQ(w, 1224);
  EXPECT_EQ(h, 1584);
  const struct {
    int rotation;
    double x, y;  // where the crop box's lower left corner (10, 20) lands
  } cases[] = {{0, 0, 80}, {90, 0, 0}, {180, 100, 0}, {270, 80, 100}, {450, 0, 0}, {-90, 80, 100}};
  for (const auto& c : cases) {
    double x = 10, y = 20, width = 100, height = 80, m[6];
    ComputePageMatrix(c.rotation, true, &x, &y, &width, &height, 1, 1, m);
    const double px = 10 * m[0] + 20 * m[2] + m[4], py = 10 * m[1] + 20 * m[3] + m[5];
    EXPECT_NEAR(px, c.x, 1e-9) << c.rotation;
    EXPECT_NEAR(py, c.y, 1e-9) << c.rotation;
  }
}

TEST(PdfContentPages, ContentArraysInheritedResourcesAndJoinedStreams) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /F 7 0 R >> >> /Rotate 45 >>");
  // The first stream ends in "cm" operands' operator, the second starts with "/F": one buffer.
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 9 0 R 5 0 R 6 0 R] >>");
  b.Stream(4, "", "q 1 0 0 1 0 0");
  b.Stream(5, "", "cm");
  b.Stream(6, "", "/F Do Q");
  b.Object(7, FormBody("0 0 m 1 1 l S"));
  b.ClassicXref("/Root 1 0 R");
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, b.Bytes().data(), b.Bytes().size(), 0, nullptr), 0);
  LPDFPage page(&document);
  ASSERT_EQ(page.Load(nullptr, 1), 0);
  EXPECT_EQ(page.GetContentStreamCount(), 3u);
  EXPECT_EQ(page.GetBoxes().GetRotation(), 0);
  RecordingDevice device;
  EXPECT_EQ(page.Interpret(nullptr, &device), 0);
  EXPECT_EQ(device.log, "clip S(1) unclip Q Q ");
}

}  // namespace
