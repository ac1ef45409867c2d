// Stream filter chains on bytes from memory. The first byte picks a chain with its decode
// parameters (every filter alone, with predictors, and chained); the rest is the stream's data,
// decoded under the decode budget of a file made of the whole input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/filters/LPDFStreamDecoder.h"

namespace {

struct Chain {
  const char* filter;
  const char* parms;
};

const Chain kChains[] = {
    {"/FlateDecode", nullptr},
    {"/LZWDecode", nullptr},
    {"/LZWDecode", "<< /EarlyChange 0 >>"},
    {"/ASCIIHexDecode", nullptr},
    {"/ASCII85Decode", nullptr},
    {"/RunLengthDecode", nullptr},
    {"/FlateDecode", "<< /Predictor 12 /Columns 4 /Colors 3 >>"},
    {"/FlateDecode", "<< /Predictor 15 /Columns 7 /Colors 1 /BitsPerComponent 4 >>"},
    {"/FlateDecode", "<< /Predictor 2 /Columns 5 /Colors 2 /BitsPerComponent 8 >>"},
    {"/LZWDecode", "<< /Predictor 2 /Columns 3 /Colors 3 /BitsPerComponent 16 >>"},
    {"/LZWDecode", "<< /Predictor 11 /Columns 9 >>"},
    {"[/ASCIIHexDecode /FlateDecode]", nullptr},
    {"[/ASCII85Decode /LZWDecode]", nullptr},
    {"[/FlateDecode /FlateDecode]", nullptr},
    {"[/FlateDecode /RunLengthDecode]", "[null null]"},
    {"[/A85 /Fl]", "[null << /Predictor 10 /Columns 2 >>]"},
    {"[/Crypt /FlateDecode]", "[<< /Name /Identity >> null]"},
    {"/DCTDecode", nullptr},
    {"/CCITTFaxDecode", "<< /K -1 /Columns 77 /Rows 41 >>"},
    {"/CCITTFaxDecode", "<< /K 0 /Columns 77 /EndOfLine true >>"},
    {"/CCITTFaxDecode", "<< /K 1 /Columns 77 /EncodedByteAlign true /BlackIs1 true >>"},
    {"/JBIG2Decode", nullptr},
    {"/JPXDecode", nullptr},
    {"/CCITTFaxDecode", "<< /K -1 /Columns 9 /EncodedByteAlign true /EndOfBlock false >>"},
};

LPDFObject* ParseText(const char* text, LPDFFile* file) {
  if (!text) return nullptr;
  return ParsePDFObject(reinterpret_cast<const uint8_t*>(text), strlen(text), false, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  LPDFFile file;
  if (!file.OpenMemory(data, size)) return 0;
  // A JBIG2 stream that keeps its decoder busy is stopped well inside the fuzzer's time per input.
  file.decodeTimeLimit = 1000;
  const Chain& chain = kChains[data[0] % (sizeof kChains / sizeof kChains[0])];
  LPDFHolder<LPDFObject> filter(ParseText(chain.filter, &file));
  LPDFHolder<LPDFObject> parms(ParseText(chain.parms, &file));
  LMemoryBlock output;
  LPDFDecodeRequest request(&output, file.GetData() + 1, size - 1, filter.Get(), parms.Get(),
                            &file);
  LDefaultProgressHandler progress;
  DecompressStreamData(&progress, &request);
  return 0;
}
