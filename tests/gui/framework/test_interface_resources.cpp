// Interface resources: the search order of image resources, icons, cursor files with their hot
// spots, damaged files that fail cleanly, state images, theme colours, font weights and frames.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "codecs/LImageFrame.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/LIconCursorFile.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiFont.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/LThemeColors.h"
#include "image/model/PixelFormats.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "tests/support/TestSupport.h"

namespace {

// Icon and cursor files store their numbers low byte first, whatever the machine's own order.
void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// An icon (type 1) or cursor (type 2) file with one 32-bit image of size x size whose pixels are
// one colour, and the hot spot in the directory entry.
std::string MakeIconFile(int type, int size, uint32_t argb, int hotX, int hotY) {
  std::string dib;
  Put32(dib, 40);
  Put32(dib, uint32_t(size));
  // The header's height counts the colour rows and the mask rows together, hence twice the side.
  Put32(dib, uint32_t(size * 2));
  Put16(dib, 1);
  Put16(dib, 32);
  // Six zero fields fill the header up to the 40 bytes it announces: 16 are written before them
  // and 24 here.
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  // Written low byte first, each pixel lies in the file as blue, green, red, alpha. Rows are
  // stored bottom up, which does not matter with a single colour.
  for (int i = 0; i < size * size; ++i) Put32(dib, argb);
  // The mask has one bit per pixel and its rows are padded to 4 bytes: a side of 16 takes 4 * 16 =
  // 64 bytes, a side of 32 takes 4 * 32 = 128.
  dib.append(size_t(((size + 31) / 32) * 4 * size), '\0');  // mask: all opaque
  std::string file;
  Put16(file, 0);
  Put16(file, uint16_t(type));
  Put16(file, 1);
  // Width and height have one byte each in the directory entry, so the side must stay below 256.
  file += char(size);
  file += char(size);
  file += char(0);
  file += char(0);
  // These two words depend on the type: a cursor keeps its hot spot here, an icon its plane count
  // (1) and bits per pixel (32).
  Put16(file, uint16_t(type == 2 ? hotX : 1));
  Put16(file, uint16_t(type == 2 ? hotY : 32));
  Put32(file, uint32_t(dib.size()));
  // The image starts after the 6-byte file header and one 16-byte entry, at byte 22. The damaged
  // files further down are patched at positions counted from there.
  Put32(file, 22);
  return file + dib;
}

std::string MakePng(int w, int h, uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  // cairo hands over the PNG in pieces, so the callback appends each one to the string passed as
  // its closure.
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(s);
  return bytes;
}

// Expects an image surface with 4 bytes per pixel and returns its top left pixel in cairo's form:
// alpha in the high byte, colours premultiplied. Copying the bytes avoids reading them through a
// pointer of another type.
uint32_t FirstPixel(cairo_surface_t* s) {
  uint32_t p;
  memcpy(&p, cairo_image_surface_get_data(s), 4);
  return p;
}

class InterfaceResources : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"cur", "icns", "tiff", "png", "jpg"}) {
      mkdir(dir.file(sub).c_str(), 0755);
    }
    SetInterfaceResourcesFolder(dir.path().c_str());
    // Loaded cursors are kept by number, so one from an earlier test could otherwise answer for a
    // file written here.
    ForgetCursorResources();
  }
  void TearDown() override {
    // The folder setting and the kept cursors outlive the fixture. Both are cleared so that later
    // tests, such as the one for the program's own cursors, do not depend on this directory.
    SetInterfaceResourcesFolder(nullptr);
    ForgetCursorResources();
  }
  void Write(const std::string& relative, const std::string& bytes) {
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(qvtest::WriteFile(dir.file(relative), bytes));
  }
  qvtest::TempDir dir;
};

TEST_F(InterfaceResources, SearchOrderOfNamedAndNumberedResources) {
  Write("png/42.png", MakePng(4, 4, 0xFF0000FF));
  Write("jpg/43.jpg", "not really a JPEG");
  Write("png/44.png", MakePng(6, 3, 0xFF00FF00));
  LGuiCocoaImage image;
  EXPECT_TRUE(image.LoadResource("42"));
  int w = 0, h = 0;
  EXPECT_TRUE(image.GetSize(&w, &h));
  EXPECT_EQ(w, 4);
  // A damaged file of the right name gives no image and no crash.
  EXPECT_FALSE(image.LoadResource("43"));
  // The picture loaded from 42 is gone as well: a failed load empties the object instead of
  // keeping its old contents.
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_FALSE(image.LoadResource("99"));
  EXPECT_TRUE(image.LoadResourceId(44));
  EXPECT_FALSE(image.LoadResourceId(43));  // numbered look-ups do not search the JPEG folder
  // The stored image is 6 x 3, so this request doubles both sides.
  EXPECT_TRUE(image.LoadResourceScaled(44, 12, 6));
  image.GetSize(&w, &h);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 6);
  LGuiIcon icon;
  // An icon with nothing loaded does not just answer false, it also writes the size: the width was
  // 12 before this call and is 0 after it.
  EXPECT_FALSE(icon.GetSize(&w, &h));
  EXPECT_EQ(w, 0);
  EXPECT_TRUE(icon.LoadResource(44));
  EXPECT_TRUE(icon.GetSize(&w, &h));
  EXPECT_EQ(w, 6);
}

