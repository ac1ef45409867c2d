// The whole rewrite of Compress PDF: files cairo and qpdf wrote (object streams, encryption with
// a user password) come out as unencrypted files that qpdf accepts, with the same pages rendered
// to the same pixels; failures and cancels leave no target; streams are recompressed only when
// that makes them shorter.
#include <cairo-pdf.h>
#include <cairo.h>
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "codecs/ComponentBindings.h"
#include "codecs/LMemoryOutput.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/write/LPDFRecompress.h"
#include "pdf/write/LPDFWriter.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfWriteHelpers.h"
#include "tests/support/TestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace pdf_compress_writer_test {

namespace {

// Cancels at the n-th question.
class CancelAfter : public LDefaultProgressHandler {
 public:
  explicit CancelAfter(int n) : left(n) {}
  bool IsCancelled() override { return --left < 0; }
  int left;
};

// Pages with filled shapes, text and an image, so that content streams, fonts and an image
// XObject all go through the rewrite.
void MakeCairoFile(const std::string& path, int pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 120, 90);
  cairo_t* cr = cairo_create(surface);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint32_t* pixel = reinterpret_cast<uint32_t*>(data + y * stride) + x;
      *pixel = (static_cast<uint32_t>(x * 16) << 16) | (static_cast<uint32_t>(y * 16) << 8) | 0x40;
    }
  }
  cairo_surface_mark_dirty(image);
  for (int page = 0; page < pages; ++page) {
    cairo_set_source_rgb(cr, 0.2, 0.4 + 0.1 * page, 0.8);
    cairo_rectangle(cr, 10, 10, 30 + 5 * page, 20);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 10, 60);
    cairo_set_font_size(cr, 14);
    cairo_show_text(cr, ("Page " + std::to_string(page + 1)).c_str());
    cairo_set_source_surface(cr, image, 80, 10);
    cairo_paint(cr);
    cairo_show_page(cr);
  }
  cairo_surface_destroy(image);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // cairo and the font configuration it loaded keep caches for the life of the process; they
  // go, so that the leak checker of the sanitizer build sees only what the rewrite holds. The
  // font library is cairo's dependency, not ours: it is reached through the loaded symbols.
  cairo_debug_reset_static_data();
  using FontConfigFini = void (*)();
  if (auto fini = reinterpret_cast<FontConfigFini>(dlsym(RTLD_DEFAULT, "FcFini"))) fini();
}

// The first page as a PPM at a small resolution, "" when it could not be rendered.
std::string RenderFirstPage(const std::string& pdftoppm, const std::string& path,
                            const std::string& password, const std::string& outBase) {
  std::vector<std::string> argv = {pdftoppm, "-r", "50", "-f", "1", "-l", "1", "-singlefile"};
  if (!password.empty()) {
    argv.push_back("-upw");
    argv.push_back(password);
  }
  argv.push_back(path);
  argv.push_back(outBase);
  if (qvtest::RunTool(argv).exitCode != 0) return "";
  return qvtest::ReadFile(outBase + ".ppm");
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  return names;
}

std::string Trailer(const std::string& file) {
  const size_t at = file.rfind("startxref");
  const size_t xref = file.rfind("/XRef", at);
  const size_t trailer = file.rfind("trailer", at);
  const size_t from = xref != std::string::npos ? file.rfind("<<", xref) : trailer;
  return from == std::string::npos ? "" : file.substr(from, at - from);
}

}  // namespace

