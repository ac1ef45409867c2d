// PostScript calculator functions. The program text is tokenized once into steps: literals,
// operators and procedure bodies (each body a step list of its own, pushed as a value and run by
// "if" and "ifelse"). Evaluation then walks the steps on a stack of plain values; nothing is
// allocated per evaluation.
//
// A body is tokenized when the program is compiled, not when it runs, but a token that cannot run
// (an unknown operator, a name, a string, null) becomes a step that fails only when it is
// reached, so a bad token in a branch never taken does not spoil the function.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/strings/LVector.h"
#include "pdf/colour/LPDFFunction.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/core/LPDFValues.h"

// Of external linkage: the compiled program, a type of the headers, holds the steps.
namespace qv_pdf_calculator {

// kPush and kFail have no spelling in the program text: the first carries a literal or a
// procedure, the second marks a token that cannot run. The others correspond to entries of
// kOperators.
enum Op : uint8_t {
  kPush,
  kFail,
  kAbs,
  kAdd,
  kAtan,
  kCeiling,
  kCos,
  kCvi,
  kCvr,
  kDiv,
  kExp,
  kFloor,
  kIdiv,
  kLn,
  kLog,
  kMod,
  kMul,
  kNeg,
  kRound,
  kSin,
  kSqrt,
  kSub,
  kTruncate,
  kAnd,
  kBitshift,
  kEq,
  kGe,
  kGt,
  kLe,
  kLt,
  kNe,
  kNot,
  kOr,
  kXor,
  kIf,
  kIfElse,
  kCopy,
  kDup,
  kExch,
  kIndex,
  kPop,
  kRoll,
};

struct OperatorName {
  const char* name;
  Op op;
};

// Searched from the start with an exact, case-sensitive comparison, at compile time only. There
// are no entries for true and false, because the reader delivers them as boolean tokens.
constexpr OperatorName kOperators[] = {
    {"abs", kAbs},       {"add", kAdd},           {"atan", kAtan},         {"ceiling", kCeiling},
    {"cos", kCos},       {"cvi", kCvi},           {"cvr", kCvr},           {"div", kDiv},
    {"exp", kExp},       {"floor", kFloor},       {"idiv", kIdiv},         {"ln", kLn},
    {"log", kLog},       {"mod", kMod},           {"mul", kMul},           {"neg", kNeg},
    {"round", kRound},   {"sin", kSin},           {"sqrt", kSqrt},         {"sub", kSub},
    {"truncate", kTruncate}, {"and", kAnd},       {"bitshift", kBitshift}, {"eq", kEq},
    {"ge", kGe},         {"gt", kGt},             {"le", kLe},             {"lt", kLt},
    {"ne", kNe},         {"not", kNot},           {"or", kOr},             {"xor", kXor},
    {"if", kIf},         {"ifelse", kIfElse},     {"copy", kCopy},         {"dup", kDup},
    {"exch", kExch},     {"index", kIndex},       {"pop", kPop},           {"roll", kRoll},
};

// Limits the recursion both when nested braces are compiled and when "if" and "ifelse" run bodies
// inside bodies.
constexpr int kMaxNesting = 64;
// Steps of one program in all; a function's program is a few dozen.
constexpr uint64_t kMaxSteps = 1 << 20;

// The value matters only for kPush. For a procedure it holds the index of the body, not the body
// itself.
struct Step {
  Op op = kPush;
  LPDFCalculatorValue value;
};

using Value = LPDFCalculatorValue;

}  // namespace qv_pdf_calculator

namespace {
using namespace qv_pdf_calculator;
}  // namespace

// Owns its bodies. They are held by pointer, so a body stays where it is when the outer list grows
// during compilation.
struct LPDFCalculatorProgram {
  // Body 0 is the program itself; procedure values index the others.
  LVector<LVector<Step>*> bodies;
  // Counted over all bodies together, so splitting a program into many procedures does not get
  // round kMaxSteps.
  uint64_t steps = 0;
  ~LPDFCalculatorProgram() {
    for (LVector<Step>* body : bodies) delete body;
  }
};

