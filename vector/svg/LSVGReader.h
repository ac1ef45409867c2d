// The SVG reader: the text of an SVG document (from memory or an open file) becomes one drawing
// page of circles, ellipses, lines, polygons, polylines, rectangles, paths, images and texts
// with their paints, clip paths and transforms, plus the page size, view box and unit scale.
// Rendering the page is the renderers' job.
//
// The reader runs in two phases: ParseSource reads and parses the text into an XML tree;
// BuildPage walks the tree into the page. Hostile input is bounded: nesting (XML and references
// together), the number of elements visited (references multiply them), entity expansion,
// reference cycles between uses, groups, gradients, patterns and clip paths, picture sizes, and
// files outside the SVG's own folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/settings/LXmlNode.h"
#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiPath.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"

class LBufferedFileReader;
class LProgressHandler;

// Elements nested deeper than this, counting the levels that references add, fail the build.
constexpr uint32_t kSvgMaxNesting = 1024;
// Element visits of one build, references counted each time they are drawn, and the items a
// page may hold (each takes about 1.5 KB): references that multiply content end there.
constexpr uint64_t kSvgMaxElementVisits = 1000000;
constexpr uint64_t kSvgMaxItems = 250000;
// Bytes that entity expansion may add to a document.
constexpr uint64_t kSvgEntityBudget = 1 << 20;

struct LSVGDocumentInfo {
  bool sizeKnown = false;
  float width = 0;
  float height = 0;
  char title[260] = {};
  float viewBox[4] = {};  // x, y, width, height
  bool hasViewBox = false;
  int aspectAlign = 5;  // preserveAspectRatio of the root: 0 none, 1..9 xMinYMin..xMaxYMax
  bool aspectMeet = true;
};

// A length as read: its value in user units (percentages as fractions) and flags.
struct LSVGLength {
  float value = 0;
  bool percent = false;
  bool present = false;
};

// Baselines text can sit on, apart from the alphabetic one.
enum : int {
  kBaselineAuto = 0,
  kBaselineBottom,        // the font's descent below the alphabetic baseline (ideographic)
  kBaselineTop,           // its ascent above
  kBaselineMiddle,        // half the x height above
  kBaselineCentral,       // halfway between ascent and descent
  kBaselineMathematical,  // half the ascent above
  kBaselineHanging,       // most of the ascent above
};

struct LSVGStop {
  float offset = 0;
  LGuiColorAlpha colour;  // alpha carries stop-opacity
};

// The style and geometry of one open element; a child starts as a copy of its parent with the
// per-element geometry cleared.
struct LSVGStyleState {
  int mode = 2;  // 2 draw, 1 collect (clip path content), 0 define only
  // The viewport percentages refer to.
  float viewportWidth = 0;
  float viewportHeight = 0;

  // Geometry of this element.
  LSVGLength width, height, x, y, cx, cy, r, rx, ry, x1, y1, x2, y2, fx, fy;
  float viewBox[4] = {};
  bool hasViewBox = false;
  int aspectAlign = 5;
  bool aspectMeet = true;
  std::string href;
  bool hrefIsLocal = false;
  bool hrefIsData = false;
  std::string id;
  float bbox[4] = {};  // x, y, width, height of the shape being drawn
  bool display = true;
  bool overflowVisible = false;  // a marker's content is not cut at its box
  bool overflowInherit = false;  // overflow="inherit": the value of the element's parent
  std::string clipReference;  // clip-path, from any source of styles
  std::string maskReference;  // the id of the mask element, from any source of styles
  LSVGLength offset;          // of a gradient stop
  LGuiColorAlpha stopColour;  // black
  float stopOpacity = 1;