TEST(PDFCompressWriter, RewritesCairoAndQpdfFilesToTheSamePages) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::string cairoFile = dir.file("cairo.pdf");
  MakeCairoFile(cairoFile, 3);
  struct Case {
    const char* name;
    std::vector<std::string> qpdfOptions;  // empty: the cairo file itself
    const char* password;
  };
  const std::vector<Case> cases = {
      {"cairo", {}, ""},
      {"object streams", {"--object-streams=generate"}, ""},
      {"AES-128, user password",
       {"--object-streams=generate", "--encrypt", "u", "o", "128", "--use-aes=y", "--"},
       "u"},
      {"RC4-128, user password",
       {"--allow-weak-crypto", "--encrypt", "user pw", "owner", "128", "--use-aes=n", "--"},
       "user pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = cairoFile;
    if (!c.qpdfOptions.empty()) {
      source = dir.file("source.pdf");
      std::vector<std::string> argv = {qpdf};
      argv.insert(argv.end(), c.qpdfOptions.begin(), c.qpdfOptions.end());
      argv.push_back(cairoFile);
      argv.push_back(source);
      ASSERT_EQ(qvtest::RunTool(argv).exitCode, 0);
    }
    const std::string target = dir.file("out.pdf");
    LPDFCompressWriter writer(source.c_str(), target.c_str(), false, 100);
    if (c.password[0]) writer.SetPassword(c.password);
    LDefaultProgressHandler quiet;
    ASSERT_EQ(writer.Save(&quiet), 0) << writer.errorText;
    const std::string output = qvtest::ReadFile(target);
    EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, output), "");
    // Version 1.5 at least, the source's when that is higher (AES needs 1.6).
    const std::string sourceHeader = qvtest::ReadFile(source).substr(0, 8);
    EXPECT_EQ(output.substr(0, 8), std::max<std::string>(sourceHeader, "%PDF-1.5"));
    const std::string trailer = Trailer(output);
    ASSERT_FALSE(trailer.empty());
    EXPECT_EQ(trailer.find("/Encrypt"), std::string::npos) << trailer;
    EXPECT_EQ(trailer.find("/ID"), std::string::npos) << trailer;
    std::vector<std::string> pagesIn = {qpdf, "--show-npages", source};
    if (c.password[0]) pagesIn.insert(pagesIn.begin() + 1, std::string("--password=") + c.password);
    EXPECT_EQ(qvtest::RunTool(pagesIn).output, "3\n");
    EXPECT_EQ(qvtest::RunTool({qpdf, "--show-npages", target}).output, "3\n");
    const std::string before = RenderFirstPage(pdftoppm, source, c.password, dir.file("in"));
    const std::string after = RenderFirstPage(pdftoppm, target, "", dir.file("out"));
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(before == after) << "the first page renders differently";
    // Nothing but the files of the test is left in the folder.
    for (const std::string& name : FolderEntries(dir.path()))
      EXPECT_EQ(name.find(".qv-"), std::string::npos) << name;
  }
}

// The version is raised to the source's, never lowered below 1.5; an uncompressed content stream
// comes out Flate-compressed.
TEST(PDFCompressWriter, OutputVersionAndRecompressedContent) {
  std::string content;
  for (int r = 0; r < 200; ++r) content += std::to_string(r) + " 5 10 10 re f\n";
  pdftest::PdfBuilder builder;
  builder.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  builder.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  builder.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
  builder.Stream(4, "", content);
  builder.ClassicXref("/Root 1 0 R");
  const std::string qpdf = qvtest::FindTool("qpdf");
  qvtest::TempDir dir;
  for (const char* version : {"1.3", "1.5", "1.7"}) {
    SCOPED_TRACE(version);
    std::string bytes = builder.Bytes();
    bytes.replace(5, 3, version);
    const std::string source = dir.file("v.pdf");
    ASSERT_TRUE(qvtest::WriteFile(source, bytes));
    const std::string target = dir.file("out.pdf");
    LPDFCompressWriter writer(source.c_str(), target.c_str(), true, 80);
    ASSERT_EQ(writer.Save(nullptr), 0) << writer.errorText;
    const std::string output = qvtest::ReadFile(target);
    EXPECT_EQ(output.substr(0, 8),
              std::string("%PDF-") + (strcmp(version, "1.7") == 0 ? "1.7" : "1.5"));
    EXPECT_LT(output.size() + content.size() / 2, bytes.size());
    if (!qpdf.empty()) {
      EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, output), "");
      // qpdf's uncompressed view of the output still holds the content unchanged.
      ASSERT_EQ(
          qvtest::RunTool({qpdf, "--qdf", "--object-streams=disable", target, dir.file("q.pdf")})
              .exitCode,
          0);
      EXPECT_NE(qvtest::ReadFile(dir.file("q.pdf")).find(content), std::string::npos);
    }
  }
}

