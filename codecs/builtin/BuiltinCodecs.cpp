#include "codecs/builtin/BuiltinCodecs.h"

#include <fcntl.h>

#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageFileIO.h"
#include "codecs/TiffComponentReader.h"
#include "codecs/builtin/BmpCodec.h"
#include "codecs/builtin/DdsCodec.h"
#include "codecs/builtin/EpsEncoder.h"
#include "codecs/builtin/GifEncoder.h"
#include "codecs/builtin/IffCodec.h"
#include "codecs/builtin/PcxCodec.h"
#include "codecs/builtin/PnmCodec.h"
#include "codecs/builtin/PsdDecoder.h"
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

bool RegisterTiffThroughLibtiff() {
  LImageCodecRoutes routes;
  routes.fileDecoder = DecodeTiffFileThroughLibtiff;
  return RegisterImageCodec(kImageCodecTIFF, routes);
}

}  // namespace

bool RegisterBuiltinCodecs() {
  bool all = true;
  for (bool (*registerCodec)() :
       {RegisterPnmCodec, RegisterBmpCodec, RegisterTgaCodec, RegisterPcxCodec,
        RegisterSunRasterCodec, RegisterWbmpCodec, RegisterPsdCodec, RegisterDdsCodec,
        RegisterGifCodec, RegisterEpsEncoder, RegisterMayaIffCodec, RegisterXcfDecoder, RegisterTiffThroughLibtiff}) {
    all = registerCodec() && all;
  }
  SetImageFileLoader(LoadImageFileThroughCodecs);
  return all;
}