  // Inherited properties.
  float transform[16];  // user space to page space
  bool fillOn = true;
  bool fillIsReference = false;
  bool fillIsCurrentColour = false;
  std::string fillReference;
  LGuiColorAlpha fillColour;  // black
  bool fillFallback = false;  // a url() with a colour after it
  bool strokeOn = false;
  bool strokeIsReference = false;
  bool strokeIsCurrentColour = false;
  std::string strokeReference;
  LGuiColorAlpha strokeColour;
  bool strokeFallback = false;
  LGuiColorAlpha colour;  // currentColor
  float fillOpacity = 1;
  float strokeOpacity = 1;
  float opacity = 1;  // the element's own, applied to everything below it
  float layerOpacity = 1;  // the element's own, laid on its drawing as one layer
  float inheritedOpacity = 1;
  int fillRule = 0;
  int clipRule = 0;
  LSVGLength strokeWidth = {1, false, true};
  int lineJoin = 0;
  float miterLimit = 4;
  int lineCap = 0;
  std::vector<float> dashes;
  LSVGLength dashOffset;
  bool strokeBeforeFill = false;  // paint-order puts the stroke before the fill
  bool visible = true;
  int clipIndex = -1;  // the clip path in force (the reader's list), -1 none

  // Text.
  bool inText = false;
  int textAnchor = 0;
  std::string fontFamily = "Arial";
  int fontWeight = 400;
  float fontSize = 16;
  bool italic = false;
  bool underline = false;
  bool lineThrough = false;
  bool overline = false;
  bool decorationDeclared = false;  // this element sets text-decoration
  // The decorations' colour: the fill of the element that declared them, where it is one.
  bool hasDecorationColour = false;
  LGuiColorAlpha decorationColour;
  float letterSpacing = 0;
  // The baseline the text sits on at its position: that of the element's text (inherited) and
  // the one an element aligns to within its parent's (its own only); kBaselineAuto for the
  // alphabetic one.
  int dominantBaseline = 0;
  int alignmentBaseline = 0;
  // How far the element's text is raised: units plus a factor of its own font size.
  float baselineShift = 0;
  float baselineShiftEm = 0;
  float textLength = -1;  // the advance the element's text is spread or drawn together to; -1 none
  bool lengthAdjustGlyphs = false;  // lengthAdjust="spacingAndGlyphs": the glyphs stretch too
  bool preserveSpace = false;  // xml:space="preserve"
  float rotate = 0;
  std::vector<float> listX, listY, listDx, listDy, listRotate;  // this element's own
  // Markers: ids of marker elements for the first, middle and last vertices.
  std::string markerStart, markerMid, markerEnd;
};

// Whether any of the lengths that resolve against the viewport (width, height, stroke-width, x,
// y, cx, cy, r, fx, fy, rx, ry, x1, y1, x2, y2) is still a percentage to be resolved.
bool HasPendingRelativeLengths(const LSVGStyleState& state);

class LSVGReader {
 public:
  // Over an SVG in memory (the bytes must outlive ParseSource) or an open file; dpi converts
  // absolute units (96 for every caller).
  LSVGReader(const uint8_t* data, uint64_t size, int dpi);
  LSVGReader(LBufferedFileReader* file, int dpi);
  ~LSVGReader();
  LSVGReader(const LSVGReader&) = delete;
  LSVGReader& operator=(const LSVGReader&) = delete;

  // The folder relative picture paths are resolved in; pictures outside it, absolute paths and
  // URLs are refused. Without a folder only data: pictures load.
  void SetBaseFolder(const std::string& folder) { baseFolder_ = folder; }

  // Reads and parses the whole source: 0 done, 1 cancelled, 2 refused (nesting or entities
  // beyond their bounds, out of memory). A gzip-compressed source is unpacked first.
  int ParseSource(LProgressHandler* progress);
  // Walks the document into the page: 0 done, 1 cancelled, 2 failed.
  int BuildPage(LProgressHandler* progress, LDrawingPage* page);