TEST(PDFCompressWriter, FailuresAndCancelsLeaveNoTarget) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string plain = dir.file("plain.pdf");
  MakeCairoFile(plain, 2);
  const std::string locked = dir.file("locked.pdf");
  ASSERT_EQ(
      qvtest::RunTool({qpdf, "--encrypt", "u", "o", "128", "--use-aes=y", "--", plain, locked})
          .exitCode,
      0);
  const std::string target = dir.file("target.pdf");
  LDefaultProgressHandler quiet;

  {  // no target path
    LPDFCompressWriter writer(plain.c_str(), "", false, 100);
    EXPECT_EQ(writer.Save(&quiet), 2);
    EXPECT_STREQ(writer.errorText, "No target PDF file");
  }
  {  // a target in a folder that does not exist
    const std::string missing = dir.file("no/such/folder/out.pdf");
    LPDFCompressWriter writer(plain.c_str(), missing.c_str(), false, 100);
    EXPECT_EQ(writer.Save(&quiet), 2);
    EXPECT_EQ(std::string(writer.errorText), "Cannot create the target PDF file: " + missing);
  }
  // From here on an existing target must survive every failed or cancelled save untouched.
  ASSERT_TRUE(qvtest::WriteFile(target, "previous"));
  {  // a source that does not exist
    LPDFCompressWriter writer(dir.file("absent.pdf").c_str(), target.c_str(), false, 100);
    EXPECT_EQ(writer.Save(&quiet), 2);
  }
  {  // no password, then a wrong one, then the right one on the same writer
    LPDFCompressWriter writer(locked.c_str(), target.c_str(), false, 100);
    EXPECT_EQ(writer.Save(&quiet), 2);
    EXPECT_NE(writer.errorText[0], 0);
    writer.SetPassword("wrong");
    EXPECT_EQ(writer.Save(&quiet), 2);
    EXPECT_EQ(qvtest::ReadFile(target), "previous");
    writer.SetPassword(nullptr);  // ignored
    writer.SetPassword("u");
    EXPECT_EQ(writer.Save(&quiet), 0) << writer.errorText;
    EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, qvtest::ReadFile(target)), "");
  }
  ASSERT_TRUE(qvtest::WriteFile(target, "previous"));
  // Cancels at every stage: opening, collecting, the structures, the body, the end.
  for (int n : {0, 1, 3, 6, 9, 12, 20}) {
    SCOPED_TRACE(n);
    LPDFCompressWriter writer(plain.c_str(), target.c_str(), false, 100);
    CancelAfter cancel(n);
    const int result = writer.Save(&cancel);
    if (cancel.left >= 0) {
      // The save asked fewer questions than n: it ran to the end.
      EXPECT_EQ(result, 0);
      ASSERT_TRUE(qvtest::WriteFile(target, "previous"));
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(qvtest::ReadFile(target), "previous");
  }
  for (const std::string& name : FolderEntries(dir.path()))
    EXPECT_EQ(name.find(".qv-"), std::string::npos) << name;
}

