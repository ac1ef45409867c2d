// The drawing model: defaults of every item kind, paint copies, dashes, point and command lists,
// texts cut to their fields, matrix composition, and ownership of pages and documents (the
// sanitizer build catches leaks and double frees).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vector/LDrawingItems.h"
#include "vector/LDrawingMatrix.h"
#include "vector/LDrawingPage.h"

namespace {

bool IsIdentity(const float m[16]) {
  for (int i = 0; i < 16; ++i) {
    if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
  }
  return true;
}

bool SameColour(const LGuiColorAlpha& a, const LGuiColorAlpha& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// A 3 x 2 pattern tile of distinct pixels.
void MakeTile(LImageBuffer* tile) {
  ASSERT_TRUE(tile->Create(3, 2, 0));
  uint32_t* p = reinterpret_cast<uint32_t*>(tile->GetWritablePixels());
  for (uint64_t y = 0; y < 2; ++y) {
    uint32_t* row =
        reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p) + y * tile->GetStride());
    for (uint32_t x = 0; x < 3; ++x) row[x] = 0xFF000000u | (y << 8) | x;
  }
}

uint32_t TilePixel(const LImageBuffer& tile, int x, int y) {
  const uint8_t* row = tile.GetPixels() + uint64_t(y) * tile.GetStride();
  return reinterpret_cast<const uint32_t*>(row)[x];
}

std::vector<float> Floats(const float* p, uint64_t n) { return std::vector<float>(p, p + n); }

TEST(DrawingModel, EveryKindStartsAsTheModelSays) {
  std::vector<std::unique_ptr<LDrawingItem>> items;
  items.emplace_back(new LDrawingCircle);
  items.emplace_back(new LDrawingEllipse);
  items.emplace_back(new LDrawingLine);
  items.emplace_back(new LDrawingPolygon);
  items.emplace_back(new LDrawingPolyline);
  items.emplace_back(new LDrawingRectangle);
  items.emplace_back(new LDrawingPath);
  items.emplace_back(new LDrawingImage);
  items.emplace_back(new LDrawingText);
  for (int kind = 0; kind <= 8; ++kind) {
    const LDrawingItem& item = *items[kind];
    SCOPED_TRACE(kind);
    EXPECT_EQ(item.kind, kind);
    EXPECT_EQ(item.IsShape(), kind != LDrawingItem::kImage);
    EXPECT_EQ(item.next, nullptr);
    EXPECT_TRUE(item.clip.IsEmpty());
    EXPECT_EQ(item.clipRule, 0);
    EXPECT_STREQ(item.id, "");
    EXPECT_TRUE(IsIdentity(item.transform));
    for (float b : item.bounds) EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(Floats(item.maskRegion, 4), (std::vector<float>{-0.1f, -0.1f, 1.2f, 1.2f}));
    if (!item.IsShape()) continue;
    // A shape nobody styled strokes a 1-unit black outline and fills nothing.
    const auto& shape = static_cast<const LDrawingShape&>(item);
    EXPECT_EQ(shape.stroke.kind, LDrawingPaint::kSolid);
    EXPECT_TRUE(SameColour(shape.stroke.colour, MakeGuiColorAlpha(0, 0, 0, 255)));
    EXPECT_EQ(shape.strokeWidth, 1.0f);
    EXPECT_FALSE(shape.strokeWidthIsFraction);
    EXPECT_EQ(shape.fill.kind, LDrawingPaint::kNone);
    EXPECT_EQ(shape.miterLimit, 4.0f);
    EXPECT_EQ(shape.lineJoin + shape.lineCap + shape.dashStyle + shape.fillRule, 0);
    EXPECT_EQ(shape.spreadMethod, 0);
    EXPECT_EQ(shape.dashes.Get(), nullptr);
    EXPECT_EQ(shape.dashCount, 0u);
    EXPECT_EQ(shape.strokeOpacity, 1.0f);
    EXPECT_EQ(shape.fillOpacity, 1.0f);
  }
  const LDrawingPaint paint;
  EXPECT_EQ(paint.stops.stopCount, 0u);
  EXPECT_EQ(paint.spreadHint, 1);
  EXPECT_FALSE(paint.extendStart || paint.extendEnd);
  EXPECT_TRUE(IsIdentity(paint.gradientTransform));
  EXPECT_FALSE(paint.patternImage.IsValid());
  for (const LGuiColorAlpha& c : paint.stops.colors) {
    EXPECT_TRUE(SameColour(c, MakeGuiColorAlpha(0, 0, 0, 255)));
  }

  const LDrawingText text;
  EXPECT_STREQ(text.font.faceName, "");
  EXPECT_EQ(text.anchor, LDrawingText::kAnchorStart);
  EXPECT_TRUE(text.spans.IsEmpty());
  const LDrawingImage image;
  EXPECT_EQ(image.data.GetSize(), 0u);
  EXPECT_EQ(image.width.value, 0.0f);

  const LDrawingPage page;
  EXPECT_EQ(page.mmPerUnitX, 1.0f);
  EXPECT_EQ(page.mmPerUnitY, 1.0f);
  EXPECT_EQ(page.bitDepth, 0);
  EXPECT_EQ(page.viewBoxWidth, 0.0f);
  EXPECT_TRUE(IsIdentity(page.pageTransform));
  EXPECT_TRUE(page.items.IsEmpty());
}