  // ---- Value syntax, shared with the size reduction and the tests.
  // Reads a length with its unit at text; returns the characters consumed (0: no number).
  uint64_t ParseLength(const char* text, float* value, bool* present, bool* percent,
                       float percentFactor) const;
  // Sets out from a colour text; false (out unchanged) when it is none.
  static bool ParseColour(const char* text, LGuiColorAlpha* out);

 private:
  friend class LSVGTextBuilder;
  struct Clip;
  struct CssRule;
  struct CssCompound;

  // Structure (LSVGReader.cpp).
  void ReadDocumentInfo();
  void ScanDocument(const LXmlNode& node, uint32_t depth);
  int WalkChildren(const LXmlNode& parent);
  int DispatchElement(const LXmlNode& node, bool viaUse);
  int DispatchKind(const LXmlNode& node, int kind, bool viaUse);
  int SvgElement(const LXmlNode& node, bool root);
  int GroupElement(const LXmlNode& node);
  int SwitchElement(const LXmlNode& node);
  int UseElement(const LXmlNode& node);
  void FinishPage();
  // Where the clip path the value refers to is in fractions of a box: the box (x, y, width,
  // height) of what walk draws, in the user space of the element on top, the walk made once
  // more as outlines. Zeros elsewhere, and when it draws nothing.
  void ClipBox(const char* clip, const std::function<void()>& walk, float box[4]);
  // The box (x, y, width, height) of what walk draws in the user space of the element on top,
  // the walk made once more as outlines (texts as their glyphs' cells); zeros when it draws
  // nothing.
  void MeasureBox(const std::function<void()>& walk, float box[4]);
  // What the use on top draws, placed where its x and y put it: the walk a box measures.
  void WalkPlacedUse(const LXmlNode& node);
  // Lays the items added after before on the page as one layer with the opacity, through the
  // mask the element on top names: its region and content in space (the element's user space
  // to page space), or in bbox (x, y, width, height there) where its units say so.
  void MaskLayer(LDrawingItem* before, const float bbox[4], const float space[16], float opacity);
  // Whether the element or its content may paint with a paint server: a url() in its paint,
  // an attribute of it or its content, or a style rule.
  bool MayUsePaintServer(const LXmlNode& node) const;
  LSVGStyleState& Top() { return *stack_.back(); }
  const LSVGStyleState& Top() const { return *stack_.back(); }
  bool Push();
  void Pop();
  const LXmlNode* FindId(const std::string& id) const;
  void ExtendBounds(float x, float y);
  // Appends the item to the page; past the item bound it is deleted and the build fails.
  bool AddItem(LDrawingItem* item);
  // Gathers the items added after before into one layer laid on the page with the opacity.
  void MakeLayer(LDrawingItem* before, float opacity);
  bool MapViewBox(const float viewBox[4], float width, float height, int align, bool meet,
                  float out[16]) const;

  // Attributes and styles (SvgStyle.cpp).
  void ApplyAttributes(const LXmlNode& node);
  int SetAttribute(const char* name, const char* value, const char* elementName);
  // One stage of SetAttribute each: false for an attribute of another stage.
  bool SetGeometryAttribute(int attribute, const char* value);
  bool SetPaintAttribute(int attribute, const char* value);
  bool SetTextAttribute(int attribute, const char* value, const char* elementName);
  bool SetStructureAttribute(int attribute, const char* value);
  // A length kept only when the value holds one; a list of them resolved against the viewport.
  void ReadLength(const char* value, LSVGLength* out);
  void ReadLengthList(const char* value, std::vector<float>* out, LSVGLength* first, bool vertical);
  // Only the declarations marked !important, or only the others.
  void ApplyDeclarations(const char* text, const char* elementName, bool important);
  void ParseStyleSheet(const char* text);
  void ApplyStyleRules(const LXmlNode& node, bool important);
  float ResolveX(const LSVGLength& length) const;
  float ResolveY(const LSVGLength& length) const;
  float ResolveDiagonal(const LSVGLength& length) const;
  void ParsePaint(const char* value, bool stroke);
  void ParseHref(const char* value);
  void ParseAspect(const char* value, int* align, bool* meet) const;
  // A transform-origin value: the point (x, y) the transforms turn and scale about, its
  // percentages and keywords taken of a box width x height; false when the value is none.
  bool ParseTransformOrigin(const char* value, float width, float height, float* x,
                            float* y) const;
  // The element's transform-origin (attribute or style attribute); null when it has none.
  static const char* TransformOriginOf(const LXmlNode& node, std::string* storage);
  // The transform read into matrix made to act about (x, y).
  static void AboutOrigin(float matrix[16], float x, float y);