TEST_F(InterfaceResources, CursorHotSpotsFromTheFileOrTheCentre) {
  Write("cur/375.cur", MakeIconFile(2, 32, 0xFF102030, 5, 7));
  // With -1 for both coordinates the hot spot comes from the file. Its 5 and 7 differ, so swapped
  // axes would show.
  ASSERT_TRUE(SetCursorResource(375, -1, -1));
  AKCursor* cursor = AKCursor::Current();
  EXPECT_EQ(cursor->GetKind(), AKCursor::kImage);
  EXPECT_EQ(cursor->GetHotSpot().x, 5);
  EXPECT_EQ(cursor->GetHotSpot().y, 7);
  EXPECT_EQ(AKHeadlessHost::GetDefault()->GetCursor(), cursor);
  // The colour is opaque, so premultiplying leaves it unchanged and the exact value can be
  // expected.
  EXPECT_EQ(FirstPixel(cursor->GetImage()), 0xFF102030u);
  // The second request takes the kept cursor, even when the file is gone.
  Write("cur/375.cur", "");
  ASSERT_TRUE(SetCursorResource(375, -1, -1));
  // Comparing pointers shows that the very same cursor object came back, not an equal one made
  // anew.
  EXPECT_EQ(AKCursor::Current(), cursor);
  // An icon file (type 1) has no hot spot: the image centre less one.
  Write("cur/374.cur", MakeIconFile(1, 16, 0xFFFFFFFF, 0, 0));
  ASSERT_TRUE(SetCursorResource(374, -1, -1));
  // 16 / 2 - 1 = 7. The entry of this icon holds 1 and 32 where a cursor has its hot spot, so
  // ignoring the file type would give (1, 32).
  EXPECT_EQ(AKCursor::Current()->GetHotSpot().x, 7);
  EXPECT_EQ(AKCursor::Current()->GetHotSpot().y, 7);
  // No file, no cursor, and the current one stays.
  EXPECT_FALSE(SetCursorResource(373, -1, -1));
  EXPECT_EQ(AKCursor::Current()->GetHotSpot().x, 7);
  SetArrowCursor();
  EXPECT_EQ(AKCursor::Current(), AKCursor::Arrow());
}

TEST(InterfaceCursors, TheProgramsOwnCursorsLoad) {
  // This test has no fixture, so it drops the kept cursors itself, here and again at its end.
  ForgetCursorResources();
  for (auto set : {SetMoveCursor, SetSizeNESWCursor, SetWaitCursor}) {
    // Going back to the arrow first keeps a setter that does nothing from passing on the cursor
    // the one before it left.
    SetArrowCursor();
    set();
    AKCursor* cursor = AKCursor::Current();
    ASSERT_EQ(cursor->GetKind(), AKCursor::kImage);
    // The image centre less one again: 32 / 2 - 1 = 15.
    EXPECT_EQ(cursor->GetHotSpot().x, 15);
    EXPECT_EQ(cairo_image_surface_get_width(cursor->GetImage()), 32);
  }
  AKCursor* before = AKCursor::Current();
  SetSizeNWSECursor();  // leaves the cursor as it is
  EXPECT_EQ(AKCursor::Current(), before);
  { LCursorScope scope; }
  // After the scope has ended the arrow is current, not the cursor that was set before it.
  EXPECT_EQ(AKCursor::Current(), AKCursor::Arrow());
  ForgetCursorResources();
}

