/*
 * Calls the register function of each built-in codec and route in turn, then installs the loader
 * through which lower libraries open image files. The results fold into one flag, which is true
 * only when no registration failed.
 */
#include "codecs/builtin/BuiltinCodecs.h"

#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageFileIO.h"
#include "codecs/formats/AvifCodec.h"
#include "codecs/formats/HeifCodec.h"
#include "codecs/formats/WebPCodec.h"
#include "codecs/builtin/ApngCodec.h"
#include "codecs/builtin/BmpCodec.h"
#include "codecs/builtin/DdsCodec.h"
#include "codecs/builtin/DjvuImageSource.h"
#include "codecs/builtin/EpsEncoder.h"
#include "codecs/builtin/GifEncoder.h"
#include "codecs/builtin/IcoCodec.h"
#include "codecs/builtin/IffCodec.h"
#include "codecs/builtin/MpoCodec.h"
#include "codecs/builtin/PcxCodec.h"
#include "codecs/builtin/PgfCodec.h"
#include "codecs/builtin/PnmCodec.h"
#include "codecs/builtin/PsdDecoder.h"
#include "codecs/builtin/RawCodec.h"
#include "codecs/builtin/SunRasterCodec.h"
#include "codecs/builtin/TgaCodec.h"
#include "codecs/builtin/WbmpCodec.h"
#include "codecs/builtin/XcfDecoder.h"
#include "image/support/LoadImageFile.h"
#include "codecs/imageio/SystemImageRoute.h"

bool RegisterBuiltinCodecs() {
  bool all = true;
  for (bool (*registerCodec)() :
       {RegisterPnmCodec, RegisterBmpCodec, RegisterTgaCodec, RegisterPcxCodec,
        RegisterSunRasterCodec, RegisterWbmpCodec, RegisterPsdCodec, RegisterDdsCodec,
        RegisterGifCodec, RegisterEpsEncoder, RegisterMayaIffCodec, RegisterXcfDecoder,
        RegisterSystemImageRoute, RegisterHeifCodec, RegisterAvifCodec, RegisterRawCodec,
        RegisterPgfCodec, RegisterDjvuSource, RegisterApngCodec, RegisterWebPCodec, RegisterMpoCodec,
        RegisterIcoCodec}) {
    // The call stands left of && so that it runs even after an earlier one returned false;
    // swapped, the first failure would skip the codecs after it.
    all = registerCodec() && all;
  }
  // Installed whatever the registrations returned, so also when the result is false.
  SetImageFileLoader(LoadImageFileThroughCodecs);
  return all;
}
