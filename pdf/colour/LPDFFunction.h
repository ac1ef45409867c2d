// PDF functions: sampled (type 0), exponential (2), stitching (3) and PostScript calculator (4)
// functions mapping m inputs to n outputs. Tint transforms of Separation and DeviceN spaces,
// Separation image tables and shading colours evaluate them.
//
// A function is built completely by LPDFFunction::Create and only read afterwards, so one
// function may be evaluated from several threads at once. An invalid function (malformed
// entries), and a stitching function asked outside its domain, leave the caller's outputs
// unchanged.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

class LPDFObject;
class LPDFDictionary;

class LPDFFunction {
 public:
  static constexpr int kMaxInputs = 32;
  static constexpr int kMaxOutputs = 32;

  virtual ~LPDFFunction() = default;
  LPDFFunction(const LPDFFunction&) = delete;
  LPDFFunction& operator=(const LPDFFunction&) = delete;

  // A new function (owned by the caller) from a function dictionary or stream, or a reference
  // to one; null for anything else (a name such as /Identity included) and for an unknown type.
  // A function whose entries are malformed is still returned, invalid.
  static LPDFFunction* Create(LPDFObject* object);

  // Reads GetInputCount inputs and writes GetOutputCount outputs; nothing when invalid.
  virtual void Evaluate(const double* inputs, double* outputs) const = 0;

  bool IsValid() const { return valid != 0; }
  int GetType() const { return type; }
  int GetInputCount() const { return m; }
  int GetOutputCount() const { return n; }
  // False outside 0..m-1.
  bool GetDomain(int input, double* min, double* max) const;

 protected:
  LPDFFunction() = default;
  // FunctionType, Domain and Range; sets the valid flag.
  void ReadCommon(LPDFDictionary* dict);
  double ClipToDomain(int input, double x) const;

  uint8_t valid = 0;
  int32_t type = -1;
  int32_t m = 0;
  int32_t n = 0;
  uint8_t hasRange = 0;
  double domain[2 * kMaxInputs] = {};
  double range[2 * kMaxOutputs] = {};
};

class LPDFSampledFunction final : public LPDFFunction {
 public:
  // Samples beyond this count make the function invalid: the table is decoded at creation.
  static constexpr uint64_t kMaxSamples = uint64_t{1} << 22;

  LPDFSampledFunction() = default;
  ~LPDFSampledFunction() override;
  void Read(LPDFDictionary* dict);
  // The samples from the stream's decoded bytes (the function must be valid).
  void DecodeSamples(const uint8_t* data, uint64_t length);
  void Evaluate(const double* inputs, double* outputs) const override;

  int GetSizeCount() const { return m; }
  int64_t GetSize(int index) const { return index >= 0 && index < m ? size[index] : 0; }
  uint64_t GetSampleCount() const { return sampleCount; }

 private:
  int64_t size[kMaxInputs] = {};
  int32_t bitsPerSample = 0;
  bool hasEncode = false;
  bool hasDecode = false;
  double encode[2 * kMaxInputs] = {};
  double decode[2 * kMaxOutputs] = {};
  double* samples = nullptr;
  uint64_t sampleCount = 0;
};

class LPDFExponentialFunction final : public LPDFFunction {
 public:
  void Read(LPDFDictionary* dict);
  void Evaluate(const double* inputs, double* outputs) const override;

  double GetN() const { return exponent; }

 private:
  double c0[kMaxOutputs] = {};
  double c1[kMaxOutputs] = {};
  double exponent = 0;
};

class LPDFStitchingFunction final : public LPDFFunction {
 public:
  ~LPDFStitchingFunction() override;
  void Read(LPDFDictionary* dict, int depth);
  void Evaluate(const double* inputs, double* outputs) const override;

  int GetFunctionCount() const { return count; }
  // Borrowed; null for an entry that could not be created.
  const LPDFFunction* GetFunction(int index) const {
    return index >= 0 && index < count ? functions[index] : nullptr;
  }
  int GetBoundsCount() const { return boundsCount; }
  double GetBound(int index) const {
    return index >= 0 && index < boundsCount ? bounds[index] : 0;
  }

 private:
  LPDFFunction** functions = nullptr;
  int32_t count = 0;
  double* bounds = nullptr;
  int32_t boundsCount = 0;
  double* encode = nullptr;
  int32_t encodeCount = 0;
};

struct LPDFCalculatorProgram;

class LPDFPostScriptFunction final : public LPDFFunction {
 public:
  ~LPDFPostScriptFunction() override;
  // The common entries and the program text; the program is compiled once here.
  void Read(LPDFDictionary* dict, const uint8_t* text, uint64_t length);
  void Evaluate(const double* inputs, double* outputs) const override;

 private:
  LStringLongTemplate<char> program;
  LPDFCalculatorProgram* compiled = nullptr;
};

// The calculator itself, on values rather than PDF objects: a program is compiled once into a
// list of steps and run on a stack of at most 128 entries. RunCalculatorText compiles and runs
// in one go (tests and fuzzing); the function above keeps its compiled program.
struct LPDFCalculatorValue {
  enum : uint8_t { kInteger = 0, kReal = 1, kBoolean = 2, kProcedure = 3 };
  uint8_t kind = kReal;
  int32_t integer = 0;  // integers, booleans (0/1) and procedure indices
  double real = 0;
};

struct LPDFCalculatorStack {
  static constexpr int kCapacity = 128;
  bool Push(const LPDFCalculatorValue& value) {
    if (depth >= kCapacity) return false;
    slots[depth++] = value;
    return true;
  }
  bool PushReal(double value) {
    LPDFCalculatorValue v;
    v.kind = LPDFCalculatorValue::kReal;
    v.real = value;
    return Push(v);
  }
  LPDFCalculatorValue slots[kCapacity];
  int depth = 0;
  // Steps one evaluation may still run: "if" and "ifelse" may run a procedure that was copied
  // many times, and nested copies multiply, so a short program could otherwise run for ages.
  int64_t stepsLeft = 1 << 18;
};

// Compiles program text (the function's whole stream: usually one brace group). Null when the
// text cannot be compiled (a name, string or null token, an unknown operator, nesting beyond
// 64 levels, memory refused).
LPDFCalculatorProgram* CompileCalculatorProgram(const uint8_t* text, uint64_t length);
void FreeCalculatorProgram(LPDFCalculatorProgram* program);
// Runs a compiled program on the stack; false when an operator failed.
bool RunCalculatorProgram(const LPDFCalculatorProgram* program, LPDFCalculatorStack& stack);
// Both in one: false when the text does not compile or the run fails.
bool RunCalculatorText(LPDFCalculatorStack& stack, const char* text, uint64_t length);