TEST_F(InterfaceResources, DamagedIconAndCursorFilesFailCleanly) {
  // The undamaged bytes must decode first; otherwise the failures below would prove nothing about
  // the damage. The file has 22 + 40 + 1024 + 64 = 1150 bytes.
  const std::string good = MakeIconFile(2, 16, 0xFF000000, 1, 1);
  std::string error;
  cairo_surface_t* s = DecodeIconCursorImage(reinterpret_cast<const uint8_t*>(good.data()),
                                             good.size(), &error);
  ASSERT_NE(s, nullptr);
  cairo_surface_destroy(s);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string hugeSide = good;
  // The width field starts 4 bytes into the bitmap header. Setting its lowest and highest bytes
  // makes it 0x7F0000FF, which is still positive as a signed number, so a test for negative sizes
  // alone would let it through.
  hugeSide[22 + 4] = char(0xFF);  // width 255 * ... in the bitmap header
  hugeSide[22 + 7] = char(0x7F);
  std::string outside = good;
  // Bytes 18 to 21 hold the image offset, which goes from 22 to 65535 in a file of 1150 bytes.
  outside[18] = char(0xFF);  // offset beyond the file
  outside[19] = char(0xFF);
  std::string badBits = good;
  // The bits per pixel stand 14 bytes into the bitmap header; 7 is not a depth that bitmaps have.
  badBits[22 + 14] = 7;
  // Half of the file is 575 bytes: the directory and the bitmap header are whole, but only 513 of
  // the 1024 colour bytes remain.
  std::string truncated = good.substr(0, good.size() / 2);
  // The header alone, with a count of 65535 entries and not one of them present.
  std::string manyEntries = good.substr(0, 6);
  manyEntries[4] = char(0xFF);
  manyEntries[5] = char(0xFF);
  const Case cases[] = {{"empty", ""},
                        {"short", "\0\0\2\0"},
                        {"wrong type", std::string("\0\0\3\0\1\0", 6) + good.substr(6)},
                        {"huge side", hugeSide},
                        {"offset outside", outside},
                        {"unknown depth", badBits},
                        {"truncated pixels", truncated},
                        {"directory beyond the file", manyEntries},
                        {"damaged png", std::string("\0\0\1\0\1\0", 6) + good.substr(6, 16) +
                                            "\x89PNG\r\n\x1A\n garbage that is no PNG"}};
  for (const Case& c : cases) {
    std::string why;
    cairo_surface_t* image = DecodeIconCursorImage(
        reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &why);
    EXPECT_EQ(image, nullptr) << c.what;
    if (image) cairo_surface_destroy(image);
    // Each failure also has to give a reason through the error string.
    EXPECT_FALSE(why.empty()) << c.what;
  }
  int x, y;
  // These 14 bytes declare an icon, which has no hot spot, and stop before the first entry would
  // end at byte 22.
  EXPECT_FALSE(ReadCursorHotSpot(reinterpret_cast<const uint8_t*>("\0\0\1\0\1\0\0\0\0\0\0\0\0\0"),
                                 14, &x, &y));
  // The directory of this file is intact and its hot spot readable, yet the request must fail
  // because the pixels are not all there.
  Write("cur/376.cur", truncated);
  EXPECT_FALSE(SetCursorResource(376, -1, -1));
}

TEST(InterfaceIconFiles, DecodedLikeImageMagickDecodesThem) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string corpus = qvtest::SourceDir() + "/fuzz/corpus/icon_cursor/";
  for (const char* name : {"icon1.ico", "icon4.ico", "icon8.ico", "icon24.ico", "cursor32.cur",
                           "png.ico"}) {
    const std::string bytes = qvtest::ReadFile(corpus + name);
    ASSERT_FALSE(bytes.empty()) << name;
    cairo_surface_t* ours = DecodeIconCursorImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size(), nullptr);
    ASSERT_NE(ours, nullptr) << name;
    const int w = cairo_image_surface_get_width(ours), h = cairo_image_surface_get_height(ours);
    // The suffix [0] picks the first image of the file, and rgba:- writes bare pixels to standard
    // output, 4 bytes each with no header or row padding.
    auto theirs = qvtest::RunTool({convert, corpus + name + "[0]", "-depth", "8", "rgba:-"});
    // The size check also keeps the indexing below within the tool's output.
    ASSERT_EQ(theirs.output.size(), size_t(w) * size_t(h) * 4) << name;
    int worst = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t p;
        // Our rows are addressed by the surface's stride, the tool's by the plain width.
        memcpy(&p, cairo_image_surface_get_data(ours) + y * cairo_image_surface_get_stride(ours) +
                       x * 4, 4);
        const auto* q = reinterpret_cast<const uint8_t*>(theirs.output.data()) + (y * w + x) * 4;
        int a = int(p >> 24);
        // Ours is premultiplied; compare the straight colour where anything shows.
        auto straight = [a](uint32_t v) { return a ? int((v * 255 + a / 2) / a) : 0; };
        int d = std::abs(a - q[3]);
        // At alpha 0 premultiplying has erased the colour, so only the alpha is compared there.
        if (a > 0) {
          d = std::max(d, std::abs(straight((p >> 16) & 0xFF) - q[0]));
          d = std::max(d, std::abs(straight((p >> 8) & 0xFF) - q[1]));
          d = std::max(d, std::abs(straight(p & 0xFF) - q[2]));
        }
        worst = std::max(worst, d);
      }
    }
    // Going through premultiplied bytes loses a little: 127 at alpha 128 is stored as 64 and comes
    // back as (64 * 255 + 64) / 128 = 128.
    EXPECT_LE(worst, 2) << name;
    cairo_surface_destroy(ours);
  }
}