namespace {

// False, for too many steps or a failed allocation, makes the whole compilation fail.
bool AddStep(LPDFCalculatorProgram& program, LVector<Step>& body, const Step& step) {
  if (++program.steps > kMaxSteps) return false;
  return body.Add(step);
}

// Declared ahead because CompileBody and CompileInto call each other for nested braces.
bool CompileInto(LPDFCalculatorProgram& program, int bodyIndex, const uint8_t* text,
                 uint64_t length, int depth);

// A procedure token's text compiled into a new body; its index in *index.
bool CompileBody(LPDFCalculatorProgram& program, const LPDFString* text, int depth, int* index) {
  // The body joins the program before it is filled. From then on the program's destructor frees
  // it, so only a failed Add deletes it here, and a failure further down needs no clean-up.
  auto* body = new (std::nothrow) LVector<Step>;
  if (!body || !program.bodies.Add(body)) {
    delete body;
    return false;
  }
  *index = static_cast<int>(program.bodies.size - 1);
  // The index was fixed before the contents are compiled, so procedures nested in this one get
  // higher indices.
  return CompileInto(program, *index, text->GetData(), text->GetLength(), depth + 1);
}

bool CompileInto(LPDFCalculatorProgram& program, int bodyIndex, const uint8_t* text,
                 uint64_t length, int depth) {
  if (depth > kMaxNesting) return false;
  // An empty text is a valid body without steps; running it succeeds and leaves the stack
  // unchanged.
  if (!text || length == 0) return true;
  LPDFTokenReader reader(text, length);
  for (LPDFToken* token = reader.NextToken(); token; token = reader.NextToken()) {
    Step step;
    switch (token->type) {
      case kPDFKindInteger:
        step.value.kind = Value::kInteger;
        step.value.integer = token->intValue;
        break;
      case kPDFKindReal:
        step.value.kind = Value::kReal;
        step.value.real = token->realValue;
        break;
      case kPDFKindBoolean:
        step.value.kind = Value::kBoolean;
        step.value.integer = token->intValue ? 1 : 0;
        break;
      case kPDFKindProcedure: {
        // The token is reused by the look-ahead below: the body is taken out of it first.
        LPDFHolder<LPDFString> body(static_cast<LPDFString*>(token->TakeObject()));
        if (!body) return false;
        // The last brace group of a text runs in place: this is how the program's own outer
        // braces are entered.
        reader.ResetPeek();
        // For "{ 2 mul }" nothing follows the closing brace, so "2 mul" is compiled straight into
        // body 0. Pushed as a procedure instead, it would never run, since no operator follows to
        // call it. The holder keeps the text alive until the nested call returns.
        if (!reader.PeekToken())
          return CompileInto(program, bodyIndex, body->GetData(), body->GetLength(), depth + 1);
        int index = 0;
        if (!CompileBody(program, body.Get(), depth, &index)) return false;
        step.value.kind = Value::kProcedure;
        step.value.integer = index;
        break;
      }
      case kPDFKindKeyword: {
        const char* word = token->GetKeywordText();
        // Stray closing brackets are skipped without leaving a step.
        if (word && (strcmp(word, ")") == 0 || strcmp(word, "}") == 0)) continue;
        // Stays in place when the search below finds no name, so an unknown word fails at run time
        // and not here.
        step.op = kFail;
        for (const OperatorName& o : kOperators) {
          if (word && strcmp(word, o.name) == 0) {
            step.op = o.op;
            break;
          }
        }
        break;
      }
      default:
        step.op = kFail;
        break;
    }
    // The body is looked up by index each time, because compiling a nested procedure may have
    // grown the list and moved its storage.
    if (!AddStep(program, *program.bodies.data[bodyIndex], step)) return false;
  }
  return true;
}

bool IsNumber(const Value& v) { return v.kind == Value::kInteger || v.kind == Value::kReal; }
// Meant for values that passed IsNumber. A 32-bit integer converts to double without loss.
double AsReal(const Value& v) { return v.kind == Value::kInteger ? v.integer : v.real; }

Value MakeInteger(int32_t i) {
  Value v;
  v.kind = Value::kInteger;
  v.integer = i;
  return v;
}
Value MakeReal(double r) {
  Value v;
  v.kind = Value::kReal;
  v.real = r;
  return v;
}
Value MakeBoolean(bool b) {
  Value v;
  v.kind = Value::kBoolean;
  v.integer = b ? 1 : 0;
  return v;
}

// Keeps the low 32 bits. Callers compute in 64 bits first, so the sum itself cannot overflow:
// 2147483647 + 1 becomes -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A real as a 32-bit integer, truncated toward zero; values beyond the range stop at its ends.
int32_t TruncateToInt(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Integers and reals compare by value, so 1 equals 1.0. Other mixed kinds are unequal, and
// procedures are equal only when they are the same body.
bool Equal(const Value& a, const Value& b) {
  if (IsNumber(a) && IsNumber(b)) return AsReal(a) == AsReal(b);
  if (a.kind == Value::kBoolean && b.kind == Value::kBoolean) return a.integer == b.integer;
  return a.kind == Value::kProcedure && b.kind == Value::kProcedure && a.integer == b.integer;
}

// Declared ahead because "if" and "ifelse" in Execute call Run, which calls Execute for its steps.
bool Run(const LPDFCalculatorProgram& program, int bodyIndex, LPDFCalculatorStack& stack,
         int depth);

// Applies one operator to the top of the stack. Kinds and depth are checked before operands are
// removed, and false ends the whole evaluation. Since d refers to the stack's own depth, changing
// it pops or pushes directly.
bool Execute(const LPDFCalculatorProgram& program, Op op, LPDFCalculatorStack& st, int depth) {
  Value* s = st.slots;
  int& d = st.depth;
  switch (op) {
    case kAbs:
    case kNeg:
    case kCvi:
    case kCvr:
    case kCeiling:
    case kFloor:
    case kRound:
    case kTruncate:
    case kSqrt:
    case kSin:
    case kCos:
    case kLn:
    case kLog: {
      // These operators replace the top value in place, so the depth stays the same and no room is
      // needed. Ceiling, floor, round and truncate leave integers as integers.
      if (d < 1 || !IsNumber(s[d - 1])) return false;
      Value& x = s[d - 1];
      const bool integer = x.kind == Value::kInteger;
      const double r = AsReal(x);
      switch (op) {
        case kAbs:
          x = integer ? MakeInteger(x.integer <= 0 ? Wrap(-int64_t{x.integer}) : x.integer)
                      : MakeReal(std::fabs(r));
          break;
        case kNeg:
          x = integer ? MakeInteger(Wrap(-int64_t{x.integer})) : MakeReal(-r);
          break;
        case kCvi:
          if (!integer) x = MakeInteger(TruncateToInt(r));
          break;
        case kCvr:
          x = MakeReal(r);
          break;
        case kCeiling:
          if (!integer) x = MakeReal(std::ceil(r));
          break;
        case kFloor:
          if (!integer) x = MakeReal(std::floor(r));
          break;
        case kRound:
          // Halves go up: 2.5 gives 3 and -2.5 gives -2.
          if (!integer) x = MakeReal(std::floor(r + 0.5));
          break;
        case kTruncate:
          if (!integer) x = MakeReal(std::trunc(r));
          break;
        case kSqrt:
          // Written as a negation so that NaN is refused along with negative values.
          if (!(r >= 0)) return false;
          x = MakeReal(std::sqrt(r));
          break;
        case kSin:
          // Angles are in degrees and the factor is pi / 180: 30 gives 0.5.
          x = MakeReal(std::sin(r * 0.01745329251));
          break;
        case kCos:
          x = MakeReal(std::cos(r * 0.01745329251));
          break;
        case kLn:
          if (!(r > 0)) return false;
          x = MakeReal(std::log(r));
          break;
        default:  // kLog
          if (!(r > 0)) return false;
          x = MakeReal(std::log10(r));
          break;
      }
      return true;
    }
    case kAdd:
    case kSub:
    case kMul:
    case kDiv:
    case kAtan:
    case kExp:
    case kGt:
    case kGe:
    case kLt:
    case kLe: {
      if (d < 2 || !IsNumber(s[d - 2]) || !IsNumber(s[d - 1])) return false;
      // Copies, because the result is pushed into the slot that a occupies.
      const Value a = s[d - 2], b = s[d - 1];
      const bool integers = a.kind == Value::kInteger && b.kind == Value::kInteger;
      const double x = AsReal(a), y = AsReal(b);
      Value r;
      switch (op) {
        case kAdd:
          r = integers ? MakeInteger(Wrap(int64_t{a.integer} + b.integer)) : MakeReal(x + y);
          break;
        case kSub:
          r = integers ? MakeInteger(Wrap(int64_t{a.integer} - b.integer)) : MakeReal(x - y);
          break;
        case kMul:
          r = integers ? MakeInteger(Wrap(int64_t{a.integer} * b.integer)) : MakeReal(x * y);
          break;
        case kDiv:
          // Real even for two integers: 7 2 div gives 3.5, where idiv gives 3.
          r = MakeReal(x / y);
          break;
        case kAtan: {
          if (x == 0 && y == 0) return false;
          // The first operand is the numerator and the second the denominator. The result is moved
          // to 0..360 degrees: 1 0 atan gives 90, and -1 0 atan gives -90 and then 270.
          double angle = std::atan2(x, y) * 57.2957795131;
          if (angle < 0) angle += 360;
          r = MakeReal(angle);
          break;
        }
        case kExp: {
          // An exponent within 2 to the -23rd of a whole number counts as whole, so a negative
          // base still works when the exponent carries a small rounding error: -8 with 3.00000001
          // gives -512. With a truly fractional exponent the base must be above 0.
          const double whole = std::trunc(y);
          if (std::fabs(y - whole) > 1.0 / 8388608.0) {
            if (!(x > 0)) return false;
            r = MakeReal(std::pow(x, y));
          } else {
            r = MakeReal(std::pow(x, whole));
          }
          break;
        }
        case kGt:
          r = MakeBoolean(x > y);
          break;
        case kGe:
          r = MakeBoolean(x >= y);
          break;
        case kLt:
          r = MakeBoolean(x < y);
          break;
        default:  // kLe
          r = MakeBoolean(x <= y);
          break;
      }
      d -= 2;
      return st.Push(r);
    }
    case kIdiv:
    case kMod:
    case kBitshift: {
      // Reals are refused even when their value is whole.
      if (d < 2 || s[d - 2].kind != Value::kInteger || s[d - 1].kind != Value::kInteger)
        return false;
      const int64_t a = s[d - 2].integer, b = s[d - 1].integer;
      int32_t r;
      if (op == kBitshift) {
        // The left shift is done on unsigned bits, which avoids shifting a negative signed number.
        // A negative count shifts right and keeps the sign: -8 -1 bitshift gives -4. The count is
        // taken modulo 32, because shifting a 32-bit value by 32 or more is undefined.
        const auto value = static_cast<uint32_t>(a);
        if (b >= 0)
          r = static_cast<int32_t>(value << (b % 32));
        else
          r = static_cast<int32_t>(a) >> ((-b) % 32);
      } else {
        // A zero divisor has no result: the operator fails.
        if (b == 0) return false;
        // Truncates toward zero, so -7 2 idiv gives -3 and -7 2 mod gives -1. In 64 bits
        // -2147483648 / -1 is representable, and Wrap brings it back to -2147483648.
        r = Wrap(op == kIdiv ? a / b : a % b);
      }
      d -= 2;
      return st.Push(MakeInteger(r));
    }
    case kEq:
    case kNe: {
      if (d < 2) return false;
      // Operands of different kinds do not fail here: eq gives false and ne gives true.
      const bool equal = Equal(s[d - 2], s[d - 1]);
      d -= 2;
      return st.Push(MakeBoolean(op == kEq ? equal : !equal));
    }
    case kAnd:
    case kOr:
    case kXor: {
      if (d < 2) return false;
      const Value a = s[d - 2], b = s[d - 1];
      // Both must be booleans or both integers. One integer operation serves either kind, since
      // booleans are stored as 0 and 1.
      if (a.kind != b.kind || (a.kind != Value::kBoolean && a.kind != Value::kInteger))
        return false;
      int32_t r = op == kAnd ? (a.integer & b.integer)
                  : op == kOr ? (a.integer | b.integer)
                              : (a.integer ^ b.integer);
      d -= 2;
      // Copying an operand carries its kind over to the result.
      Value v = a;
      v.integer = r;
      return st.Push(v);
    }
    case kNot: {
      if (d < 1) return false;
      // A boolean flips between 0 and 1, while an integer has its bits inverted: 5 gives -6.
      Value& a = s[d - 1];
      if (a.kind == Value::kBoolean)
        a.integer = a.integer ? 0 : 1;
      else if (a.kind == Value::kInteger)
        a.integer = ~a.integer;
      else
        return false;
      return true;
    }
    case kPop:
      if (d < 1) return false;
      --d;
      return true;
    case kExch: {
      if (d < 2) return false;
      const Value t = s[d - 1];
      s[d - 1] = s[d - 2];
      s[d - 2] = t;
      return true;
    }
    case kDup:
      if (d < 1) return false;
      return st.Push(s[d - 1]);
    case kCopy: {
      if (d < 1 || s[d - 1].kind != Value::kInteger) return false;
      const int count = s[d - 1].integer;
      // The count itself is on the stack, so only d - 1 values lie below it.
      if (count < 1 || count > d - 1) return false;
      --d;
      if (d + count > LPDFCalculatorStack::kCapacity) return false;
      // With 1 2 and count 2, slots 0 and 1 are copied to slots 2 and 3, giving 1 2 1 2. The room
      // was checked above, since this writes to the slots without Push.
      for (int i = 0; i < count; ++i) s[d + i] = s[d - count + i];
      d += count;
      return true;
    }
    case kIndex: {
      if (d < 1 || s[d - 1].kind != Value::kInteger) return false;
      const int k = s[d - 1].integer;
      if (k < 0 || k + 1 >= d) return false;
      // The index is overwritten by the value found: 10 20 30 1 index has d = 4 and reads slot 1,
      // which holds 20. Index 0 repeats the value just below.
      s[d - 1] = s[d - 2 - k];
      return true;
    }
    case kRoll: {
      if (d < 2 || s[d - 1].kind != Value::kInteger || s[d - 2].kind != Value::kInteger)
        return false;
      const int count = s[d - 2].integer;
      int j = s[d - 1].integer;
      // The count may cover only the values beneath the two operands.
      if (count < 0 || count > d - 2) return false;
      d -= 2;
      // Must come before the remainder below, which would divide by zero.
      if (count == 0) return true;
      // Brings j into 0..count - 1; with count 3, -1 becomes 2, the same rotation the other way
      // round.
      j %= count;
      if (j < 0) j += count;
      if (j == 0) return true;
      Value moved[LPDFCalculatorStack::kCapacity];
      Value* window = s + d - count;
      // Positive j moves values toward the top: 1 2 3 with count 3 and j 1 becomes 3 1 2. The
      // separate array is needed because moving within the window would overwrite values not yet
      // read.
      for (int i = 0; i < count; ++i) moved[(i + j) % count] = window[i];
      for (int i = 0; i < count; ++i) window[i] = moved[i];
      return true;
    }
    case kIf: {
      if (d < 2 || s[d - 1].kind != Value::kProcedure || s[d - 2].kind != Value::kBoolean)
        return false;
      const int body = s[d - 1].integer;
      const bool condition = s[d - 2].integer != 0;
      // The operands go before the body runs, so the body sees the stack as it was beneath them.
      d -= 2;
      return !condition || Run(program, body, st, depth + 1);
    }
    case kIfElse: {
      if (d < 3 || s[d - 1].kind != Value::kProcedure || s[d - 2].kind != Value::kProcedure ||
          s[d - 3].kind != Value::kBoolean)
        return false;
      // The boolean lies lowest, then the body for true, with the body for false on top.
      const int body = s[d - 3].integer ? s[d - 2].integer : s[d - 1].integer;
      d -= 3;
      return Run(program, body, st, depth + 1);
    }
    // Run handles kPush and kFail itself, so they do not normally arrive here.
    default:
      return false;
  }
}

// Runs the steps of one body in order and stops at the first failure, leaving the stack as it
// stands at that point. The index is checked as well as the depth, because it comes from a value
// on the stack.
bool Run(const LPDFCalculatorProgram& program, int bodyIndex, LPDFCalculatorStack& stack,
         int depth) {
  if (depth > kMaxNesting || bodyIndex < 0 ||
      static_cast<uint64_t>(bodyIndex) >= program.bodies.size)
    return false;
  const LVector<Step>& body = *program.bodies.data[bodyIndex];
  for (const Step& step : body) {
    // The budget belongs to the stack, so nested bodies draw on the same one. The size of the
    // program does not limit the work by itself, because dup allows one body to be run repeatedly.
    if (--stack.stepsLeft < 0) return false;
    if (step.op == kPush) {
      // A literal that finds the stack full is dropped; the run goes on.
      stack.Push(step.value);
    } else if (step.op == kFail || !Execute(program, step.op, stack, depth)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns null when memory runs out or a limit is passed; otherwise the caller owns the program
// and releases it with FreeCalculatorProgram.
LPDFCalculatorProgram* CompileCalculatorProgram(const uint8_t* text, uint64_t length) {
  auto* program = new (std::nothrow) LPDFCalculatorProgram;
  auto* top = new (std::nothrow) LVector<Step>;
  // The first body must be in place before compilation, as index 0 is where every run starts. If
  // it was not added, the program does not own it and it is deleted separately.
  if (!program || !top || !program->bodies.Add(top)) {
    delete top;
    delete program;
    return nullptr;
  }
  if (!CompileInto(*program, 0, text, length, 0)) {
    delete program;
    return nullptr;
  }
  return program;
}

void FreeCalculatorProgram(LPDFCalculatorProgram* program) { delete program; }

// Inputs must already be on the stack, and the results are left there. A null program counts as a
// failed run.
bool RunCalculatorProgram(const LPDFCalculatorProgram* program, LPDFCalculatorStack& stack) {
  return program && Run(*program, 0, stack, 0);
}

// Compiles, runs once and frees. A failed compilation needs no branch of its own, since running
// null gives false and deleting null does nothing.
bool RunCalculatorText(LPDFCalculatorStack& stack, const char* text, uint64_t length) {
  LPDFCalculatorProgram* program =
      CompileCalculatorProgram(reinterpret_cast<const uint8_t*>(text), length);
  const bool ok = RunCalculatorProgram(program, stack);
  FreeCalculatorProgram(program);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// The function

LPDFPostScriptFunction::~LPDFPostScriptFunction() { FreeCalculatorProgram(compiled); }

// The text is appended to the function's own string and compiled from there. A program that does
// not compile makes the whole function invalid.
void LPDFPostScriptFunction::Read(LPDFDictionary* dict, const uint8_t* text, uint64_t length) {
  ReadCommon(dict);
  if (text && length) program.AppendChars(reinterpret_cast<const char*>(text), length);
  if (!valid) return;
  compiled = CompileCalculatorProgram(reinterpret_cast<const uint8_t*>(program.CStr()),
                                      program.Length());
  if (!compiled) valid = 0;
}

// On failure, outputs keeps whatever the caller had in it, so a caller that needs a fallback must
// fill it beforehand.
void LPDFPostScriptFunction::Evaluate(const double* inputs, double* outputs) const {
  if (!valid || !compiled) return;
  LPDFCalculatorStack stack;
  // Pushed in order, so the last input is on top when the program starts.
  for (int i = 0; i < m; ++i) stack.PushReal(inputs[i]);
  if (!RunCalculatorProgram(compiled, stack)) return;
  // More values than outputs are accepted: the topmost n are used and those beneath are ignored.
  if (n < 1 || stack.depth < n) return;
  // Outputs are clipped to Range: a transform that overshoots must not hand a colour space
  // levels outside 0..1 (they would wrap in the 8-bit tables further on).
  for (int j = n - 1; j >= 0; --j) {
    // The last output is on top, hence the loop from n - 1 down. With range 0..1 and the stack 0.2
    // 0.5 1.3, output 2 becomes 1, output 1 is 0.5 and output 0 is 0.2. A value that is not a
    // number is still popped, but its output stays untouched.
    const Value& v = stack.slots[--stack.depth];
    if (!IsNumber(v)) continue;
    double y = AsReal(v);
    if (y < range[2 * j]) y = range[2 * j];
    if (y > range[2 * j + 1]) y = range[2 * j + 1];
    outputs[j] = y;
  }
}