// Recompression keeps a stream only when the new encoding is strictly shorter, and leaves alone
// what it must not touch.
TEST(PDFRecompress, ReplacesOnlyWithShorterData) {
  const std::string text = std::string(4000, 'q') + " 0 0 m 10 10 l S";
  const std::string packed = pdftest::Deflate(text);
  // A smooth 32 x 16 RGB ramp: the PNG predictors turn it into nearly constant rows.
  std::string rgb;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      rgb += static_cast<char>(x * 4);
      rgb += static_cast<char>(y * 8);
      rgb += static_cast<char>(x + y);
    }
  }
  const std::string rgbImage = "/Subtype /Image /Width 32 /Height 16 /BitsPerComponent 8 ";
  pdftest::PdfBuilder builder;
  builder.Stream(1, "", text);  // plain content
  builder.Stream(2, "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", packed);
  builder.Stream(3, "/Type /Metadata /Subtype /XML", text);           // XML metadata
  builder.Stream(4, "/Subtype /Image /Width 1 /Height 1", text);      // no colour space
  builder.Stream(5, "/Filter /FlateDecode", "not zlib data at all");  // undecodable
  builder.Stream(6, "", "0 0 m");                                     // not shorter
  builder.Stream(7, rgbImage + "/ColorSpace /DeviceRGB", rgb);
  builder.Stream(8, rgbImage + "/ColorSpace [/ICCBased 9 0 R]", rgb);
  builder.Stream(9, "/N 3", "profile");
  builder.Stream(10, rgbImage + "/ColorSpace /DeviceRGB", rgb.substr(0, 700));  // rows missing
  builder.Stream(11,
                 "/Subtype /Image /Width 256 /Height 64 /BitsPerComponent 1 /ColorSpace "
                 "/DeviceGray",
                 std::string(2048, '\0'));  // bi-level: its encoder is JBIG2
  builder.ClassicXref("");
  pdfwrite::OpenedFile file(builder.Bytes());
  ASSERT_EQ(file.xref, 0);
  struct Case {
    int number;
    bool lossy;
    int result;
    bool replaced;
  };
  for (const Case& c : std::vector<Case>{{1, false, 0, true},
                                         {2, false, 0, false},
                                         {3, false, 0, false},
                                         {4, false, 2, false},
                                         {5, false, 2, false},
                                         {6, false, 0, false},
                                         {7, false, 0, true},
                                         {8, false, 0, true},
                                         {10, false, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.number) + (c.lossy ? " lossy" : ""));
    LPDFHolder<LPDFObject> object = file.Load(c.number);
    ASSERT_TRUE(object && object->GetKind() == kPDFKindStream);
    auto* stream = static_cast<LPDFStream*>(object.Get());
    const std::string before(reinterpret_cast<const char*>(stream->GetRawData()),
                             stream->GetRawLength());
    const std::string dictBefore = pdfwrite::Serialize(stream->dictionary);
    EXPECT_EQ(RecompressStream(nullptr, stream, c.lossy, 100, nullptr), c.result);
    const std::string after(reinterpret_cast<const char*>(stream->GetRawData()),
                            stream->GetRawLength());
    EXPECT_EQ(stream->GetDecodedLength(), 0u);
    if (!c.replaced) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(pdfwrite::Serialize(stream->dictionary), dictBefore);
      continue;
    }
    EXPECT_LT(after.size(), before.size());
    EXPECT_EQ(pdfwrite::Serialize(stream->dictionary->GetNoRef("Filter")), "/FlateDecode ");
    const bool image = c.number >= 7;
    if (image) {
      const LPDFObject* parms = stream->dictionary->GetNoRef("DecodeParms");
      ASSERT_TRUE(parms && parms->GetKind() == kPDFKindDictionary);
      int predictor = 0, colours = 0, columns = 0;
      EXPECT_TRUE(static_cast<const LPDFDictionary*>(parms)->GetInt("Predictor", &predictor) &&
                  static_cast<const LPDFDictionary*>(parms)->GetInt("Colors", &colours) &&
                  static_cast<const LPDFDictionary*>(parms)->GetInt("Columns", &columns));
      EXPECT_EQ(predictor * 10000 + colours * 100 + columns, 150332);
    } else {
      EXPECT_FALSE(stream->dictionary->HasKey("DecodeParms"));
    }
    // The new data decodes to the old content.
    ASSERT_TRUE(stream->DecodeFilters());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(stream->GetDecodedData()),
                            stream->GetDecodedLength()) == (image ? rgb : text));
    stream->ReleaseDecodedData();
  }
  // In lossy mode the 8-bit RGB image becomes JPEG 2000 in DeviceRGB (at quality 100 reversibly,
  // so the samples survive exactly); the bi-level image becomes JBIG2 in either mode.
  struct Changed {
    int number;
    bool lossy;
    const char* filter;
    std::string samples;
  };
  for (const Changed& c :
       std::vector<Changed>{{7, true, "/JPXDecode ", rgb},
                            {11, false, "/JBIG2Decode ", std::string(2048, '\0')},
                            {11, true, "/JBIG2Decode ", std::string(2048, '\0')}}) {
    SCOPED_TRACE(std::to_string(c.number) + (c.lossy ? " lossy" : ""));
    pdfwrite::OpenedFile fresh(builder.Bytes());
    LPDFHolder<LPDFObject> object = fresh.Load(c.number);
    ASSERT_TRUE(object && object->GetKind() == kPDFKindStream);
    auto* stream = static_cast<LPDFStream*>(object.Get());
    const uint64_t before = stream->GetRawLength();
    EXPECT_EQ(RecompressStream(nullptr, stream, c.lossy, 100, nullptr), 0);
    EXPECT_LT(stream->GetRawLength(), before);
    EXPECT_EQ(pdfwrite::Serialize(stream->dictionary->GetNoRef("Filter")), c.filter);
    EXPECT_FALSE(stream->dictionary->HasKey("DecodeParms"));
    EXPECT_EQ(stream->dictionary->HasKey("BitsPerComponent"), c.number == 11);
    ASSERT_TRUE(stream->DecodeFilters());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(stream->GetDecodedData()),
                            stream->GetDecodedLength()) == c.samples);
    stream->ReleaseDecodedData();
  }
  // A cancel during the encoding stops with 1 and leaves the stream as it was.
  pdftest::PdfBuilder other;
  other.Stream(1, "", text);
  other.ClassicXref("");
  pdfwrite::OpenedFile second(other.Bytes());
  LPDFHolder<LPDFObject> plain = second.Load(1);
  ASSERT_TRUE(plain && plain->GetKind() == kPDFKindStream);
  CancelAfter cancel(0);
  EXPECT_EQ(RecompressStream(&cancel, static_cast<LPDFStream*>(plain.Get()), false, 100, nullptr),
            1);
  EXPECT_EQ(static_cast<LPDFStream*>(plain.Get())->GetRawLength(), text.size());
}