TEST_F(InterfaceResources, StateImagesGreyAndDim) {
  Write("png/50.png", MakePng(2, 2, 0xFFFF0000));
  LGuiStateImageSet set;
  ASSERT_TRUE(set.LoadResource(50));
  LGuiImageList list;
  EXPECT_EQ(list.GetCount(), 0);
  list.Add(set.source);
  // The same image added twice counts as two entries; the list does not merge equal ones.
  list.Add(set.source);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(set.LoadResource(50));  // already loaded
  uint32_t grey = FirstPixel(set.greyed.GetSurface());
  // 0.3 of red, at half opacity, premultiplied.
  EXPECT_EQ(grey >> 24, 128u);
  // 0.3 * 255 * 0.5 is 38.25, so with the tolerance of 2 the values 37 to 40 pass.
  EXPECT_NEAR(double((grey >> 16) & 0xFF), 0.3 * 255 * 0.5, 2);
  EXPECT_EQ((grey >> 16) & 0xFF, grey & 0xFF);
  EXPECT_EQ(FirstPixel(set.normal.GetSurface()), FirstPixel(set.source.GetSurface()));
  uint32_t dim = FirstPixel(set.dimmed.GetSurface());
  // Dimming darkens the colour and keeps full opacity, unlike greying, which halves the alpha.
  EXPECT_EQ(dim >> 24, 255u);
  EXPECT_LT((dim >> 16) & 0xFF, 200u);
  set.Free();
  EXPECT_FALSE(set.IsLoaded());
}

TEST(InterfaceTheme, ColoursFollowTheDarkTheme) {
  LGuiColor c;
  // The expectations that follow are for the dark theme, so the test stops at once if it is not on
  // at the start.
  ASSERT_TRUE(IsDarkThemeEnabled());
  ThemeColorA3(&c);
  EXPECT_EQ(c.red, 0x2000);
  ThemeColorA5(&c);
  EXPECT_EQ(c.red, 235 << 8);
  ThemeColorK4(&c);
  EXPECT_EQ(c.blue, 0x2000);
  SetDarkThemeEnabled(false);
  ThemeColorA3(&c);
  // The same call now gives 173 << 8 where the dark theme gave 32 << 8, so the colour is looked up
  // anew on each call.
  EXPECT_EQ(c.red, 0xAD00);
  ThemeColorA5(&c);
  EXPECT_EQ(c.green, 16 << 8);
  ThemeColorK2(&c);
  EXPECT_EQ(c.red, 86 << 8);
  // The theme is a setting for the whole process; turning it on again restores what the test
  // found.
  SetDarkThemeEnabled(true);
  ThemeColorK2(&c);
  EXPECT_EQ(c.blue, 238 << 8);
}

TEST(InterfaceFonts, WeightTraitsAndGradientStops) {
  // The four values lie on the line (weight - 500) / 400: for 700 that is 200 / 400 = 0.5.
  EXPECT_FLOAT_EQ(FontWeightTrait(100), -1.0f);
  EXPECT_FLOAT_EQ(FontWeightTrait(500), 0.0f);
  EXPECT_FLOAT_EQ(FontWeightTrait(700), 0.5f);
  EXPECT_FLOAT_EQ(FontWeightTrait(900), 1.0f);
  LGuiLinearGradientBrush brush;
  LGuiColorAlpha colours[21];
  float positions[21] = {};
  EXPECT_FALSE(brush.SetStops(colours, positions, 21));
  // On a brush that never had stops, the refused call leaves the count at 0.
  EXPECT_EQ(brush.stops.stopCount, 0u);
  EXPECT_TRUE(brush.SetStops(colours, positions, 20));
}

TEST(InterfaceFrames, NewFramesAndFramesThatDoNotFit) {
  LImageFrame frame;
  EXPECT_FALSE(frame.IsValid());
  EXPECT_EQ(frame.GetDuration(), 0);
  ASSERT_TRUE(frame.Create(LImageFormat(PixelFormatBGRA32, 8, 8), 40, true));
  EXPECT_TRUE(frame.IsValid());
  EXPECT_EQ(frame.GetDuration(), 40);
  // 64 x 64 pixels of 4 bytes need 16384 bytes, against 256 for the first frame. Afterwards the
  // frame must not claim both pixel memory and validity, while its duration does change to 10.
  frame.Create(LImageFormat(PixelFormatBGRA32, 64, 64), 10, false);
  EXPECT_FALSE(frame.HasPixelMemory() && frame.IsValid());
  EXPECT_EQ(frame.GetDuration(), 10);
}

}  // namespace
