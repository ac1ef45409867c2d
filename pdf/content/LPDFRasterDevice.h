// An output device that paints every call at once into an image through cairo: paths with
// solid colours, shadings and tiling patterns, line widths, caps, joins and dashes, clips,
// opacity, images and image masks, shadings, and text as glyph outlines from the font layer.
// Used to render whole pages and the cells of tiling patterns.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/model/LImageBuffer.h"
#include "pdf/content/LPDFGraphicsDevice.h"

class LPDFGlyphMasks;
struct LPDFUprightScale;
class LPDFTilingPattern;
class LPDFFontProvider;

// Draws one cell of a tiling pattern (one step in each direction, from the lower left corner of
// its box) into a new premultiplied BGRA image at the scale toDevice (pattern space to device)
// gives, at most 2,048 pixels a side; cellToPattern receives the map from cell pixels back to
// pattern space. False when the pattern has no usable step, is already being drawn (a cell that
// paints itself) or memory ran out.
bool RenderTilingCell(LPDFTilingPattern* pattern, LPDFFontProvider* fonts,
                      const LPDFMatrix& toDevice, LImageBuffer& cell, LPDFMatrix* cellToPattern);

class LPDFRasterDevice : public LPDFGraphicsDevice {
 public:
  // The image must be a valid, allocated format-0 (BGRA) buffer; its pixels are premultiplied
  // while the device paints and stay so (see FinishImage). fonts: borrowed, may be null.
  LPDFRasterDevice(LImageBuffer& image, LPDFFontProvider* fonts);
  ~LPDFRasterDevice() override;

  // Sets the page matrix: the starting CTM and the base matrix.
  void SetPageMatrix(const LPDFMatrix& m);
  bool IsUsable() const { return cr != nullptr; }
  // Upright images reaching the right or bottom side of the device end there instead of
  // covering a pixel beyond (for tiling cells, clipped at their edges and repeated: the pixel
  // beyond would squeeze the image and cut its last row off in every cell).
  void SetCellEdges() { cellEdges = true; }
  // Back to a fresh state on the page matrix, without clips or saved states (for widgets drawn
  // after page content that left its states unbalanced).
  void ResetToPage(const LPDFMatrix& m);
  // Lays what was drawn on a white sheet: a page is drawn over nothing, so that its blend modes
  // find nothing to mix with where it has drawn nothing.
  void LayOverWhite();

  bool SupportsType3Fonts() override { return true; }
  bool DrawsGlyphProcedures() override { return true; }
  void BeginText() override;
  bool ShowText(const LPDFGlyphRecord* records, uint64_t count) override;
  void EndText() override;
  int DrawImage(LProgressHandler* progress, LPDFImage* image) override;
  bool DrawPath(LPDFPath* path, bool stroke, bool fill, bool nonzero) override;
  void PaintFillShading() override;
  void SetSoftMask(LPDFDictionary* mask, LPDFResources* resources) override;
  void ClipChanged(bool removed) override;
  // Saved states are mirrored by cairo's own, so that a restore brings the clip back at once.
  void StateSaved() override;
  void StateRestored() override;
  bool BeginTransparencyGroup() override;
  void EndTransparencyGroup(double alpha) override;
  bool SetIsolatedLayerAside() override;
  bool BeginGroupOverBackdrop() override;
  void EndGroupOverBackdrop(double alpha) override;
  void KnockOutGroup() override;
  uint64_t GetBlendedPaintCount() const override { return blendedPaints; }

  // Pixels taken by one decoded image at most: the area of an 841 x 1189 mm sheet at 150 dpi.
  static constexpr uint32_t kImagePixelBudget = 4966u * 7021u;

