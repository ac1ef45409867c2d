// The filter registry and the chain that runs a stream's filters one after the other.
#include <cstdio>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "pdf/filters/LPDFAsciiFilters.h"
#include "pdf/filters/LPDFFlateFilters.h"
#include "pdf/filters/LPDFImageFilters.h"
#include "pdf/filters/LPDFStreamDecoder.h"

namespace {

// Decodes a stream's bytes by running the filters it names in order, each step's output feeding
// the next. DecompressStreamData is the way in: it turns down streams the file already knows to
// fail, lowers the output limit to the budget left, calls RunChain and charges what was produced.
// RunChain resolves the filter and parameter values, builds a registry for that one call and
// passes each step to RunDecoder, which resets the decoder and copies its error texts into the
// request. Result 0 means done, 1 cancelled and 2 failed.
constexpr const char* kDecompressFailed = "Unable to decompress the data stream";

// The field must hold 260 bytes: longer text is cut to 259 characters plus the terminator, and a
// null text empties the field.
void CopyText(char* field, const char* text) { snprintf(field, 260, "%s", text ? text : ""); }

// A reference is resolved (keep then holds the loaded object); a direct value is borrowed.
LPDFObject* ResolveValue(LPDFObject* value, LPDFHolder<LPDFObject>& keep) {
  // The result may live only as long as keep, so the caller's holder has to outlast every use of
  // the pointer.
  if (!value || value->GetKind() != kPDFKindReference) return value;
  keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
  return keep.Get();
}

// A reference is not followed here and gives null, so callers resolve the value first.
LPDFDictionary* AsDictionary(LPDFObject* value) {
  return value && value->GetKind() == kPDFKindDictionary ? static_cast<LPDFDictionary*>(value)
                                                         : nullptr;
}

// The text of a filter name (names and strings); null for anything else.
const char* FilterName(LPDFObject* value) {
  // Null makes IsSupported refuse the filter, so a number or dictionary in a filter's place ends
  // as an unsupported filter.
  if (!value || (value->GetKind() != kPDFKindName && value->GetKind() != kPDFKindString))
    return nullptr;
  const char* text = static_cast<LPDFString*>(value)->GetText();
  return text ? text : "";
}

// Runs one decoder; on failure the request gets the chain's message and the decoder's text.
int RunDecoder(LPDFStreamDecoder* decoder, LProgressHandler* progress, const uint8_t* input,
               uint64_t inputLength, LMemoryBlock* output, LPDFDictionary* parms,
               LPDFDecodeRequest* request) {
  // A chain that names one filter twice gets the same decoder object both times, so whatever the
  // earlier step left in it is cleared before each run.
  decoder->consumed = 0;
  decoder->ResetTexts();
  decoder->outputLimit = request->outputLimit;
  decoder->timeLimit = request->timeLimit;
  decoder->outputLimitHit = false;
  // The expected length describes the finished stream, so only the step that writes the request's
  // own output is told it; a step writing to a scratch block gets 0.
  decoder->expectedLength = output == request->output ? request->expectedLength : 0;
  const int result = decoder->Decode(progress, input, inputLength, output, parms);
  if (result == 2) {
    CopyText(request->message, kDecompressFailed);
    // The decoder's text, and what its inner step (a predictor) said, when it said anything.
    if (decoder->detailText.IsEmpty())
      CopyText(request->detail, decoder->GetErrorText());
    else
      snprintf(request->detail, sizeof request->detail, "%s: %s", decoder->GetErrorText(),
               decoder->detailText.CStr());
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decoders and encoders

int LPDFStreamDecoder::Decode(LProgressHandler*, const uint8_t*, uint64_t, LMemoryBlock*,
                              LPDFDictionary*) {
  return 2;
}

// By default an encoder has no parameters to record; the pointer is still set, so the caller never
// reads an uninitialised one.
void LPDFStreamEncoder::MakeDecodeParms(LPDFDictionary** out) const {
  if (out) *out = nullptr;
}

// The target is written only when an integer is found, so the value the caller put there
// beforehand serves as the default: the DCT decoder presets -1 to tell an absent ColorTransform
// from a 0.
void ReadDictionaryInteger(LPDFDictionary* dictionary, const char* key, int32_t* out) {
  if (!dictionary || !key || !out) return;
  LPDFObject* v = dictionary->GetNoRef(key);
  if (!v) return;
  if (v->GetKind() == kPDFKindInteger) {
    *out = static_cast<LPDFInteger*>(v)->value;
  } else if (v->GetKind() == kPDFKindReference) {
    LPDFHolder<LPDFInteger> i(static_cast<LPDFReference*>(v)->ResolveInteger());
    if (i) *out = i->value;
  }
}

void ReadDictionaryBoolean(LPDFDictionary* dictionary, const char* key, bool* out) {
  if (!dictionary || !key || !out) return;
  LPDFObject* v = dictionary->GetNoRef(key);
  if (v && v->GetKind() == kPDFKindReference) {
    // The holder owns the resolved object while its value is read; a reference that leads to
    // anything but a boolean leaves the caller's default in place.
    LPDFHolder<LPDFObject> resolved(static_cast<LPDFReference*>(v)->Resolve());
    if (resolved && resolved->GetKind() == kPDFKindBoolean)
      *out = static_cast<LPDFBoolean*>(resolved.Get())->GetValue();
    return;
  }
  if (v && v->GetKind() == kPDFKindBoolean) *out = static_cast<LPDFBoolean*>(v)->GetValue();
}

// ---------------------------------------------------------------------------------------------
// Registry

LPDFFilterRegistry::~LPDFFilterRegistry() {
  while (decoders) {
    DecoderNode* node = decoders;
    // The next pointer is read before the node that holds it is deleted.
    decoders = node->next;
    delete node->decoder;
    delete node;
  }
  while (aliases) {
    AliasNode* node = aliases;
    aliases = node->next;
    delete node;
  }
}

void LPDFFilterRegistry::Build(LPDFFile* file) {
  // The base decoder, whose Decode only returns 2, is what GetDecoder falls back on. A failed
  // allocation passes null, which Register ignores, so that filter simply counts as unsupported.
  Register("Default", new (std::nothrow) LPDFStreamDecoder);
  Register("FlateDecode", new (std::nothrow) LPDFFlateDecoder);
  Register("LZWDecode", new (std::nothrow) LPDFLZWDecoder);
  Register("Crypt", new (std::nothrow) LPDFCryptDecoder(file));
  Register("ASCIIHexDecode", new (std::nothrow) LPDFASCIIHexDecoder);
  Register("ASCII85Decode", new (std::nothrow) LPDFASCII85Decoder);
  Register("RunLengthDecode", new (std::nothrow) LPDFRunLengthDecoder);
  Register("DCTDecode", new (std::nothrow) LPDFDCTDecoder);
  Register("JPXDecode", new (std::nothrow) LPDFJPXDecoder);
  Register("CCITTFaxDecode", new (std::nothrow) LPDFCCITTFaxDecoder);
  Register("JBIG2Decode", new (std::nothrow) LPDFJBIG2Decoder);
  // The abbreviations of inline images; those of filters not registered stay unsupported.
  AddAlias("AHx", "ASCIIHexDecode");
  AddAlias("A85", "ASCII85Decode");
  AddAlias("Fl", "FlateDecode");
  AddAlias("LZW", "LZWDecode");
  AddAlias("RL", "RunLengthDecode");
  AddAlias("DCT", "DCTDecode");
  AddAlias("CCF", "CCITTFaxDecode");
}

// Takes ownership of the decoder on every path: it is deleted when the name is null or no node can
// be allocated. Registering a name again replaces and deletes the earlier decoder, so pointers
// obtained before that become invalid.
void LPDFFilterRegistry::Register(const char* name, LPDFStreamDecoder* decoder) {
  if (!name || !decoder) {
    delete decoder;
    return;
  }
  for (DecoderNode* node = decoders; node; node = node->next) {
    if (strncmp(node->name, name, 259) == 0) {
      delete node->decoder;
      node->decoder = decoder;
      return;
    }
  }
  DecoderNode* node = new (std::nothrow) DecoderNode;
  if (!node) {
    delete decoder;
    return;
  }
  snprintf(node->name, sizeof node->name, "%s", name);
  node->decoder = decoder;
  node->next = decoders;
  decoders = node;
}

void LPDFFilterRegistry::AddAlias(const char* abbreviation, const char* fullName) {
  if (!abbreviation || !fullName) return;
  for (AliasNode* node = aliases; node; node = node->next) {
    if (strncmp(node->name, abbreviation, 259) == 0) {
      // A repeated abbreviation is pointed at the new full name instead of gaining a second node.
      node->fullName.AssignCString(fullName);
      return;
    }
  }
  AliasNode* node = new (std::nothrow) AliasNode;
  if (!node) return;
  snprintf(node->name, sizeof node->name, "%s", abbreviation);
  node->fullName.AssignCString(fullName);
  node->next = aliases;
  aliases = node;
}

// Expands one level only: the full name is not looked up as an alias again. The name must not be
// null; both callers check that first.
const char* LPDFFilterRegistry::Expand(const char* name) const {
  for (const AliasNode* node = aliases; node; node = node->next) {
    if (strncmp(node->name, name, 259) == 0) return node->fullName.CStr();
  }
  return name;
}

LPDFStreamDecoder* LPDFFilterRegistry::Find(const char* name) const {
  for (const DecoderNode* node = decoders; node; node = node->next) {
    if (strncmp(node->name, name, 259) == 0) return node->decoder;
  }
  return nullptr;
}

bool LPDFFilterRegistry::IsSupported(const char* name) const {
  return name && Find(Expand(name)) != nullptr;
}

// The registry keeps ownership of the decoder returned. An unknown name gets the "Default"
// decoder, so callers that want to report an unsupported filter ask IsSupported first, as RunChain
// does.
LPDFStreamDecoder* LPDFFilterRegistry::GetDecoder(const char* name) const {
  LPDFStreamDecoder* decoder = name ? Find(Expand(name)) : nullptr;
  return decoder ? decoder : Find("Default");
}

// ---------------------------------------------------------------------------------------------
// Chain

LPDFDecodeRequest::LPDFDecodeRequest(LMemoryBlock* out, const uint8_t* bytes, uint64_t count,
                                     LPDFObject* filterValue, LPDFObject* parmsValue,
                                     LPDFFile* owner)
    : output(out),
      input(bytes),
      inputLength(count),
      filter(filterValue),
      parms(parmsValue),
      file(owner),
      outputLimit(owner ? owner->decodedStreamLimit : kPDFDefaultDecodedStreamLimit),
      timeLimit(owner ? owner->decodeTimeLimit : kPDFDefaultDecodeTimeLimit) {
  // The request holds its own references to these two until its destructor releases them.
  AddRef(filter);
  AddRef(parms);
}

LPDFDecodeRequest::~LPDFDecodeRequest() {
  ReleaseRef(&filter);
  ReleaseRef(&parms);
}

namespace {

// Produced adds up the output of every filter step, not just the last: steps yielding 10 KB and
// then 40 KB count as 50 KB. A step that hit the output limit counts as the whole limit, since its
// block may already have been freed.
int RunChain(LProgressHandler* progress, LPDFDecodeRequest* request, uint64_t* produced);

}  // namespace

int DecompressStreamData(LProgressHandler* progress, LPDFDecodeRequest* request) {
  if (!request || !request->output) return 2;
  LPDFFile* file = request->file;
  const int32_t number = request->streamNumber, generation = request->streamGeneration;
  // Kept before the budget lowers the request's limit, so the failure lookup and the later charge
  // are given the same figure.
  const uint64_t limit = request->outputLimit;
  if (file && file->HasDecodeFailed(number, generation, limit)) {
    CopyText(request->message, kDecompressFailed);
    return 2;
  }
  // A stream that decoded within the budget before is not counted again; any other decode is
  // held to what the budget has left and draws on it.
  const bool counted = file && !file->IsDecodeCharged(number, generation);
  if (counted) {
    // With a limit of 100 MB and 30 MB of budget left, this decode may produce 30 MB; with 200 MB
    // left the limit stays at 100 MB.
    const uint64_t left = file->GetDecodeBudget();
    if (request->outputLimit > left) request->outputLimit = left;
  }
  uint64_t produced = 0;
  const int result = RunChain(progress, request, &produced);
  // Failed and cancelled decodes are charged as well, with their result.
  if (counted) file->ChargeDecode(number, generation, produced, result, limit);
  return result;
}

namespace {

int RunChain(LProgressHandler* progress, LPDFDecodeRequest* request, uint64_t* produced) {
  request->message[0] = 0;
  request->detail[0] = 0;
  request->consumed = 0;
  // Empty input counts as success and leaves the output block untouched.
  if (request->inputLength == 0) return 0;
  if (!request->input) return 2;
  LPDFHolder<LPDFObject> filterKeep, parmsKeep;
  LPDFObject* filter = request->filter;
  if (filter && filter->GetKind() == kPDFKindReference) {
    filter = ResolveValue(filter, filterKeep);
    if (!filter) {
      CopyText(request->message, kPDFUnsupportedFilterText);
      return 2;
    }
  }
  const bool isChain = filter && filter->GetKind() == kPDFKindArray;
  LPDFObject* parms = request->parms;
  if (parms && parms->GetKind() == kPDFKindReference) {
    parms = ResolveValue(parms, parmsKeep);
    if (isChain) {
      // Parameters are matched to filters by index, so a referenced value must resolve to an array
      // of equal length: two filters with one entry fail here.
      if (!parms) return 2;
      if (parms->GetKind() != kPDFKindArray || static_cast<LPDFArray*>(parms)->GetCount() !=
                                                   static_cast<LPDFArray*>(filter)->GetCount()) {
        CopyText(request->message, kDecompressFailed);
        return 2;
      }
    } else if (!AsDictionary(parms)) {
      // A single filter runs without parameters when the reference does not lead to a dictionary.
      parms = nullptr;
    }
  }
  // A null object or an empty array means the stream has no filter. isChain may still be true
  // after this, so the test for no filter has to come before the chain code.
  if (filter && filter->GetKind() == kPDFKindNull) filter = nullptr;
  if (isChain && static_cast<LPDFArray*>(filter)->GetCount() == 0) filter = nullptr;

  // The decoders live only as long as this registry, so no decoder pointer may outlast the call.
  LPDFFilterRegistry registry;
  registry.Build(request->file);

  if (!filter) {
    LMemoryWriter writer;
    if (!writer.Open(request->output) ||
        writer.Write(request->input, request->inputLength) != request->inputLength)
      return 2;
    writer.Close();
    request->consumed = request->inputLength;
    return 0;
  }

  if (!isChain) {
    const char* name = FilterName(filter);
    if (!registry.IsSupported(name)) {
      CopyText(request->message, kPDFUnsupportedFilterText);
      return 2;
    }
    LPDFStreamDecoder* decoder = registry.GetDecoder(name);
    const int result = RunDecoder(decoder, progress, request->input, request->inputLength,
                                  request->output, AsDictionary(parms), request);
    *produced += decoder->outputLimitHit ? request->outputLimit : request->output->size;
    if (result == 0) request->consumed = decoder->consumed;
    return result;
  }

  LPDFArray* names = static_cast<LPDFArray*>(filter);
  LPDFArray* parmArray =
      parms && parms->GetKind() == kPDFKindArray ? static_cast<LPDFArray*>(parms) : nullptr;
  const uint64_t n = names->GetCount();
  // Intermediate results alternate between two blocks, so a step never writes the one it reads.
  // With three filters, step 0 fills scratch[0], step 1 reads it and fills scratch[1], and step 2
  // reads that and writes the request's output.
  LMemoryBlock scratch[2];
  const uint8_t* input = request->input;
  uint64_t inputLength = request->inputLength;
  for (uint64_t k = 0; k < n; ++k) {
    // These holders keep a resolved name and dictionary alive until the step's decoder has
    // finished.
    LPDFHolder<LPDFObject> nameKeep, parmKeep;
    const char* name =
        FilterName(ResolveValue(names->GetAtNoRef(static_cast<int64_t>(k)), nameKeep));
    if (!registry.IsSupported(name)) {
      CopyText(request->message, kPDFUnsupportedFilterText);
      return 2;
    }
    LPDFDictionary* dict = nullptr;
    if (parmArray)
      dict = AsDictionary(ResolveValue(parmArray->GetAtNoRef(static_cast<int64_t>(k)), parmKeep));
    LMemoryBlock* target = k + 1 == n ? request->output : &scratch[k & 1];
    LPDFStreamDecoder* decoder = registry.GetDecoder(name);
    const int result = RunDecoder(decoder, progress, input, inputLength, target, dict, request);
    *produced += decoder->outputLimitHit ? request->outputLimit : target->size;
    if (result != 0) return result;
    // Only the first filter reads the stream's own bytes; later counts would refer to scratch
    // data.
    if (k == 0) request->consumed = decoder->consumed;
    if (n == 1 || target->size > 0) {
      if (progress) {
        progress->SetProgress(static_cast<double>(k + 1) / static_cast<double>(n));
        if (progress->IsCancelled()) return 1;
      }
    } else {
      // An empty result leaves later filters nothing to read, so the chain ends early as a
      // success.
      return 0;
    }
    // The buffer read by this step is written by the next but one; drop it now.
    if (k > 0) scratch[(k - 1) & 1].Free();
    // This points into the target block, which must stay allocated until the next step has read
    // it.
    input = target->GetData();
    inputLength = target->size;
  }
  return 0;
}

}  // namespace
