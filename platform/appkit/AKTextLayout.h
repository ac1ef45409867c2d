// Lays out the text of a storage with pango: paragraphs stacked downwards, wrapped at a width or
// kept on one line each. A paragraph that is not wrapped is laid out in segments of a few hundred
// characters side by side, so that typing into a very long line shapes only the segment it
// changes, and drawing shapes nothing that is out of sight. Only what an edit touched is laid out
// again. Positions are points relative to the layout's top-left corner; indexes are UTF-16 units
// of the storage.
#pragma once

#include <vector>

#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKTextStorage.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

class AKTextLayout : public AKTextStorageObserver {
 public:
  explicit AKTextLayout(AKTextStorage* storage);
  ~AKTextLayout() override;
  AKTextLayout(const AKTextLayout&) = delete;
  AKTextLayout& operator=(const AKTextLayout&) = delete;

  // The width lines are aligned in; with wraps set they also break at it (width > 0).
  void SetContainerWidth(double width, bool wraps);
  bool Wraps() const { return wraps_; }
  void SetDefaultFont(const AKFont& font);
  void SetDefaultColor(const AKColor& color) { color_ = color; }
  void SetDefaultAlignment(int alignment);
  // Shows every character as a bullet.
  void SetSecure(bool on);

  // Width of the widest line and the height of all lines (one empty line at least).
  AKSize GetUsedSize();
  double GetDefaultLineHeight() const { return font_.GetLineHeight(); }

  // Geometry.
  AKRect CaretRect(size_t index);
  size_t IndexAtPoint(const AKPoint& point);
  void SelectionRects(AKRange range, std::vector<AKRect>* out);
  // The visual line around an index: its characters (the line break excluded).
  AKRange LineRangeAtIndex(size_t index);
  // Number of visual lines.
  size_t GetLineFragmentCount();

  // Character and word steps (surrogate pairs and combining marks stay whole).
  size_t NextCharacter(size_t index) const;
  size_t PreviousCharacter(size_t index) const;
  size_t NextWordEnd(size_t index) const;
  size_t PreviousWordStart(size_t index) const;
  AKRange WordRangeAt(size_t index) const;

  // Draws the lines that meet clip (layout coordinates) with the layout's origin at origin.
  void Draw(cairo_t* cr, const AKPoint& origin, const AKRect& clip);

  // Number of segments (for tests of the incremental layout) and of segments shaped so far.
  size_t GetSegmentCount() const { return segs_.size(); }
  uint64_t GetShapeCount() const { return shapes_; }

  void TextStorageEdited(const AKRange& edited, ptrdiff_t delta, bool charactersChanged) override;

 private:
  struct Segment {
    size_t start = 0;
    size_t length = 0;      // with the line break that ends the paragraph
    size_t textLength = 0;  // without it
    PangoLayout* layout = nullptr;
    std::string utf8;
    double x = 0, y = 0, width = 0, height = 0;
    bool paragraphStart = true;
    bool endsParagraph = true;
    bool dirty = true;
  };

  void Rebuild(size_t from, size_t to, size_t textStart, size_t textEnd, bool firstStartsParagraph,
               bool lastEndsParagraph);
  void AppendParagraphSegments(size_t start, size_t end, std::vector<Segment>* out,
                               bool firstStartsParagraph, bool lastEndsParagraph);
  void ShapeSegment(Segment& s);
  void EnsureLayout();
  size_t SegmentAt(size_t index) const;
  size_t ByteOffset(const Segment& s, size_t local) const;
  size_t UnitOffset(const Segment& s, size_t byte) const;
  const AKParagraphStyle* StyleAt(size_t index) const;
  void Clear();

  AKTextStorage* storage_;
  std::vector<Segment> segs_;
  AKFont font_;
  AKColor color_ = AKColor::Black();
  AKSize used_;
  double width_ = 0;
  uint64_t shapes_ = 0;
  int alignment_ = 4;
  bool wraps_ = false;
  bool secure_ = false;
  bool geometryDirty_ = true;
};
