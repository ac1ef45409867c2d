// PDF functions: validation of the common entries, sampled, exponential and stitching
// evaluation, and the PostScript calculator's operators and limits.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <string>

#include "pdf/colour/LPDFFunction.h"
#include "tests/pdf/PdfObjectFixture.h"

namespace {

using pdftest::ObjectFile;
using namespace std::string_literals;

// These tests build PDF functions from short pieces of PDF text and compare their results with
// hand-worked numbers. An ObjectFile holds the numbered objects, Make turns one into an
// LPDFFunction, and At evaluates it over outputs preset to a marker, so a result left unwritten
// can be told from a real one. Make may return null, and a function it does return may still be
// invalid, so tests check both before evaluating. Calculator programs mostly skip the PDF objects:
// Calc runs the text directly on a stack and prints what is left. Two tests also bound the
// processor time spent on input built to multiply work.
std::unique_ptr<LPDFFunction> Make(ObjectFile& f, const std::string& text) {
  LPDFHolder<LPDFObject> object = f.Hold(text);
  return std::unique_ptr<LPDFFunction>(LPDFFunction::Create(object.Get()));
}

// Processor seconds of this thread: the bounds on hostile input's work hold on a loaded machine,
// where the clock runs on while the thread waits for a core.
double ThisThreadSeconds() {
  timespec t{};
  // This clock counts the calling thread alone, so work handed to another thread would not show in
  // the bounds.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Evaluates at x with outputs preset to -7 (so "unchanged" shows).
double At(const LPDFFunction& fn, double x, int output = 0) {
  // The remaining inputs are zero. Evaluate receives no array lengths, so a function passed here
  // may have at most 32 inputs and 32 outputs.
  double in[32] = {x}, out[32];
  for (double& o : out) o = -7;
  fn.Evaluate(in, out);
  return out[output];
}

// Runs a calculator program; the stack's values as text ("3 1 2"), or "fail".
std::string Calc(const char* program) {
  LPDFCalculatorStack stack;
  if (!RunCalculatorText(stack, program, strlen(program))) return "fail";
  std::string out;
  // Slot 0 is the bottom of the stack, so the last value printed is the top.
  for (int i = 0; i < stack.depth; ++i) {
    const LPDFCalculatorValue& v = stack.slots[i];
    char text[64];
    // The kind is part of the text: an integer 7 prints as "7" and a real as "7.0000r", so a
    // result of the wrong type fails the comparison too.
    if (v.kind == LPDFCalculatorValue::kInteger)
      snprintf(text, sizeof text, "%d", v.integer);
    else if (v.kind == LPDFCalculatorValue::kBoolean)
      snprintf(text, sizeof text, "%s", v.integer ? "true" : "false");
    else if (v.kind == LPDFCalculatorValue::kReal)
      snprintf(text, sizeof text, "%.4fr", v.real);
    else
      snprintf(text, sizeof text, "proc");
    out += (out.empty() ? "" : " ") + std::string(text);
  }
  return out;
}

}  // namespace

TEST(PDFFunctionCreation, ValidityOfCommonEntries) {
  // The s suffix keeps the zero byte, where a plain literal would end. The three bytes hold
  // exactly two 12-bit samples, 0x000 and 0xFFF, so a shortage of data is not what makes this
  // object invalid.
  ObjectFile f({"stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] "
                "/BitsPerSample 12\n\x00\x0F\xFF"s,
                "stream:/FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8\n\x00\xFF"s});
  struct Case {
    const char* text;
    bool created;
    bool valid;
  } cases[] = {
      {"<< /FunctionType 2 /C0 [0] /C1 [1] /N 1 >>", true, false},  // no Domain
      {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", true, true},     // no Range needed
      {"<< /FunctionType 2 /Domain [1 0] /N 1 >>", true, false},    // min > max
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>", true, false},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>", true, false},  // no N
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", true,
       false},  // a dictionary has no samples
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", true, true},
      {"<< /FunctionType 5 /Domain [0 1] >>", false, false},
      {"/Identity", false, false},
      {"1 0 R", true, false},  // BitsPerSample 12
      {"2 0 R", true, false},  // type 0 without Range
  };
  for (const Case& c : cases) {
    std::unique_ptr<LPDFFunction> fn = Make(f, c.text);
    EXPECT_EQ(fn != nullptr, c.created) << c.text;
    // For the cases where nothing is created, the valid column is not looked at.
    if (fn) {
      EXPECT_EQ(fn->IsValid(), c.valid) << c.text;
    }
  }
}