namespace {

struct JpegErrorJump {
  jpeg_error_mgr manager;
  jmp_buf leave;
};
void JumpOnJpegError(j_common_ptr info) {
  longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->leave, 1);
}

// A JPEG of a smooth ramp (no wrap-around edges) with some grain, straight through the library (""
// without it).
std::string MakeJpeg(const LJpegComponent& jpeg, int width, int height, J_COLOR_SPACE space,
                     int components, int quality) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const size_t pixel = i / components;
    const int x = static_cast<int>(pixel % width), y = static_cast<int>(pixel / width);
    pixels[i] =
        static_cast<uint8_t>(x + y + static_cast<int>(i % components) * 30 +
                             static_cast<int>(static_cast<uint32_t>(i * 2654435761u) >> 29));
  }
  jpeg_compress_struct info;
  JpegErrorJump errors;
  info.err = jpeg.jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnJpegError;
  if (setjmp(errors.leave)) return "";
  jpeg.CreateCompress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg.jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg.jpeg_set_defaults(&info);
  jpeg.SetQuality(&info, quality);
  jpeg.jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = pixels.data() + static_cast<size_t>(info.next_scanline) * width * components;
    jpeg.jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg.jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg.FreeMemDestBuffer(&info, buffer, size);
  jpeg.jpeg_destroy_compress(&info);
  return out;
}

std::string ImagePage(const std::string& jpegData, const char* colorSpace) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 96 64] /Contents 4 0 R /Resources << "
           "/XObject << /Im0 5 0 R >> >> >>");
  b.Stream(4, "", "q 96 0 0 64 0 0 cm /Im0 Do Q");
  b.Stream(5,
           std::string("/Type /XObject /Subtype /Image /Width 96 /Height 64 /BitsPerComponent 8 "
                       "/ColorSpace ") +
               colorSpace + " /Filter /DCTDecode",
           jpegData);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

}  // namespace