TEST(DrawingModel, TextsAreCutToTheirFieldsAtCharacterBoundaries) {
  // 258 ASCII bytes, then a 2-byte character that would end at byte 260: it is left out
  // rather than split.
  std::string text(258, 'a');
  text += "\xC3\xA9tail";
  LDrawingItem item(LDrawingItem::kPath, text.c_str());
  EXPECT_EQ(strlen(item.id), 258u);
  item.SetId(std::string(400, 'b').c_str());
  EXPECT_EQ(strlen(item.id), 259u);
  item.SetId(item.id);  // its own text
  EXPECT_EQ(strlen(item.id), 259u);
  item.SetId(item.id + 9);  // a part of it
  EXPECT_EQ(strlen(item.id), 250u);
  item.SetId(nullptr);
  EXPECT_STREQ(item.id, "");

  LDrawingText drawingText;
  drawingText.SetFontFamily("Noto Sans");
  EXPECT_STREQ(drawingText.font.faceName, "Noto Sans");
  ASSERT_TRUE(drawingText.AppendSpan("Hello", 10, 20, 30));
  ASSERT_TRUE(drawingText.AppendSpan(std::string(300, 'x').c_str(), 1, 2));
  ASSERT_TRUE(drawingText.AppendSpan(nullptr, 0, 0));
  const LDrawingTextSpan* span = drawingText.spans.First();
  EXPECT_STREQ(span->text, "Hello");
  EXPECT_EQ(Floats(&span->x, 3), (std::vector<float>{10, 20, 30}));
  EXPECT_EQ(strlen(span->next->text), 259u);
  EXPECT_STREQ(drawingText.spans.Last()->text, "");
  EXPECT_EQ(drawingText.spans.Count(), 3u);
}

