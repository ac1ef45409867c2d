#include "conversion/job/DrawingDocuments.h"

#include "base/files/LPath.h"
#include "codecs/LImageCodec.h"
#include "effects/DrawingPageEffects.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/SvgCodec.h"

namespace {

int RenderPageAtDpi(LProgressHandler* progress, LImageBuffer* out, const LDrawingPage* page,
                    int dpi) {
  LDrawingRenderOptions options;
  options.dpi = dpi;
  return RenderDrawingPage(progress, out, page, &options);
}

}  // namespace

int LoadDrawingDocument(LProgressHandler* progress, const char* path, LDrawingDocument* document,
                        const EffectsOptions*, const char*) {
  if (!path || !document) return 2;
  LImageCodec codec;
  codec.SetFromFileName(path);
  if (codec.Get() != kImageCodecSVG) return 2;
  document->ReleasePages();
  auto* page = new (std::nothrow) LDrawingPage;
  if (!page) return 2;
  int result = LoadSvgFileIntoPage(progress, path, page, 96);
  if (result != 0) {
    delete page;
    return result;
  }
  return document->AppendPage(page) ? 0 : 2;
}

void RegisterConversionDrawingRoutes() {
  QVEffectsDrawingRoutes routes;
  routes.renderPage = &RenderPageAtDpi;
  routes.loadDocument = &LoadDrawingDocument;
  RegisterEffectsDrawingRoutes(routes);
}
