// The output device that turns what content interpretation paints into items of a drawing page:
// paths (fills and strokes with their colours, gradients and tiled patterns), images (as PNG
// data), text (spans for fonts drawn from installed faces, glyph outlines for embedded fonts),
// shadings, and the clip in force, which every item carries.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/desktop/LGuiPath.h"
#include "pdf/content/LPDFGraphicsDevice.h"

class LDrawingItem;
class LDrawingPage;
class LImageBuffer;
class LPDFRasterDevice;
class LDrawingPath;
class LDrawingText;
class LPDFFontProvider;
class LPDFShading;
struct LDrawingPaint;

class LPDFDrawingBuilder : public LPDFGraphicsDevice {
 public:
  // page: receives the items (not owned); fonts: borrowed, may be null (no text then).
  LPDFDrawingBuilder(LDrawingPage* page, LPDFFontProvider* fonts);
  ~LPDFDrawingBuilder() override;

  // Sets the page matrix: the starting CTM and the base matrix.
  void SetPageMatrix(const LPDFMatrix& m);
  // Back to a fresh state on the page matrix, without clips or saved states (for widgets drawn
  // after page content that left its states unbalanced).
  void ResetToPage(const LPDFMatrix& m);

  bool SupportsType3Fonts() override { return true; }
  bool DrawsGlyphProcedures() override { return true; }
  void BeginText() override;
  bool ShowText(const LPDFGlyphRecord* records, uint64_t count) override;
  void EndText() override;
  int DrawImage(LProgressHandler* progress, LPDFImage* image) override;
  bool DrawPath(LPDFPath* path, bool stroke, bool fill, bool nonzero) override;
  void FontChanged() override;
  void FillColorChanged() override;
  void StrokeColorChanged() override;
  void FillColorSpaceChanged() override { ColorSpaceChanged(false); }
  void StrokeColorSpaceChanged() override { ColorSpaceChanged(true); }
  void PaintFillShading() override;
  void ClipChanged(bool) override { clipDirty = true; }
  // The model has no soft masks: what is drawn under one is painted, masked, into a picture
  // layer over the page, which becomes one image item before the next item (or at Flush).
  void SetSoftMask(LPDFDictionary* mask, LPDFResources* resources) override;
  // Adds what the picture layer holds as an item; called when the page's content is done.
  void Flush();

  // Pixels one image item may hold at most (larger images are decoded smaller).
  static constexpr uint32_t kImagePixelBudget = 4966u * 7021u;
  // Tiling cells and shadings that have no gradient of the model are drawn as pictures at this
  // many pixels per page unit.
  static constexpr double kPictureScale = 4.0;
  // Pixels all the pictures of one page may hold together (images, pattern tiles copied into
  // every item that uses them, shading pictures): content that draws one large image or pattern
  // again and again must not take unbounded time and memory. Beyond it pictures are left out and
  // patterns fall back to the plain colour.
  static constexpr uint64_t kPagePicturePixels = uint64_t{1} << 26;
  void SetPicturePixelBudget(uint64_t pixels) { picturePixelsLeft = pixels; }

 private:
  enum class ClipKind { kNone, kEmpty, kPath };
  // A new space drops the pattern paint made for the old one; DeviceCMYK prepares a pending
  // paint.
  void ColorSpaceChanged(bool stroke);
  // The clip of the records in page space: none, nothing visible, or one path.
  void UpdateClip();
  // Attaches the clip to an item whose page-space bounds are given (left, top, right, bottom;
  // null: unknown). False when the item is clipped away entirely (it is then not added).
  bool AttachClip(LDrawingItem* item, const double* pageBounds);
  // Adds the item to the page with the clip in force, or deletes it when nothing shows.
  void AddItem(LDrawingItem* item, const double* pageBounds);

  // The fill or stroke paint of a shape from the current state; false when nothing can be drawn.
  bool MakePaint(bool stroke, LDrawingPaint* out, int* spreadMethod);
  // The paint of the current Pattern space in page space (kept until the space changes); null
  // when the pattern gives none.
  const LDrawingPaint* PatternPaint(bool stroke);
  void FillPathCommands(LDrawingPath* item, const LPDFPath& path, double bounds[4]);
  // Glyph outline of a record in user space appended to out; false when the font gives none.
  bool AppendGlyph(const LPDFGlyphRecord& record, LPDFPath& out);
  void AddSpan(LDrawingText** text, const LPDFGlyphRecord& record);
  // A shading that no model gradient can show, drawn as a picture over the page-space box.
  void AddShadingPicture(const LPDFShading& shading, const LPDFMatrix& toPage,
                         const double box[4]);

  // Takes pixels from the page's picture budget; false (nothing taken) when they do not fit.
  bool TakePicturePixels(uint64_t pixels);
  // The picture layer of masked drawing, made on first use.
  bool EnsureLayer();
  // The layer's state becomes the current one (matrix scaled to its pixels), with the clips.
  void SyncLayer();
  bool Masked() { return state && state->softMask && EnsureLayer(); }

  LDrawingPage* page = nullptr;
  LPDFFontProvider* fonts = nullptr;
  std::unique_ptr<LImageBuffer> layerPixels;
  std::unique_ptr<LPDFRasterDevice> layer;
  double layerScale = 1;
  bool layerUsed = false;
  uint64_t picturePixelsLeft = kPagePicturePixels;
  // Paints prepared by a colour-space change, consumed by the next path that uses the space.
  std::unique_ptr<LDrawingPaint> pendingFill, pendingStroke;
  std::unique_ptr<LDrawingPaint> patternFill, patternStroke;
  // The mean colour and opacity of the fill's and the stroke's pattern picture: what items
  // beyond the picture budget are painted with.
  LRGBColor patternMean[2];
  double patternMeanAlpha[2] = {1, 1};
  bool patternFillTried = false, patternStrokeTried = false;
  // The clip for the next items, in page space.
  LGuiPath pendingClip;
  ClipKind clipKind = ClipKind::kNone;
  double clipBox[4] = {0, 0, 0, 0};  // the clip's bounds; left, top, right, bottom
  bool clipIsBox = false;
  bool clipDirty = true;
  // Text clips (render modes 4 to 7) collect glyph outlines in user space until "ET".
  std::unique_ptr<LPDFPath> textClip;
  bool fontEmbedded = false;
  bool fontSymbol = false;
  bool fontDingbats = false;
};