TEST(DrawingModel, PaintCopiesTakeWhatEachCopyPromises) {
  LDrawingPaint source;
  source.kind = LDrawingPaint::kLinearGradient;
  source.colour = MakeGuiColorAlpha(10, 20, 30, 40);
  for (uint64_t i = 0; i < LDrawingPaint::kMaxStops; ++i) {
    source.stops.positions[i] = float(i) / 20;
    source.stops.colors[i] = MakeGuiColorAlpha(uint8_t(i), 0, 0);
  }
  source.stops.stopCount = 25;  // more than the arrays hold
  const float geometry[4] = {1, 2, 3, 4};
  memcpy(source.geometry, geometry, sizeof(geometry));
  source.gradientTransform[12] = 7;
  source.spreadHint = 2;
  source.extendStart = source.extendEnd = true;

  // Into a shape's paint: no spread hint, no extend flags.
  LDrawingPaint target;
  EXPECT_TRUE(target.CopyFrom(source));
  EXPECT_EQ(target.kind, LDrawingPaint::kLinearGradient);
  EXPECT_TRUE(SameColour(target.colour, source.colour));
  EXPECT_EQ(target.stops.stopCount, 20u);
  EXPECT_EQ(target.stops.positions[19], source.stops.positions[19]);
  EXPECT_TRUE(SameColour(target.stops.colors[19], source.stops.colors[19]));
  EXPECT_EQ(Floats(target.geometry, 4), Floats(geometry, 4));
  EXPECT_EQ(target.gradientTransform[12], 7.0f);
  EXPECT_EQ(target.spreadHint, 1);
  EXPECT_FALSE(target.extendStart || target.extendEnd);

  // Into a fill: the hint becomes the shape's spread method.
  LDrawingRectangle rectangle;
  EXPECT_TRUE(rectangle.SetFillFromPaint(source));
  EXPECT_EQ(rectangle.fill.kind, LDrawingPaint::kLinearGradient);
  EXPECT_EQ(rectangle.spreadMethod, 2);
  EXPECT_EQ(rectangle.fill.spreadHint, 1);

  // Full assignment and copy construction carry everything; self-assignment changes nothing.
  LDrawingPaint assigned;
  assigned = source;
  LDrawingPaint constructed(source);
  for (const LDrawingPaint* p : {&assigned, &constructed}) {
    EXPECT_EQ(p->stops.stopCount, 20u);
    EXPECT_EQ(p->spreadHint, 2);
    EXPECT_TRUE(p->extendStart && p->extendEnd);
  }
  LDrawingPaint& alias = assigned;
  assigned = alias;
  EXPECT_TRUE(assigned.CopyFrom(alias));
  EXPECT_EQ(assigned.stops.stopCount, 20u);
  EXPECT_EQ(assigned.geometry[3], 4.0f);
}

TEST(DrawingModel, PatternTilesAreCopiedDeeplyOrEmptied) {
  LDrawingPaint source;
  source.kind = LDrawingPaint::kImagePattern;
  MakeTile(&source.patternImage);

  LDrawingPaint target;
  ASSERT_TRUE(target.CopyFrom(source));
  ASSERT_TRUE(target.patternImage.IsValid());
  EXPECT_NE(target.patternImage.GetPixels(), source.patternImage.GetPixels());
  EXPECT_EQ(TilePixel(target.patternImage, 2, 1), 0xFF000102u);
  // Later changes to the source do not reach the copy.
  const uint32_t red = 0xFFFF0000u;
  source.patternImage.Fill(&red);
  EXPECT_EQ(TilePixel(target.patternImage, 2, 1), 0xFF000102u);

  // A source without a tile empties the target's tile.
  LDrawingPaint noTile;
  noTile.kind = LDrawingPaint::kImagePattern;
  EXPECT_TRUE(target.CopyFrom(noTile));
  EXPECT_FALSE(target.patternImage.IsValid());

  // Other kinds do not touch the tile.
  LDrawingPaint solid;
  solid.kind = LDrawingPaint::kSolid;
  ASSERT_TRUE(target.CopyFrom(source));
  EXPECT_TRUE(target.CopyFrom(solid));
  EXPECT_TRUE(target.patternImage.IsValid());

  // Shapes own both paints' tiles; a copy made into a stroke lives as long as the shape.
  auto shape = std::make_unique<LDrawingCircle>();
  ASSERT_TRUE(shape->stroke.CopyFrom(source));
  ASSERT_TRUE(shape->SetFillFromPaint(source));
  EXPECT_EQ(TilePixel(shape->fill.patternImage, 0, 0), red);
}