// JPEG images are encoded again at the writer's quality when that makes them shorter; at quality
// 100 a well-compressed JPEG would grow, so it is kept byte for byte.
TEST(PDFRecompress, JpegImagesAtTheWritersQuality) {
  LJpegComponent jpeg;
  if (!jpeg.IsLoaded()) GTEST_SKIP() << "the JPEG library is not installed";
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    J_COLOR_SPACE space;
    int components;
    const char* colorSpace;
  };
  for (const Case& c : std::vector<Case>{{"RGB", JCS_RGB, 3, "/DeviceRGB"},
                                         {"grey", JCS_GRAYSCALE, 1, "/DeviceGray"}}) {
    SCOPED_TRACE(c.name);
    const std::string original = MakeJpeg(jpeg, 96, 64, c.space, c.components, 97);
    ASSERT_FALSE(original.empty());
    {
      LMemoryBlock direct;
      EXPECT_EQ(RecompressJPEG(nullptr, reinterpret_cast<const uint8_t*>(original.data()),
                               original.size(), 40, &direct),
                0);
      EXPECT_LT(direct.GetSize(), original.size());
    }
    const std::string source = dir.file("image.pdf");
    ASSERT_TRUE(qvtest::WriteFile(source, ImagePage(original, c.colorSpace)));
    const std::string before = RenderFirstPage(pdftoppm, source, "", dir.file("in"));
    ASSERT_FALSE(before.empty());
    // Lossless compression at any quality changes no pixel: the JPEG stays byte for byte.
    for (int quality : {40, 100, -40}) {
      SCOPED_TRACE(quality);
      const bool lossless = quality < 0;
      if (lossless) quality = -quality;
      const std::string target = dir.file("out.pdf");
      LPDFCompressWriter writer(source.c_str(), target.c_str(), quality < 100 && !lossless,
                                quality);
      ASSERT_EQ(writer.Save(nullptr), 0) << writer.errorText;
      const std::string output = qvtest::ReadFile(target);
      EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, output), "");
      const bool kept = output.find(original) != std::string::npos;
      EXPECT_EQ(kept, quality == 100 || lossless);
      if (!kept) {
        EXPECT_LT(output.size() + original.size() / 3, qvtest::ReadFile(source).size());
      }
      const std::string after = RenderFirstPage(pdftoppm, target, "", dir.file("out"));
      ASSERT_EQ(after.size(), before.size());
      double difference = 0;
      for (size_t i = 0; i < before.size(); ++i)
        difference += std::abs(static_cast<int>(static_cast<uint8_t>(before[i])) -
                               static_cast<int>(static_cast<uint8_t>(after[i])));
      EXPECT_LT(difference / static_cast<double>(before.size()), 4.0);
      if (kept) {
        EXPECT_TRUE(before == after);
      }
    }
  }
  // Models whose meaning a plain re-encoding would change, and damaged data, are refused.
  const std::string cmyk = MakeJpeg(jpeg, 16, 16, JCS_CMYK, 4, 90);
  ASSERT_FALSE(cmyk.empty());
  LMemoryBlock out;
  EXPECT_EQ(
      RecompressJPEG(nullptr, reinterpret_cast<const uint8_t*>(cmyk.data()), cmyk.size(), 50, &out),
      2);
  const std::string rgb = MakeJpeg(jpeg, 16, 16, JCS_RGB, 3, 90);
  for (size_t cut : {size_t{0}, size_t{2}, size_t{40}, rgb.size() / 2}) {
    std::string damaged = rgb.substr(0, cut);
    if (cut == rgb.size() / 2) damaged.replace(20, 60, 60, '\xFF');
    EXPECT_NE(RecompressJPEG(nullptr, reinterpret_cast<const uint8_t*>(damaged.data()),
                             damaged.size(), 50, &out),
              0)
        << cut;
  }
}

}  // namespace pdf_compress_writer_test