  // Geometry (SvgGeometry.cpp).
  bool ParseTransformList(const char* text, float target[16]) const;
  int ShapeElement(const LXmlNode& node);
  bool ParsePathData(const char* text, LDrawingPath* path, LGuiPath* collected);
  void AddCollected(const LGuiPath& geometry);
  void BeginItem(LDrawingItem* item);

  // Markers (SvgMarkers.cpp): the marker content placed at the vertices of a drawn shape.
  void DrawMarkers(const LDrawingShape& shape);
  // The overflow an element inherits from its parent in the document (not from where it is
  // used): the parent's own value, its parent's for "inherit", else the parent's initial one.
  bool InheritedOverflowVisible(const LXmlNode& element);
  // Adds the rectangle, mapped to page space by the transform, as a clip; its index.
  int AddRectangleClip(float x0, float y0, float x1, float y1, const float transform[16]);
  // The element's parent in the document (null for the root), from a map made on first use.
  const LXmlNode* ParentOf(const LXmlNode& node);
  bool ParseCssSelector(const std::string& selector, CssRule* rule);
  static bool ParseCssCompound(const std::string& text, size_t& i, CssCompound* compound);
  bool MatchesCssCompound(const LXmlNode& node, const CssCompound& compound);
  bool MatchesCssContext(const LXmlNode& node, const std::vector<CssCompound>& context);

  // Paints, clips (SvgPaint.cpp).
  void CopyStyleToItem(LDrawingShape* shape, const float bbox[4]);
  bool BuildPaint(bool stroke, const float bbox[4], LDrawingPaint* paint, int* spread);
  // Adds the element to a gradient's or pattern's chain of templates; false when it is in it
  // already (a cycle: no paint), or the chain passes the nesting bound (the build fails).
  bool EnterTemplate(std::vector<const LXmlNode*>* chain, const LXmlNode* node);
  bool BuildGradient(const LXmlNode& node, const float bbox[4], float alpha, LDrawingPaint* paint,
                     int* spread);
  bool BuildPattern(const LXmlNode& node, const float bbox[4], LDrawingPaint* paint);
  int ApplyClipPath(const char* value, const float bbox[4]);
  bool AttachClip(LDrawingItem* item);
  // Multiplies the alpha of the item's paints by factor: a layer of one item. Without force,
  // false (nothing changed) where that would not draw what the layer does: both paints, an
  // image, a pattern.
  static bool FoldOpacity(LDrawingItem* item, float factor, bool force);

  // Text (SvgText.cpp).
  int TextElement(const LXmlNode& node);
  int WalkTextChildren(const LXmlNode& parent);
  void EmitTextContent(const char* text);
  // Lays out collapsed text as characters of the open element at level.
  void PlaceTextContent(const std::string& content, size_t level);
  void EndTextChunk();
  // Spreads the spans the element placed from firstSpan on to its textLength.
  void SpreadToTextLength(const LSVGStyleState& s, size_t firstSpan);
  void FollowPath(const LXmlNode& textPath);
  void PlaceOnPath(const std::string& content);

