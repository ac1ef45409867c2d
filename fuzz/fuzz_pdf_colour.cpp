// Colour spaces, functions, calculator programs and shadings from memory. The first byte picks
// what the rest is read as; objects are parsed from the text after it, inside a file made of the
// whole input, so that references resolve to objects found in it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/colour/LPDFFunction.h"
#include "pdf/colour/LPDFShading.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"

namespace {

void ExerciseSpace(LPDFColorSpace& space) {
  LPDFColor colour;
  LRGBColor out;
  // The values -5 and 300 lie outside 0 to 255, so the conversion also meets components below and
  // above the byte range. Every component gets the same value in a round.
  for (int v : {0, 1, 128, 255, -5, 300}) {
    for (int16_t& c : colour.components) c = static_cast<int16_t>(v);
    space.GetRGB(out, colour);
  }
  double lows[LPDFColor::kMaxComponents], widths[LPDFColor::kMaxComponents];
  space.GetDefaultDecode(lows, widths, 255);
  const int n = space.GetComponentCount();
  // The component count comes from the parsed input. It must fit before ConvertLevels runs,
  // because levels holds four pixels of at most kMaxComponents bytes and rgb four pixels of three.
  if (n >= 1 && n <= LPDFColor::kMaxComponents) {
    uint8_t levels[4 * LPDFColor::kMaxComponents], rgb[12];
    for (size_t i = 0; i < sizeof levels; ++i) levels[i] = static_cast<uint8_t>(i * 37);
    space.ConvertLevels(levels, 4, rgb);
  }
}

void ExerciseFunction(const LPDFFunction& fn) {
  double in[LPDFFunction::kMaxInputs], out[LPDFFunction::kMaxOutputs];
  for (double x : {-1.0, 0.0, 0.3, 0.5, 1.0, 2.0}) {
    // Every slot is filled up to kMaxInputs, so a function reads set values whatever number of
    // inputs it declares; -1 and 2 try points outside 0 to 1.
    for (double& i : in) i = x;
    fn.Evaluate(in, out);
  }
}

void ExerciseShading(const LPDFShading& shading) {
  LRGBColor out;
  shading.GetColorAt(0.5, out);
  shading.GetColorAtPoint(0.5, 0.5, out);
  double t;
  shading.GetParameterAt(1, 1, &t);
  LVector<LPDFShadingTriangle> triangles;
  shading.GetTriangles(triangles, 2);
  LImageBuffer image;
  if (image.Create(16, 16, 0)) {
    const double toDevice[6] = {1, 0, 0, 1, 0, 0};
    shading.Rasterize(image, toDevice, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  LPDFFile file;
  if (!file.OpenMemory(data, size)) return 0;
  LDefaultProgressHandler progress;
  // The result is ignored on purpose: the text is still parsed as an object when the input has no
  // usable cross-reference data, and only references depend on it.
  file.ReadCrossReference(&progress);
  const uint8_t* text = file.GetData() + 1;
  const uint64_t length = size - 1;
  // The selector byte stays part of the file. An input starting with "%PDF" has 37 there, and 37 %
  // 4 is 1, so it is read as a function.
  switch (data[0] % 4) {
    case 0: {
      LPDFHolder<LPDFObject> object(ParsePDFObject(text, length, false, &file));
      LPDFHolder<LPDFColorSpace> space(LPDFColorSpace::Create(object.Get()));
      if (space) ExerciseSpace(*space.Get());
      break;
    }
    case 1: {
      LPDFHolder<LPDFObject> object(ParsePDFObject(text, length, false, &file));
      LPDFFunction* fn = LPDFFunction::Create(object.Get());
      if (fn) ExerciseFunction(*fn);
      delete fn;
      break;
    }
    case 2: {
      LPDFCalculatorStack stack;
      // Two operands are pushed first, so that a program starting with an operator has something
      // to work on.
      stack.PushReal(0.25);
      stack.PushReal(0.75);
      RunCalculatorText(stack, reinterpret_cast<const char*>(text), length);
      break;
    }
    default: {
      LPDFHolder<LPDFObject> object(ParsePDFObject(text, length, false, &file));
      if (!object) break;
      LPDFHolder<LPDFShading> shading(new LPDFShading(object.Get()));
      ExerciseShading(*shading.Get());
      break;
    }
  }
  return 0;
}