 private:
  // The source for a fill or stroke, set in device space; false when nothing should be drawn.
  bool SetSource(bool stroke, const double* deviceBounds);
  void AppendPath(const LPDFPath& path);
  // The path as the current cairo path with its edges on whole pixels, when it is an axis-aligned
  // rectangle (fill) or made of horizontal and vertical lines (stroke: rectangles to fill, or
  // for wide round-capped lines a device-space path to stroke *strokeWidth pixels wide); false,
  // with the current path undefined, otherwise.
  // coverage: the share of the paint the snapped outline takes (1, or less for a rectangle of no
  // area).
  bool AppendSnappedFill(const LPDFPath& path, double* coverage);
  bool AppendSnappedStroke(const LPDFPath& path, double* strokeWidth);
  bool snapToPixels = true;  // off while glyph outlines draw
  void FillWithShading(LPDFObject* shadingObject, const LPDFMatrix& toDevice, bool background,
                       const double* bounds);
  cairo_pattern_t* TilingSource(LPDFTilingPattern* pattern);
  // deviceWidth > 0: the current path is in device space and strokes that many pixels wide.
  void StrokeCurrentPath(double deviceWidth = 0);
  void GetDrawBounds(bool stroke, double out[4]);
  void DrawGlyph(const LPDFGlyphRecord& record);
  // An upright glyph filled in a plain colour, through a coverage mask made once per glyph, size
  // and quarter-pixel phase; false when the glyph must be drawn as a path instead.
  bool DrawCachedGlyph(const LPDFGlyphRecord& record, const LPDFMatrix& toDevice);
  // The clip as whole device pixels {x0, y0, x1, y1} when it is one such rectangle (or none);
  // false when it has any other shape. Worked out again only after the clip changed.
  bool ClipIsPixelBox(int box[4]);
  bool clipBoxKnown = false, clipIsBox = false;
  // Open transparency groups: nothing is written straight into the page while one is.
  int openGroups = 0;
  // Layers of groups drawn over nothing, kept for their coverage, innermost last.
  std::vector<cairo_pattern_t*> isolatedLayers;
  uint64_t blendedPaints = 0;
  // One for each open group, innermost last: whether it knocks out, and for one drawn over what
  // lies under it, that surface (a reference).
  struct OpenGroup {
    bool knockout = false;
    cairo_surface_t* backdrop = nullptr;
  };
  std::vector<OpenGroup> groupStack;
  void PushGroup(cairo_surface_t* backdrop);
  void PopGroup();
  bool InKnockoutGroup() const { return !groupStack.empty() && groupStack.back().knockout; }
  // Paints the source (a group just popped) through the state's soft mask in its blend mode;
  // shapeAlpha: the opacity its content was drawn at, which tells its shape from its alpha.
  void PaintGroup(double alpha, double shapeAlpha = 1);
  // The same into a knockout group: over the group's backdrop, in place of what the group holds.
  void PaintKnockedOut(double alpha, double shapeAlpha);
  int clipBox[4] = {0, 0, 0, 0};
  // The pixels may be premultiplied in place.
  void PaintImage(LImageBuffer& pixels, bool mask, bool interpolate);
  // The device pixels an upright image covers under the CTM, {x0, y0} to {x1, y1} exclusive:
  // from the pixel its lower edge falls in to the one its upper edge falls in, so that edges
  // stay sharp and abutting images leave no seam (cellEdges: an edge on the far side of the
  // device ends there).
  void UprightPixels(double* x0, double* y0, double* x1, double* y1) const;
  bool cellEdges = false;
  // Drawing under a soft mask goes to a group first, which the mask then paints.
  // box: the device pixels {x0, y0, x1, y1} the thing can reach, when known.
  bool BeginMasked(const double* box = nullptr);
  void EndMasked(bool masked, double shapeAlpha);
  // Images whose matrix neither turns nor shears them: scaled here to the pixels they cover.
  // False when cairo should draw it instead.
  bool DrawUprightImage(const LImageBuffer& pixels, bool mask, bool interpolate);
  // Where an upright image of pw x ph pixels lands (origin: the visible part's top left device
  // pixel); false when cairo should draw it. Nothing shows when the visible size is 0.
  bool PlanUpright(int pw, int ph, bool interpolate, bool stencil, LPDFUprightScale* to, int origin[2]);
  // True when an upright image of pw x ph pixels is enlarged so little (or asks to be smoothed)
  // that cairo draws it. Stencils are not smoothed unless the file asks for it.
  bool UprightSmoothedByCairo(int pw, int ph, bool interpolate, bool stencil) const;
  // The same for opaque pixels written straight into the page (a plain upright draw under a
  // rectangular clip); false when they cannot be.
  bool PlanUprightIntoPage(int pw, int ph, bool interpolate, LPDFUprightScale* to);

  LImageBuffer& target;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  LPDFFontProvider* fonts = nullptr;
  LPDFPath* textClip = nullptr;
  // The last tiling cell made: patterns are selected once and used for many fills.
  LPDFTilingPattern* cachedPattern = nullptr;  // one reference
  cairo_pattern_t* cachedSource = nullptr;
  uint64_t cairoSaves = 0;
  // Masks of this device alone, when the font provider keeps none.
  std::unique_ptr<LPDFGlyphMasks> glyphMasks;
};