  // Images (SvgImage.cpp).
  int ImageElement(const LXmlNode& node);
  // The picture's bytes from its data: URI or its file beside the SVG, with its type (the
  // data: subtype or the file's extension, lower case) and the file's resolved path.
  bool ReadPictureBytes(std::string* bytes, std::string* type, std::string* path);
  static bool DecodePicture(const std::string& bytes, const std::string& type, LMemoryBlock* png,
                            int* width, int* height);
  // A picture that is an SVG document, read into a page of its own within the bounds of this
  // one; null when it cannot be read, refers back to a document being read, or lies too deep.
  std::unique_ptr<LDrawingPage> ReadNestedDocument(const std::string& bytes,
                                                   const std::string& path);
  // The document's items placed where its page box (width x height) goes, cut at the viewport.
  void PlaceNestedDocument(LDrawingPage* document, float width, float height,
                           const float viewport[4], float x, float y, float w, float h);

  // Source.
  const uint8_t* memory_ = nullptr;
  uint64_t memorySize_ = 0;
  LBufferedFileReader* file_ = nullptr;
  int dpi_ = 96;
  std::string baseFolder_;

  LXmlNode document_;
  LSVGDocumentInfo info_;
  std::vector<std::unique_ptr<LSVGStyleState>> stack_;
  std::unordered_map<std::string, const LXmlNode*> ids_;
  std::vector<CssRule> rules_;
  std::unordered_map<std::string, std::vector<uint32_t>> rulesByKey_;
  std::vector<uint32_t> universalRules_;
  std::vector<Clip> clips_;
  LDrawingPage* page_ = nullptr;
  LGuiPath* collected_ = nullptr;  // where collect mode adds geometry
  float bounds_[4] = {};
  bool boundsSeen_ = false;
  LProgressHandler* progress_ = nullptr;
  uint32_t depth_ = 0;
  uint64_t visits_ = 0;
  uint64_t itemCount_ = 0;
  uint64_t itemLimit_ = kSvgMaxItems;
  uint64_t visitLimit_ = kSvgMaxElementVisits;
  // Documents read for pictures: how deep this one stands, the files of those it stands in, and
  // the count of them all (the outermost reader's).
  uint32_t imageDepth_ = 0;
  std::vector<std::string> documentChain_;
  uint32_t ownDocumentCount_ = 0;
  uint32_t* documentCount_ = &ownDocumentCount_;
  bool failed_ = false;  // a bound was hit: the build fails
  bool rootSeen_ = false;
  std::vector<const LXmlNode*> active_;  // references being drawn, for cycles
  // The elements whose fill and stroke context-fill and context-stroke take: the use or the
  // shape carrying the marker being drawn, innermost last.
  std::vector<const LSVGStyleState*> paintContexts_;
  // Collect mode measures a box: texts give their glyph cells rather than their outlines.
  bool cellBoxes_ = false;
  // The point the transform of the element whose attributes are being applied acts about.
  bool hasTransformOrigin_ = false;
  float transformOrigin_[2] = {};
  const LXmlNode* layerCandidate_ = nullptr;  // the element whose opacity may make a layer
  float patternScale_ = 1;
  uint32_t patternDepth_ = 0;
  // Tiles drawn so far, by pattern and placement: many items share one pattern.
  struct PatternTile {
    LImageBuffer image;
    std::shared_ptr<const LDrawingPage> cell;
  };
  std::unordered_map<std::string, PatternTile> patternTiles_;
  uint64_t patternPixels_ = 0;  // tile pixels the page's paints hold
  // Parents of the elements, mapped on first need; inherited overflow by element.
  std::unordered_map<const LXmlNode*, const LXmlNode*> parents_;
  std::unordered_map<const LXmlNode*, bool> inheritedOverflow_;

  // Text layout of the text element being read.
  struct TextState;
  std::unique_ptr<TextState> text_;
};

// Decodes SVG text into the page at 96 dpi with the reader (0, 1, 2) and marks the page as
// keeping transparency. baseFolder may be empty (no linked pictures).
int DecodeSvgToPage(LProgressHandler* progress, const uint8_t* data, uint64_t size,
                    const std::string& baseFolder, LDrawingPage* page);