TEST(PDFFunctionEvaluation, SampledFunctions) {
  // Objects are numbered by their place in this list, from 1. The grid's data contains no zero
  // byte and so needs no s suffix.
  ObjectFile f({
      "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8\n\x00\xFF"s,
      "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 32\n"
      "\x00\x00\x00\x00\xFF\xFF\xFF\xFF"s,
      // 2 x 2 grid, 4-bit samples 0, 15, 15, 0 (first input fastest), Decode to 0..30.
      "stream:/FunctionType 0 /Domain [0 1 0 1] /Range [0 100] /Decode [0 30] /Size [2 2] "
      "/BitsPerSample 4\n\x0F\xF0",
      // Encode reversing the table.
      "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Encode [1 0] /Size [2] "
      "/BitsPerSample 8\n\x00\xFF"s,
  });
  std::unique_ptr<LPDFFunction> one = Make(f, "1 0 R");
  // ASSERT rather than EXPECT, because the lines below dereference the pointer.
  ASSERT_TRUE(one && one->IsValid());
  EXPECT_DOUBLE_EQ(At(*one, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(At(*one, -3), 0);  // clipped to the domain
  EXPECT_DOUBLE_EQ(At(*one, 9), 1);
  // The cast is unchecked; it relies on object 1 being FunctionType 0.
  EXPECT_EQ(static_cast<LPDFSampledFunction*>(one.get())->GetSampleCount(), 2u);

  // The upper sample is 4294967295, too large for a signed 32-bit integer, and it must come out as
  // exactly 1.
  std::unique_ptr<LPDFFunction> wide = Make(f, "2 0 R");
  ASSERT_TRUE(wide && wide->IsValid());
  EXPECT_DOUBLE_EQ(At(*wide, 1), 1);

  std::unique_ptr<LPDFFunction> grid = Make(f, "3 0 R");
  ASSERT_TRUE(grid && grid->IsValid());
  // At sets only the first input, so the two-input grid is evaluated directly. The centre averages
  // the four corners: (0 + 15 + 15 + 0) / 4 = 7.5, and Decode makes that 7.5 / 15 * 30 = 15.
  double in[2] = {0.5, 0.5}, out[1] = {0};
  grid->Evaluate(in, out);
  EXPECT_DOUBLE_EQ(out[0], 15);
  // With the first input fastest, (1, 0) is the second sample, 15, which decodes to 30.
  in[0] = 1;
  in[1] = 0;
  grid->Evaluate(in, out);
  EXPECT_DOUBLE_EQ(out[0], 30);

  std::unique_ptr<LPDFFunction> reversed = Make(f, "4 0 R");
  ASSERT_TRUE(reversed && reversed->IsValid());
  // Encode sends 0 to table position 1, the 0xFF sample; 0.75 goes to position 0.25.
  EXPECT_DOUBLE_EQ(At(*reversed, 0), 1);
  EXPECT_DOUBLE_EQ(At(*reversed, 0.75), 0.25);
}

TEST(PDFFunctionEvaluation, ExponentialAndStitching) {
  ObjectFile f;
  std::unique_ptr<LPDFFunction> scaled =
      Make(f, "<< /FunctionType 2 /Domain [0 1] /Range [0 255] /C0 [0] /C1 [255] /N 1 >>");
  ASSERT_TRUE(scaled && scaled->IsValid());
  // Plain interpolation gives 127.5; the expected 0.5 is that value divided by 255, the upper end
  // of Range.
  EXPECT_DOUBLE_EQ(At(*scaled, 0.5), 0.5);

  std::unique_ptr<LPDFFunction> square =
      Make(f, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 2 >>");
  ASSERT_TRUE(square && square->IsValid());
  // Without a Range, the count comes from the two entries in C0 and C1.
  EXPECT_EQ(square->GetOutputCount(), 2);
  // With N 2, x = 0.5 gives a weight of 0.25: 1 + 0.25 * (0 - 1) = 0.75 here, and 0 + 0.25 * (1 -
  // 0) = 0.25 for the other output.
  EXPECT_DOUBLE_EQ(At(*square, 0.5, 0), 0.75);
  EXPECT_DOUBLE_EQ(At(*square, 0.5, 1), 0.25);

  const char* stitch =
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
      "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>] >>";
  std::unique_ptr<LPDFFunction> s = Make(f, stitch);
  ASSERT_TRUE(s && s->IsValid());
  // 0.75 lies halfway through 0.5..1, so Encode passes 0.5 on and the result is 10 + 0.5 * 10 =
  // 15.
  EXPECT_DOUBLE_EQ(At(*s, 0.75), 15);  // the second function at 0.5
  EXPECT_DOUBLE_EQ(At(*s, 0.25), 0.5);
  // The sampled function above clips its input instead.
  EXPECT_DOUBLE_EQ(At(*s, 1.5), -7);  // outside the domain: unchanged

  // Three functions with two bounds and three Encode pairs agree in number, so only the order of
  // the bounds is wrong.
  std::unique_ptr<LPDFFunction> unordered = Make(
      f,
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.6 0.4] /Encode [0 1 0 1 0 1] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 1 >> "
      "<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>");
  ASSERT_TRUE(unordered);
  EXPECT_FALSE(unordered->IsValid());
}

TEST(PDFFunctionHostile, SharedSubFunctionsStayBounded) {
  // Each level lists the next one 64 times through one reference: 64^8 functions if every
  // entry were built.
  std::vector<std::string> objects;
  // Object n refers to object n + 1, so level 8 points at object 9, the plain function added after
  // the loop.
  for (int level = 1; level <= 8; ++level) {
    std::string list;
    for (int i = 0; i < 64; ++i) list += std::to_string(level + 1) + " 0 R ";
    std::string bounds, encode;
    // 64 functions take 63 ascending bounds and 64 Encode pairs, which keeps the entries of each
    // level consistent.
    for (int i = 1; i < 64; ++i) bounds += std::to_string(i / 64.0) + " ";
    for (int i = 0; i < 64; ++i) encode += "0 1 ";
    objects.push_back("<< /FunctionType 3 /Domain [0 1] /Bounds [" + bounds + "] /Encode [" +
                      encode + "] /Functions [" + list + "] >>");
  }
  objects.push_back("<< /FunctionType 2 /Domain [0 1] /N 1 >>");
  ObjectFile f(objects);
  // Started after the fixture is built, so only Make is timed.
  const double start = ThisThreadSeconds();
  std::unique_ptr<LPDFFunction> fn = Make(f, "1 0 R");
  EXPECT_LT(ThisThreadSeconds() - start, 5.0);
  // Only creation is required; whether the function is valid is left open.
  ASSERT_TRUE(fn);
  At(*fn, 0.3);  // evaluates what was built
}

TEST(PDFCalculator, OperatorTable) {
  // Operands are written bottom first. Several rows fix a convention: atan gives degrees from 0 up
  // to 360 (-1 over 0 is 270), halves round upwards (-2.5 to -2, 2.5 to 3), a right bitshift keeps
  // the sign (-8 to -4), mod takes the dividend's sign (-7 mod 2 is -1), and integer addition
  // wraps past 2147483647.
  struct Case {
    const char* program;
    const char* result;
  } cases[] = {
      {"{ 2 3 add }", "5"},
      {"{ 1.5 2 mul }", "3.0000r"},
      {"{ 0 }", "0"},
      {"{ 0 0 atan }", "fail"},
      {"{ 0 -1 atan }", "180.0000r"},
      {"{ -1 0 atan }", "270.0000r"},
      {"{ -4 sqrt }", "fail"},
      {"{ 0 ln }", "fail"},
      {"{ 100 log }", "2.0000r"},
      {"{ 1 2 3 3 1 roll }", "3 1 2"},
      {"{ 1 2 3 3 -1 roll }", "2 3 1"},
      {"{ 1 2 3 2 copy }", "1 2 3 2 3"},
      {"{ 1 2 3 0 index }", "1 2 3 3"},
      {"{ 1 2 3 2 index }", "1 2 3 1"},
      {"{ 1 2 3 3 index }", "fail"},
      {"{ 1 2 0 copy }", "fail"},
      {"{ -2.5 round }", "-2.0000r"},
      {"{ 2.5 round }", "3.0000r"},
      {"{ -2.7 truncate }", "-2.0000r"},
      {"{ 7 cvr }", "7.0000r"},
      {"{ 7.9 cvi }", "7"},
      {"{ -7.5 abs }", "7.5000r"},
      {"{ -7 abs }", "7"},
      {"{ 2 -0.5 exp }", "0.7071r"},
      {"{ -8 0.5 exp }", "fail"},
      {"{ -2 3 exp }", "-8.0000r"},
      {"{ 1 2 lt { 10 } { 20 } ifelse }", "10"},
      {"{ 1 2 gt { 10 } { 20 } ifelse }", "20"},
      {"{ true { 4 } if 5 }", "4 5"},
      {"{ 1 { 4 } if }", "fail"},
      {"{ 5 1 bitshift }", "10"},
      {"{ -8 -1 bitshift }", "-4"},
      {"{ 7 2 idiv -7 2 mod }", "3 -1"},
      {"{ 1 0 idiv }", "fail"},
      {"{ 12 10 and 12 10 or 12 10 xor }", "8 14 6"},
      {"{ true false and true not }", "false false"},
      {"{ 1 1.0 eq 1 2 ne }", "true true"},
      {"{ 90 sin 180 cos }", "1.0000r -1.0000r"},
      {"{ 1.2 ceiling 1.8 floor 3 floor }", "2.0000r 1.0000r 3"},
      {"{ 6 4 div 6 4 sub }", "1.5000r 2"},
      {"{ 1 2 exch pop dup }", "2 2"},
      {"{ pop }", "fail"},
      {"{ 1 /name }", "fail"},
      {"{ 1 (text) }", "fail"},
      {"{ 1 frobnicate }", "fail"},
      {"{ false { frobnicate } if 3 }", "3"},  // a bad operator never reached
      {"{ 2147483647 1 add }", "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(Calc(c.program), c.result) << c.program;
}

TEST(PDFCalculator, StackLimits) {
  std::string literals = "{";
  for (int i = 0; i < 129; ++i) literals += " 1";
  literals += " }";
  LPDFCalculatorStack stack;
  // A literal too many is dropped without failing the program.
  EXPECT_TRUE(RunCalculatorText(stack, literals.c_str(), literals.size()));
  EXPECT_EQ(stack.depth, 128);  // the 129th literal was dropped

  // Cutting the last character removes the closing brace so that dup can be added inside. On the
  // full stack dup fails, where a literal is merely dropped.
  std::string full = literals.substr(0, literals.size() - 1) + " dup }";
  LPDFCalculatorStack again;
  EXPECT_FALSE(RunCalculatorText(again, full.c_str(), full.size()));

  // Procedures copied and run again at every nesting level would double the work each time.
  std::string nested = "{ 1 }";
  // Each pass adds a fixed 34 characters, so the text stays under 2 KB at 40 levels.
  for (int i = 0; i < 40; ++i) nested = "{ " + nested + " dup true exch if true exch if }";
  // exch puts the Boolean beneath the procedure, the order that if takes.
  nested = "{ " + nested + " true exch if }";
  LPDFCalculatorStack bomb;
  const double start = ThisThreadSeconds();
  // The result is ignored, since the test limits only the time.
  RunCalculatorText(bomb, nested.c_str(), nested.size());
  EXPECT_LT(ThisThreadSeconds() - start, 2.0);
}

TEST(PDFCalculator, FunctionOutputs) {
  ObjectFile f({
      "stream:/FunctionType 4 /Domain [0 1] /Range [0 1 0 1]\n{ dup 0.5 mul }",
      "stream:/FunctionType 4 /Domain [0 1] /Range [0 1 0 1]\n{ pop 0.5 }",
  });
  std::unique_ptr<LPDFFunction> two = Make(f, "1 0 R");
  ASSERT_TRUE(two && two->IsValid());
  // The program leaves 0.8 and 0.4, and the outputs are filled from the bottom of the stack up.
  EXPECT_DOUBLE_EQ(At(*two, 0.8, 0), 0.8);
  EXPECT_DOUBLE_EQ(At(*two, 0.8, 1), 0.4);
  std::unique_ptr<LPDFFunction> few = Make(f, "2 0 R");
  // The function counts as valid although its program yields too few values; the shortage shows
  // only on evaluation.
  ASSERT_TRUE(few && few->IsValid());
  EXPECT_DOUBLE_EQ(At(*few, 0.8, 0), -7);  // one value for two outputs: unchanged
}
