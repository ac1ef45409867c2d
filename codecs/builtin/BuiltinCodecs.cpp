#include "codecs/builtin/BuiltinCodecs.h"

#include <fcntl.h>

#include <new>

#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageFileIO.h"
#include "codecs/TiffComponentReader.h"
#include "codecs/formats/AvifCodec.h"
#include "codecs/formats/HeifCodec.h"
#include "codecs/builtin/BmpCodec.h"
#include "codecs/builtin/DdsCodec.h"
#include "codecs/builtin/DjvuImageSource.h"
#include "codecs/builtin/EpsEncoder.h"
#include "codecs/builtin/GifEncoder.h"
#include "codecs/builtin/IffCodec.h"
#include "codecs/builtin/PcxCodec.h"
#include "codecs/builtin/PgfCodec.h"
#include "codecs/builtin/PnmCodec.h"
#include "codecs/builtin/PsdDecoder.h"
#include "codecs/builtin/RawCodec.h"
#include "codecs/builtin/SunRasterCodec.h"
#include "codecs/builtin/TgaCodec.h"
#include "codecs/builtin/WbmpCodec.h"
#include "codecs/builtin/XcfDecoder.h"
#include "image/model/PixelFormats.h"
#include "image/support/LoadImageFile.h"

namespace {

// TIFF files decode through libtiff until the platform's image services take the format over.
// libtiff closes the descriptor it reads, so it gets a copy of the caller's.
int DecodeTiffFileThroughLibtiff(LProgressHandler* progress, LImageDecodeRequest* request) {
  if (!request || !request->fileSource || request->fileSource->fd < 0 || !request->out) return 2;
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  progress->SetStatusTextFormatted(0, "Decoding %s image", "TIFF");
  const int descriptor = fcntl(request->fileSource->fd, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return 2;
  LTiffReader reader("");
  int result;
  {
    LProgressRange range(progress, 0, 0.5);
    result = reader.OpenDescriptor(&range, descriptor);
  }
  if (result != 0) return result;
  if (progress->IsCancelled()) return 1;
  {
    LProgressRange range(progress, 0.5, 0.5);
    result = reader.ReadPage(&range, *request->out, 1);
  }
  if (result == 0) request->sourceBitsPerPixel = GetPixelFormatBits(request->out->GetPixelFormat());
  return result;
}

// Every page of a TIFF file as a frame, read through libtiff.
class LTiffPageSource : public LImageSource {
 public:
  explicit LTiffPageSource(LBufferedFileReader* fileReader)
      : LImageSource(kImageCodecTIFF), reader(fileReader), tiff("") {}

  int Open(LProgressHandler* progress) override {
    if (!reader || reader->fd < 0) return 2;
    const int descriptor = fcntl(reader->fd, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return 2;
    const int result = tiff.OpenDescriptor(progress, descriptor);
    if (result != 0) return result;
    LImageFrameRecord record;
    record.bitsPerPixel = 32;
    for (int page = 0; page < tiff.GetPageCount(); ++page) {
      if (!AppendFrame(record)) return 2;
    }
    return frameCount > 0 ? 0 : 2;
  }
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override {
    if (!out || n < 1 || n > frameCount) return 2;
    return tiff.ReadPage(progress, *out, int(n));
  }
  void Close() override { tiff.Close(); }

  LBufferedFileReader* reader;
  LTiffReader tiff;
};

LImageSource* MakeTiffPageSource(const LImageSourceParams& params) {
  return new (std::nothrow) LTiffPageSource(params.reader);
}

bool RegisterTiffThroughLibtiff() {
  LImageCodecRoutes routes;
  routes.fileDecoder = DecodeTiffFileThroughLibtiff;
  return RegisterImageCodec(kImageCodecTIFF, routes) &&
         RegisterImageSourceFactory(kImageCodecTIFF, MakeTiffPageSource, false);
}

}  // namespace

bool RegisterBuiltinCodecs() {
  bool all = true;
  for (bool (*registerCodec)() :
       {RegisterPnmCodec, RegisterBmpCodec, RegisterTgaCodec, RegisterPcxCodec,
        RegisterSunRasterCodec, RegisterWbmpCodec, RegisterPsdCodec, RegisterDdsCodec,
        RegisterGifCodec, RegisterEpsEncoder, RegisterMayaIffCodec, RegisterXcfDecoder,
        RegisterTiffThroughLibtiff, RegisterHeifCodec, RegisterAvifCodec, RegisterRawCodec,
        RegisterPgfCodec, RegisterDjvuSource}) {
    all = registerCodec() && all;
  }
  SetImageFileLoader(LoadImageFileThroughCodecs);
  return all;
}
