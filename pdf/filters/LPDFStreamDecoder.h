// Stream filters: the decoder interface every filter implements, the per-call registry that maps
// filter names and their abbreviations to decoders, the filter chain that runs a stream's Filter
// array with its DecodeParms, and the encoder interface of the PDF writer.
//
// Decryption happens while a stream's raw bytes are read from the file, before any filter runs.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "codecs/LMemoryOutput.h"

class LPDFDictionary;
class LPDFFile;
class LPDFObject;
class LProgressHandler;

// The most bytes one stream may decode to unless its caller says otherwise. A stream of a few
// kilobytes can inflate to gigabytes (and nested filters multiply that); a limit far above any
// page content, font or sensibly sized image keeps such a stream from taking the machine's memory.
inline constexpr uint64_t kPDFDefaultDecodedStreamLimit = uint64_t{1} << 30;

// How long one stream may take to decode where its decoder runs in a process of its own (a
// library that may loop); a decode still running then is stopped and fails. Milliseconds.
inline constexpr uint32_t kPDFDefaultDecodeTimeLimit = 20000;

// The message of a stream whose Filter names no decoder we have.
inline constexpr const char* kPDFUnsupportedFilterText = "An unsupported filter was used";

class LPDFStreamDecoder {
 public:
  LPDFStreamDecoder() = default;
  LPDFStreamDecoder(const LPDFStreamDecoder&) = delete;
  LPDFStreamDecoder& operator=(const LPDFStreamDecoder&) = delete;
  virtual ~LPDFStreamDecoder() = default;

  // Decodes the input into output; parms is null when the stream has no usable DecodeParms
  // dictionary for this filter. 0 done (consumed set), 1 cancelled, 2 failed (error text set
  // where the filter has one). The base always fails.
  virtual int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
                     LMemoryBlock* output, LPDFDictionary* parms);

  const char* GetErrorText() const { return errorText.CStr(); }
  void SetErrorText(const char* text) {
    if (text) errorText.AssignCString(text);
  }
  void SetDetailText(const char* text) {
    if (text) detailText.AssignCString(text);
  }
  // The message and detail of the last failure go; the next stream starts clean.
  void ResetTexts() {
    errorText.AssignCString("");
    detailText.AssignCString("");
  }

  uint64_t consumed = 0;  // input bytes the last Decode used
  LStringLongTemplate<char> errorText;
  LStringLongTemplate<char> detailText;
  // Output beyond this many bytes fails the decode.
  uint64_t outputLimit = kPDFDefaultDecodedStreamLimit;
  // Set by a decode that failed because its output reached outputLimit (the work of that much
  // output was done, though none of it is handed back).
  bool outputLimitHit = false;
  // The output's likely size, 0 when unknown (see LPDFDecodeRequest).
  uint64_t expectedLength = 0;
  // Bounds a decoder that runs in a process of its own; the others need none.
  uint32_t timeLimit = kPDFDefaultDecodeTimeLimit;
};

// Name to decoder, for one decompression. Names compare case-sensitively.
class LPDFFilterRegistry {
 public:
  LPDFFilterRegistry() = default;
  LPDFFilterRegistry(const LPDFFilterRegistry&) = delete;
  LPDFFilterRegistry& operator=(const LPDFFilterRegistry&) = delete;
  ~LPDFFilterRegistry();

  // Registers every decoder this program has (the crypt filter on the file) and the
  // abbreviations of their names.
  void Build(LPDFFile* file);
  // Takes ownership of the decoder; a name registered already gets the new decoder.
  void Register(const char* name, LPDFStreamDecoder* decoder);
  void AddAlias(const char* abbreviation, const char* fullName);
  bool IsSupported(const char* name) const;
  // The decoder of the name (an abbreviation is expanded), else the "Default" decoder, which
  // always fails; null only before Build. The registry keeps ownership.
  LPDFStreamDecoder* GetDecoder(const char* name) const;

 private:
  struct DecoderNode {
    DecoderNode* next;
    char name[260];
    LPDFStreamDecoder* decoder;
  };
  struct AliasNode {
    AliasNode* next;
    char name[260];
    LStringLongTemplate<char> fullName;
  };
  const char* Expand(const char* name) const;
  LPDFStreamDecoder* Find(const char* name) const;

  DecoderNode* decoders = nullptr;
  AliasNode* aliases = nullptr;
};

// One decompression: a stream's encoded bytes, its Filter and DecodeParms values, and what came
// of it.
class LPDFDecodeRequest {
 public:
  // Takes a reference on filter and parms for its lifetime.
  LPDFDecodeRequest(LMemoryBlock* output, const uint8_t* input, uint64_t inputLength,
                    LPDFObject* filter, LPDFObject* parms, LPDFFile* file);
  ~LPDFDecodeRequest();
  LPDFDecodeRequest(const LPDFDecodeRequest&) = delete;
  LPDFDecodeRequest& operator=(const LPDFDecodeRequest&) = delete;

  LMemoryBlock* output;
  const uint8_t* input;
  uint64_t inputLength;
  LPDFObject* filter;  // one reference, or null
  LPDFObject* parms;   // one reference, or null
  char message[260] = {0};
  char detail[260] = {0};
  uint64_t consumed = 0;  // input bytes the first filter of the chain used
  LPDFFile* file;
  uint64_t outputLimit;  // every filter's output, the file's limit unless set otherwise
  uint32_t timeLimit;    // milliseconds for each filter, the file's limit unless set otherwise
  // The last filter's output size when known (an image's samples), 0 when not: room for it at
  // once saves growing and copying. Only a guide: the data decides.
  uint64_t expectedLength = 0;
  // The stream decoded, for the file's decode budget; a number below 1 is a direct stream.
  int32_t streamNumber = -1;
  int32_t streamGeneration = 0;
};

// Runs the request's filter chain. 0 done, 1 cancelled, 2 failed (message says why, detail
// carries the failing decoder's own text). With a file, the output of every filter also counts
// against the file's decode budget (LPDFFile::GetDecodeBudget), and an indirect stream that
// failed once fails again at once.
int DecompressStreamData(LProgressHandler* progress, LPDFDecodeRequest* request);

// The writer's encoders.
class LPDFStreamEncoder {
 public:
  LPDFStreamEncoder() = default;
  LPDFStreamEncoder(const LPDFStreamEncoder&) = delete;
  LPDFStreamEncoder& operator=(const LPDFStreamEncoder&) = delete;
  virtual ~LPDFStreamEncoder() = default;

  virtual int GetKind() const = 0;
  virtual const char* GetName(bool abbreviated) const = 0;
  // Replaces the output by the encoded data. 0, 1 or 2 (error text set).
  virtual int Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
                     uint64_t length) = 0;
  // A new DecodeParms dictionary to keep with the encoded stream (count 0), or null.
  virtual void MakeDecodeParms(LPDFDictionary** out) const;

  const char* GetErrorText() const { return errorText.CStr(); }

  LStringLongTemplate<char> errorText;
};

// Typed readers of decode parameters: the value is stored only when the key holds an integer
// (or boolean) directly or through an indirect reference; otherwise out keeps the caller's default.
void ReadDictionaryInteger(LPDFDictionary* dictionary, const char* key, int32_t* out);
void ReadDictionaryBoolean(LPDFDictionary* dictionary, const char* key, bool* out);