TEST(DrawingModel, DashesAreOwnedCopies) {
  LDrawingLine line;
  std::vector<float> values = {5, 3, 2};
  ASSERT_TRUE(line.SetDashes(values.data(), values.size()));
  values[0] = 99;
  EXPECT_EQ(Floats(line.dashes.Get(), line.dashCount), (std::vector<float>{5, 3, 2}));
  const float two[2] = {1, 4};
  ASSERT_TRUE(line.SetDashes(two, 2));
  EXPECT_EQ(Floats(line.dashes.Get(), line.dashCount), (std::vector<float>{1, 4}));
  // No values: no dashes, never a count over an unfilled array.
  EXPECT_TRUE(line.SetDashes(nullptr, 4));
  EXPECT_EQ(line.dashes.Get(), nullptr);
  EXPECT_EQ(line.dashCount, 0u);
  EXPECT_TRUE(line.SetDashes(two, 0));
  EXPECT_EQ(line.dashCount, 0u);
  // A count no memory can hold is refused cleanly.
  EXPECT_FALSE(line.SetDashes(two, uint64_t(1) << 62));
  EXPECT_EQ(line.dashes.Get(), nullptr);
  EXPECT_EQ(line.dashCount, 0u);
}

TEST(DrawingModel, PointListsCopyAndFlatten) {
  LDrawingPointList list;
  LArray<float> pairs;
  uint64_t count = 7;
  EXPECT_TRUE(PointListToArray(list, &pairs, &count));  // no points: nothing changes
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(pairs.Get(), nullptr);

  LDrawingPolyline source;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(source.AppendPoint(float(i), float(10 * i)));
  LDrawingPolygon polygon(&source.points);
  // The polygon holds its own nodes, in order.
  source.points.First()->x = 42;
  ASSERT_TRUE(PointListToArray(polygon.points, &pairs, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Floats(pairs.Get(), 2 * count), (std::vector<float>{0, 0, 1, 10, 2, 20}));
  ASSERT_TRUE(polygon.AppendPoint(3, 30));  // appends after the copied tail
  EXPECT_EQ(polygon.points.Last()->y, 30.0f);
  ASSERT_TRUE(PointListToArray(polygon.points, &pairs, &count));  // replaces the array
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(pairs[7], 30.0f);
  EXPECT_EQ(source.points.Count(), 3u);
}

TEST(DrawingModel, ListsKeepOrderAndTheirTailThroughRemovals) {
  LDrawingPage page;
  LDrawingItem* made[4];
  for (int i = 0; i < 4; ++i) {
    made[i] = new LDrawingRectangle;
    page.AppendItem(made[i]);
  }
  EXPECT_EQ(page.items.Count(), 4u);
  EXPECT_TRUE(page.items.Remove(made[3]));  // the last: the tail moves back
  EXPECT_EQ(page.items.Last(), made[2]);
  EXPECT_TRUE(page.items.Remove(made[0]));  // the first
  EXPECT_EQ(page.items.First(), made[1]);
  auto stranger = std::make_unique<LDrawingRectangle>();
  EXPECT_FALSE(page.items.Remove(stranger.get()));
  EXPECT_FALSE(page.items.Remove(nullptr));
  page.AppendItem(nullptr);  // nothing to take
  EXPECT_EQ(page.items.Count(), 2u);
  auto* appended = new LDrawingCircle;
  page.AppendItem(appended);
  std::vector<LDrawingItem*> order;
  for (LDrawingItem* it = page.items.First(); it; it = it->next) order.push_back(it);
  EXPECT_EQ(order, (std::vector<LDrawingItem*>{made[1], made[2], appended}));
  page.items.RemoveAll();
  EXPECT_EQ(page.items.Last(), nullptr);
  page.AppendItem(new LDrawingLine);
  EXPECT_EQ(page.items.Count(), 1u);

  LDrawingList<LDrawingItem> moved(std::move(page.items));
  EXPECT_TRUE(page.items.IsEmpty());
  EXPECT_EQ(page.items.Last(), nullptr);
  EXPECT_EQ(moved.Count(), 1u);
}

TEST(DrawingModel, PathCommandsHoldTheirCoordinates) {
  LDrawingPath path;
  const float move[2] = {1, 2}, cubic[6] = {3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(path.AppendCommand(LDrawingPathCommand::kMoveTo, move, 2));
  ASSERT_TRUE(path.AppendCommand(LDrawingPathCommand::kCubicTo, cubic, 6));
  ASSERT_TRUE(path.AppendCommand(LDrawingPathCommand::kClose + 1, nullptr, 0));
  EXPECT_FALSE(path.AppendCommand(16, move, 2));
  EXPECT_FALSE(path.AppendCommand(-1, move, 2));
  EXPECT_FALSE(path.AppendCommand(LDrawingPathCommand::kLineTo, move, uint64_t(1) << 62));
  ASSERT_EQ(path.commands.Count(), 3u);
  const LDrawingPathCommand* c = path.commands.First();
  EXPECT_EQ(Floats(c->coordinates.Get(), c->coordinateCount), Floats(move, 2));
  c = c->next;
  EXPECT_EQ(c->type, 4);
  EXPECT_EQ(LDrawingPathCommand::kLetters[c->type], 'C');
  EXPECT_EQ(Floats(c->coordinates.Get(), c->coordinateCount), Floats(cubic, 6));
  c = c->next;
  EXPECT_EQ(LDrawingPathCommand::kLetters[c->type], 'z');
  EXPECT_EQ(c->coordinateCount, 0u);
  EXPECT_EQ(c->coordinates.Get(), nullptr);
}

TEST(DrawingModel, ClipPathsRebuildTheirPlatformPathAfterChanges) {
  LDrawingEllipse item;
  const float two[4] = {0, 0, 10, 0};
  item.clip.AddLines(two, 2);
  // Two points and no open figure: a start with the first point and a one-point polyline.
  ASSERT_EQ(item.clip.GetSegmentCount(), 2u);
  EXPECT_EQ(item.clip.GetSegment(0).type, LGuiPathSegment::kStart);
  EXPECT_EQ(item.clip.GetSegment(1).type, LGuiPathSegment::kPolyline);
  EXPECT_EQ(item.clip.GetSegment(1).GetPointCount(), 1u);
  EXPECT_EQ(item.clip.GetCGPath()->Verbs().size(), 2u);
  const float more[4] = {10, 10, 0, 10};
  item.clip.AddLines(more, 2);  // the figure is open: both points continue it
  item.clip.CloseFigure();
  EXPECT_EQ(item.clip.GetCGPath()->Verbs().size(), 5u);
  LBoundingBox2T<float> box = item.clip.GetBounds();
  EXPECT_EQ(Floats(&box.left, 4), (std::vector<float>{0, 0, 10, 10}));
}

TEST(DrawingModel, MatricesComposeNewTransformsFirst) {
  float m[16];
  SetDrawingMatrix(m, LAffineTransform::Translation(10, 0));
  float t[16];
  SetDrawingMatrix(t, LAffineTransform::Scaling(2, 3));
  ConcatDrawingMatrix(m, t);  // scale in the translated space, then translate
  double x = 1, y = 1;
  LAffineTransform::FromMatrix16(m).Apply(x, y);
  EXPECT_DOUBLE_EQ(x, 12);
  EXPECT_DOUBLE_EQ(y, 3);
  EXPECT_EQ(m[10], 1.0f);
  EXPECT_EQ(m[15], 1.0f);

  // An item's transform, then its page's: item x page.
  LDrawingPage page;
  SetDrawingMatrix(page.pageTransform, LAffineTransform{0, 1, -1, 0, 0, 0});  // quarter turn
  LDrawingCircle item;
  SetDrawingMatrix(item.transform, LAffineTransform::Translation(5, 0));
  float toPage[16];
  memcpy(toPage, page.pageTransform, sizeof(toPage));
  ConcatDrawingMatrix(toPage, item.transform);
  x = 1, y = 0;
  LAffineTransform::FromMatrix16(toPage).Apply(x, y);
  EXPECT_NEAR(x, 0, 1e-6);
  EXPECT_NEAR(y, 6, 1e-6);
}

// A page holding one item of every kind with everything it can own.
LDrawingPage* MakeFullPage() {
  auto* page = new LDrawingPage;
  LDrawingPaint tiled;
  tiled.kind = LDrawingPaint::kImagePattern;
  MakeTile(&tiled.patternImage);
  const float dash[2] = {3, 1};
  const float square[8] = {0, 0, 4, 0, 4, 4, 0, 4};
  auto dress = [&](LDrawingShape* shape) {
    shape->SetId("shape");
    shape->stroke.CopyFrom(tiled);
    shape->SetFillFromPaint(tiled);
    shape->SetDashes(dash, 2);
    shape->clip.AddLines(square, 4);
    shape->clip.CloseFigure();
    shape->clip.GetCGPath();  // a cached platform path to release too
    page->AppendItem(shape);
  };
  dress(new LDrawingCircle);
  dress(new LDrawingEllipse);
  dress(new LDrawingLine);
  auto* polygon = new LDrawingPolygon;
  polygon->AppendPoint(1, 1);
  polygon->AppendPoint(2, 2);
  dress(polygon);
  auto* polyline = new LDrawingPolyline(&polygon->points);
  dress(polyline);
  dress(new LDrawingRectangle);
  auto* path = new LDrawingPath;
  path->AppendCommand(LDrawingPathCommand::kMoveTo, square, 2);
  path->AppendCommand(LDrawingPathCommand::kArcTo, square, 7);
  dress(path);
  auto* text = new LDrawingText;
  text->AppendSpan("one", 0, 0);
  text->AppendSpan("two", 5, 0);
  dress(text);
  auto* image = new LDrawingImage;
  const uint8_t png[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  image->SetData(png, sizeof(png));
  image->clip.AddLines(square, 4);
  page->AppendItem(image);
  return page;
}

TEST(DrawingModel, PagesAndDocumentsReleaseEverythingTheyOwn) {
  delete MakeFullPage();

  LDrawingDocument document;
  EXPECT_EQ(document.GetPage(0), nullptr);
  ASSERT_TRUE(document.ResetPages(3));
  EXPECT_EQ(document.GetPageCount(), 0u);
  ASSERT_TRUE(document.SetPage(0, MakeFullPage()));
  ASSERT_TRUE(document.SetPage(1, nullptr));  // a slot in use while its load runs
  EXPECT_EQ(document.GetPageCount(), 2u);
  EXPECT_EQ(document.GetPage(1), nullptr);
  EXPECT_FALSE(document.SetPage(3, new LDrawingPage));  // out of range: deleted, not leaked
  ASSERT_TRUE(document.SetPage(0, MakeFullPage()));     // replaces and deletes the old page
  LDrawingPage* same = document.GetPage(0);
  ASSERT_TRUE(document.SetPage(0, same));  // the same page again stays alive
  EXPECT_EQ(document.GetPage(0)->items.Count(), 9u);

  // Appending grows the array and keeps the pages in their slots.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(document.AppendPage(new LDrawingPage));
  EXPECT_EQ(document.GetPageCount(), 8u);
  EXPECT_GE(document.GetCapacity(), 8u);
  EXPECT_EQ(document.GetPage(0), same);
  EXPECT_EQ(document.GetPage(1), nullptr);

  std::unique_ptr<LDrawingPage> taken(document.TakePage(0));
  EXPECT_EQ(taken.get(), same);
  EXPECT_EQ(document.GetPage(0), nullptr);
  EXPECT_EQ(document.TakePage(100), nullptr);

  ASSERT_TRUE(document.ResetPages(2));  // releases the old pages
  EXPECT_EQ(document.GetPageCount(), 0u);
  ASSERT_TRUE(document.AppendPage(MakeFullPage()));
  EXPECT_FALSE(document.ResetPages(uint64_t(1) << 61));  // refused: no pages, no array
  EXPECT_EQ(document.GetCapacity(), 0u);
  ASSERT_TRUE(document.AppendPage(MakeFullPage()));  // the destructor releases this one
}

}  // namespace
