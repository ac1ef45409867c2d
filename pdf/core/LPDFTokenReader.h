// The one PDF tokenizer and the object parsers on top of it. A reader works on bytes it does not
// own (the file mapping or a decoded stream); the bytes must outlive it.
#pragma once

#include <cstdint>

#include "pdf/core/LPDFObject.h"

inline constexpr uint8_t kPDFClassWhite = 1;
inline constexpr uint8_t kPDFClassDelimiter = 2;
extern const uint8_t kPDFCharClass[256];
inline bool IsPDFWhitespace(uint8_t c) { return kPDFCharClass[c] == kPDFClassWhite; }
inline bool IsPDFDelimiter(uint8_t c) { return kPDFCharClass[c] == kPDFClassDelimiter; }

// Arrays and dictionaries nested deeper than this are skipped as a whole and read as null, so
// that hostile nesting never exhausts the stack.
inline constexpr int kPDFMaxNesting = 256;

// One lexed token. Numbers, booleans, names and keywords stay inside the token; the object for
// them is made only when someone asks for it (a dictionary key never needs one). Strings and
// procedures are held as objects.
class LPDFToken {
 public:
  LPDFToken() = default;
  LPDFToken(const LPDFToken&) = delete;
  LPDFToken& operator=(const LPDFToken&) = delete;
  ~LPDFToken() { Reset(); }

  // Borrowed; made on demand for numbers, booleans, null and keywords (null when memory ran out).
  LPDFObject* GetObject();
  // Hands the object over with count 0; the token keeps its type.
  LPDFObject* TakeObject();
  // The text of a keyword token (type 14), else null.
  const char* GetKeywordText() const { return type == kPDFKindKeyword ? text : nullptr; }
  bool GetIntValue(int* out) const {
    if (type != kPDFKindInteger) return false;
    *out = intValue;
    return true;
  }
  bool IsKeyword(const char* keyword) const;
  bool IsKeywordPrefix(const char* prefix) const;
  void Reset();
  void MoveFrom(LPDFToken& other);

  int type = 0;
  int64_t start = 0;
  int32_t intValue = 0;  // integers clamped to 32 bits
  int64_t wideValue = 0;  // integers as written (clamped to 64 bits)
  double realValue = 0;
  uint32_t textLength = 0;
  char text[520] = {0};          // keywords (at most 259 bytes) and names (at most 519)
  LPDFObject* object = nullptr;  // count 0 while in the token
};

class LPDFTokenReader {
 public:
  LPDFTokenReader() = default;
  LPDFTokenReader(const uint8_t* bytes, uint64_t count) { InitReader(bytes, count); }
  LPDFTokenReader(const LPDFTokenReader&) = delete;
  LPDFTokenReader& operator=(const LPDFTokenReader&) = delete;

  void InitReader(const uint8_t* bytes, uint64_t count);
  uint64_t Remaining() const { return length - position; }
  bool AtEnd() const { return queueCount == 0 && position >= length; }
  // Drops the look-ahead and continues lexing at offset (clamped to the end).
  void SetPosition(uint64_t offset);
  uint64_t GetPosition() const { return position; }

  // The next token (queued look-ahead first), valid until the next call; null at the end.
  LPDFToken* NextToken();
  LPDFToken* NextTokenWithOffset(int64_t* offset);
  // The token at the peek index (lexed and queued when needed); valid until NextToken is called
  // twice more. Null at the end (the peek index still advances).
  LPDFToken* PeekToken();
  // Starts the next group of peeks at the head of the queue again.
  void ResetPeek() { peekIndex = 0; }
  // Lexes one token into out; false at the end of input or for no token.
  bool LexToken(LPDFToken& out);

  const uint8_t* base = nullptr;
  uint64_t length = 0;
  uint64_t position = 0;
  int64_t lastStart = 0;
  int depth = 0;

 private:
  static constexpr int kQueueSize = 4;
  LPDFToken queue[kQueueSize];
  int queueHead = 0;
  int queueCount = 0;
  int peekIndex = 0;
  LPDFToken current;

  bool LexLiteralString(LPDFToken& out);
  bool LexHexString(LPDFToken& out);
  void LexName(LPDFToken& out);
  bool LexProcedure(LPDFToken& out);
};

// Parsers. Objects come back with count 0; the file is stored in every container and reference.
LPDFArray* ParseArray(LPDFTokenReader& reader, LPDFFile* file, bool openConsumed);
LPDFDictionary* ParseDictionaryBody(LPDFTokenReader& reader, LPDFFile* file);
// Fills dict from "<<" ... ">>"; true when the text began with "<<".
bool ParseDictionary(LPDFDictionary& dict, const uint8_t* text, uint64_t length);
LPDFObject* ParsePDFObject(const uint8_t* text, uint64_t length, bool hasHeader, LPDFFile* file);
// The reader stands just after "ID"; the dictionary's reference passes to the result.
LPDFStream* ReadInlineImageData(LPDFTokenReader& reader, LPDFFile* file, LPDFDictionary* dict,
                                uint64_t expectedLength);
// Length of the "n g obj" header (minus 1, so a delimiter ending "obj" stays in the body); 0 when
// there is none.
uint64_t ScanObjectHeader(const uint8_t* text, uint64_t length, int* number, int* generation);
bool ParseReferenceText(const uint8_t* text, uint64_t length, int* number, int* generation);
