// PNG encoding of a 12-megapixel RGBA picture through the system image route at zlib's default
// level 6, beside libpng's own simplified writer (its defaults: level 6, filters of its choice)
// and libvips's pngsave at the same level (its default row filter, and every filter as libpng's
// default chooses them), all in this process on one thread; the sizes are printed with the
// times. Decoding the same file is timed on every side too (ours, libpng's simplified reader,
// libvips's pngload made to produce its pixels). The same encoders write a printed page too
// (2550 x 3300 RGB, Letter at 300 dpi: white paper, lines of glyph-like strokes, a grey box),
// where string matches pay; "ours_all_cores" lets our encoder deflate its bands on every core.
// Medians of repetitions run in random interleaved order; before timing every side's file is
// decoded and checked to hold the picture exactly. QV_BENCH_PNG_FILES (paths split by ':') adds
// real pictures (pages drawn from PDFs, small pages at 72 dpi) that ours and libvips's pngsave
// write from the same pixels: "png_encode_file/<name>/...".
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <png.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchSystemImage.h"
#include "BenchTimes.h"
#include "base/threads/LParallelBands.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/builtin/BuiltinCodecs.h"

#if defined(QV_BENCH_WITH_VIPS)
#include <vips/vips.h>
#endif

namespace {

// Twelve million pixels, or 48,000,000 bytes as RGBA.
constexpr int kWidth = 4000, kHeight = 3000, kLevel = 6;

const LImageBuffer& Photo() {
  static const LImageBuffer photo = qvbench::MakePhoto(kWidth, kHeight, true);
  return photo;
}

constexpr int kPageWidth = 2550, kPageHeight = 3300;

// A printed page: what a PDF page drawn at 300 dpi looks like to an encoder.
const LImageBuffer& Page() {
  static LImageBuffer page;
  // Drawn on the first call only. CheckFiles makes that call, so the drawing stays outside the
  // timing.
  if (!page.IsValid()) {
    page.Create(kPageWidth, kPageHeight, PixelFormatBGRA32);
    for (int y = 0; y < kPageHeight; ++y) {
      // Rows are found through the stride, which may be larger than the width times four.
      uint8_t* p = page.GetWritablePixels() + uint64_t(y) * page.GetStride();
      for (int x = 0; x < kPageWidth; ++x, p += 4) {
        // Each 50-row period has 24 rows of text, 10 to 33, inside side margins of about 300
        // pixels. Text ends above row 2700 and the box starts below row 2800, so the two never
        // overlap.
        const bool line = y % 50 >= 10 && y % 50 < 34 && x > 300 && x < kPageWidth - 300 &&
                          y > 300 && y < kPageHeight - 600;
        // Slanted strokes joined with 13 by 7 pixel cells. At x = 311, y = 310 the first sum is
        // 3107, which leaves 4 modulo 29, so the pixel is ink.
        const bool ink = line && ((x * 7 + y * 3) % 29 < 5 || (x / 13 + y / 7) % 11 == 0);
        const bool box = y > kPageHeight - 500 && y < kPageHeight - 300 && x > 1200 && x < 2200;
        const uint8_t v = ink ? 16 : box ? 210 : 255;
        // Bytes are in B, G, R, A order. Blue differs from the other channels only in the box, so
        // that is the one place where a swap of red and blue would show in the checks. Alpha is
        // opaque throughout.
        p[0] = uint8_t(box ? 160 : v), p[1] = v, p[2] = v, p[3] = 255;
      }
    }
  }
  return page;
}

// The page as R, G, B rows, made outside the timing.
const std::vector<uint8_t>& PageRgb() {
  static std::vector<uint8_t> rgb;
  if (rgb.empty()) {
    // Packed rows without padding, 25,245,000 bytes in all.
    rgb.resize(size_t(kPageWidth) * kPageHeight * 3);
    for (int y = 0; y < kPageHeight; ++y) {
      const uint8_t* p = Page().GetPixels() + uint64_t(y) * Page().GetStride();
      uint8_t* q = &rgb[size_t(y) * kPageWidth * 3];
      for (int x = 0; x < kPageWidth; ++x, p += 4, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  }
  return rgb;
}

// The photo as R, G, B, A rows (libpng's and libvips's layout), made outside the timing.
const std::vector<uint8_t>& PhotoRgba() {
  static std::vector<uint8_t> rgba;
  if (rgba.empty()) {
    // Rows are packed here too, so the result can be compared directly with what LibpngDecode
    // returns.
    rgba.resize(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* p = Photo().GetPixels() + uint64_t(y) * Photo().GetStride();
      uint8_t* q = &rgba[size_t(y) * kWidth * 4];
      for (int x = 0; x < kWidth; ++x, p += 4, q += 4) q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
    }
  }
  return rgba;
}

// A picture read from a file, as our encoder and libvips's take it.
struct FilePicture {
  std::string name;
  LImageBuffer image;
  std::vector<uint8_t> rgb;  // R, G, B (A) rows
  // Set when at least one pixel is not fully opaque; it decides whether rgb holds four or three
  // bytes a pixel.
  bool alpha = false;
};

// The benchmarks keep raw pointers to these pictures. Holding each one by unique_ptr keeps its
// address fixed while the vector grows, and the static vector keeps it alive through the run.
std::vector<std::unique_ptr<FilePicture>>& FilePictures() {
  static std::vector<std::unique_ptr<FilePicture>> pictures;
  return pictures;
}

// One PNG file for every decoder: ours.
const LMemoryBlock& OurFile() {
  static LMemoryBlock file;
  // Size 0 means not encoded yet. CheckFiles asks for the file first, so the decode benchmarks
  // find it ready.
  if (file.GetSize() == 0) qvbench::EncodeThroughRoute(Photo(), kSystemEncodePNG, -1, kLevel, file);
  return file;
}

bool LibpngEncode(std::vector<uint8_t>& out, bool page = false) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng's simplified calls reject a structure without this version, and the zeroed rest
  // includes the opaque pointer, which must start as null.
  image.version = PNG_IMAGE_VERSION;
  image.width = page ? kPageWidth : kWidth;
  image.height = page ? kPageHeight : kHeight;
  image.format = page ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  const uint8_t* pixels = page ? PageRgb().data() : PhotoRgba().data();
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) return false;
  out.resize(size);
  // The call takes the buffer's capacity in size and leaves the bytes written there. The comma
  // expression then trims out to that length and yields true. A row stride of 0 means packed rows.
  return png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr) != 0 &&
         (out.resize(size), true);
}

bool LibpngDecode(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // Must be set between the two read calls: begin fills in the file's own format, and both the
  // buffer size and the conversion follow the value set here. A file without alpha therefore also
  // gives four bytes a pixel, with alpha 255.
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

void LibpngEncodeBench(benchmark::State& state, bool page) {
  // Kept across iterations, so its memory can be reused; the size counter below reports the last
  // file written.
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!LibpngEncode(out, page)) {
      state.SkipWithError("libpng failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_out"] = double(out.size());
}

void LibpngDecodeBench(benchmark::State& state) {
  std::vector<uint8_t> rgba;
  for (auto _ : state) {
    if (!LibpngDecode(OurFile().GetData(), OurFile().GetSize(), rgba)) {
      state.SkipWithError("libpng failed");
      return;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
}

// Every side's file holds the photo exactly: ours read by libpng, libpng's read by us.
bool CheckFiles() {
  std::vector<uint8_t> rgba, theirs;
  // Comparing the vectors checks the length as well as each byte.
  if (!LibpngDecode(OurFile().GetData(), OurFile().GetSize(), rgba) || rgba != PhotoRgba()) {
    std::fprintf(stderr, "check: our PNG does not read back as the photo\n");
    return false;
  }
  LImageBuffer back;
  LMemoryBlock block;
  if (!LibpngEncode(theirs)) return false;
  {
    // The scope closes and destroys the writer before the block is read.
    LMemoryWriter writer;
    writer.Open(&block);
    writer.Write(theirs.data(), theirs.size());
    writer.Close();
  }
  // The dimensions are checked first because the row comparison below reads a full photo's worth
  // of pixels.
  if (qvbench::DecodeThroughRoute(block, back) != 0 || back.GetWidth() != kWidth ||
      back.GetHeight() != kHeight) {
    return false;
  }
  for (int y = 0; y < kHeight; ++y) {
    // Compared row by row because the two images may have different strides. Alpha is included,
    // and bytes past the last pixel of a row are not.
    if (std::memcmp(back.GetPixels() + uint64_t(y) * back.GetStride(),
                    Photo().GetPixels() + uint64_t(y) * Photo().GetStride(), size_t(kWidth) * 4) != 0) {
      std::fprintf(stderr, "check: libpng's PNG does not read back as the photo through us\n");
      return false;
    }
  }
  std::printf("check: both files hold the photo exactly (ours %.0f KiB, libpng's %.0f KiB)\n",
              OurFile().GetSize() / 1024.0, theirs.size() / 1024.0);
  // Our page's file, its bands deflated on every core, read back through libpng.
  LMemoryBlock pageFile;
  // The size test comes last in the chain and guards the loop below, which indexes the page by the
  // length of rgba.
  if (!qvbench::EncodeThroughRoute(Page(), kSystemEncodePNG, -1, kLevel, pageFile) ||
      !LibpngDecode(pageFile.GetData(), pageFile.GetSize(), rgba) ||
      rgba.size() != size_t(kPageWidth) * kPageHeight * 4) {
    std::fprintf(stderr, "check: our page's PNG does not read back\n");
    return false;
  }
  // i steps through four-byte pixels and j through three-byte ones: the third pixel is at 8 in
  // rgba and at 6 in the page. Alpha has no counterpart in the page, so it must be 255.
  for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
    if (std::memcmp(&rgba[i], &PageRgb()[j], 3) != 0 || rgba[i + 3] != 255) {
      std::fprintf(stderr, "check: our page's PNG does not read back as the page\n");
      return false;
    }
  }
  std::printf("check: our page's file holds the page exactly (%.0f KiB)\n",
              pageFile.GetSize() / 1024.0);
  return true;
}

// On one thread, as every peer, unless allCores.
void OursEncode(benchmark::State& state, bool page, bool allCores) {
  // A limit of 0 lets the encoder use all cores, and 1 keeps it on the calling thread.
  LParallelBands::SetThreadLimit(allCores ? 0 : 1);
  LMemoryBlock out;
  for (auto _ : state) {
    if (!qvbench::EncodeThroughRoute(page ? Page() : Photo(), kSystemEncodePNG, -1, kLevel, out)) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(out.GetData());
  }
  state.counters["bytes_out"] = double(out.GetSize());
  // Benchmarks run in mixed order in one process, so the limit is put back for whichever comes
  // next.
  LParallelBands::SetThreadLimit(0);
}

void OursDecode(benchmark::State& state) {
  // One image is reused across iterations, so the decoder can write into memory it already has.
  LImageBuffer image;
  for (auto _ : state) {
    if (qvbench::DecodeThroughRoute(OurFile(), image) != 0) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
}

#if defined(QV_BENCH_WITH_VIPS)
// libvips gets the same pixels as R, G, B(, A) (its own layout), made outside the timing.
void VipsEncodePixels(benchmark::State& state, const std::vector<uint8_t>& pixels, int width,
                      int height, int bands, bool allFilters) {
  vips_concurrency_set(1);
  // libvips uses the pixels in place without copying them, so the vector has to outlive the image.
  // The cached vectors and file pictures that the callers pass do.
  VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, bands,
                                             VIPS_FORMAT_UCHAR);
  size_t size = 0;
  for (auto _ : state) {
    void* bytes = nullptr;
    const int result =
        allFilters ? vips_pngsave_buffer(in, &bytes, &size, "compression", kLevel, "filter",
                                         VIPS_FOREIGN_PNG_FILTER_ALL, nullptr)
                   : vips_pngsave_buffer(in, &bytes, &size, "compression", kLevel, nullptr);
    if (result != 0) {
      // The message has to be taken before the next line empties libvips's error buffer.
      state.SkipWithError(vips_error_buffer());
      vips_error_clear();
      break;
    }
    benchmark::DoNotOptimize(bytes);
    // Each save returns a new buffer that the caller owns, so it is freed every round.
    g_free(bytes);
  }
  g_object_unref(in);
  state.counters["bytes_out"] = double(size);
}

void VipsEncode(benchmark::State& state, bool allFilters, bool page) {
  VipsEncodePixels(state, page ? PageRgb() : PhotoRgba(), page ? kPageWidth : kWidth,
                   page ? kPageHeight : kHeight, page ? 3 : 4, allFilters);
}

void VipsEncodeFile(benchmark::State& state, const FilePicture* picture) {
  // File pictures are written with libvips's default filter only, and with three bands when they
  // are opaque.
  VipsEncodePixels(state, picture->rgb, picture->image.GetWidth(), picture->image.GetHeight(),
                   picture->alpha ? 4 : 3, false);
}

// pngload is lazy: writing the image to memory makes it decode every row.
void VipsDecode(benchmark::State& state) {
  vips_concurrency_set(1);
  for (auto _ : state) {
    // Sequential access lets the loader stream rows from top to bottom instead of keeping the
    // whole picture for random reads. The file's bytes are not copied and must stay in place until
    // the image is released.
    VipsImage* image = vips_image_new_from_buffer(OurFile().GetData(), OurFile().GetSize(), "",
                                                  "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    size_t size = 0;
    // A failed open gives null here as well, so one branch handles both failures; only an image
    // that was opened is released there.
    void* pixels = image ? vips_image_write_to_memory(image, &size) : nullptr;
    if (!pixels) {
      state.SkipWithError(vips_error_buffer());
      vips_error_clear();
      if (image) g_object_unref(image);
      break;
    }
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    g_object_unref(image);
  }
}
#endif

// Reads QV_BENCH_PNG_FILES; our file of each must read back as its pixels. False on a failure.
bool LoadFilePictures() {
  const char* list = std::getenv("QV_BENCH_PNG_FILES");
  // With the variable unset the list is empty, the loop does not run and the function succeeds.
  std::string paths = list ? list : "";
  for (size_t start = 0; start < paths.size();) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    const std::string path = paths.substr(start, end - start);
    // Set before the checks so that continue moves on. For "/a.png:/b.png" the pieces start at 0
    // and 7, then start becomes 14, past the 13 characters, and the loop ends.
    start = end + 1;
    if (path.empty()) continue;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty string, which is reported below.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LMemoryBlock file;
    {
      LMemoryWriter writer;
      writer.Open(&file);
      writer.Write(bytes.data(), bytes.size());
      writer.Close();
    }
    auto picture = std::make_unique<FilePicture>();
    const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    // Takes the name without folder and extension: "/tmp/page.v2.png" gives "page.v2". Without a
    // slash, npos + 1 wraps to 0, so the arithmetic still holds. A dot in a folder's name is
    // ignored, as it lies before the last slash.
    picture->name = path.substr(
        slash == std::string::npos ? 0 : slash + 1,
        dot == std::string::npos || dot < slash + 1 ? std::string::npos : dot - slash - 1);
    if (bytes.empty() || qvbench::DecodeThroughRoute(file, picture->image) != 0) {
      std::fprintf(stderr, "check: %s does not read\n", path.c_str());
      return false;
    }
    const LImageBuffer& image = picture->image;
    const int w = image.GetWidth(), h = image.GetHeight();
    // Stops after the first row with a pixel that is not opaque. This and the copy below rely on
    // the decoded image having four bytes a pixel in B, G, R, A order.
    for (int y = 0; y < h && !picture->alpha; ++y) {
      const uint8_t* p = image.GetPixels() + uint64_t(y) * image.GetStride();
      for (int x = 0; x < w; ++x) picture->alpha |= p[4 * x + 3] != 255;
    }
    const int channels = picture->alpha ? 4 : 3;
    picture->rgb.resize(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y) {
      const uint8_t* p = image.GetPixels() + uint64_t(y) * image.GetStride();
      uint8_t* q = &picture->rgb[size_t(y) * w * channels];
      for (int x = 0; x < w; ++x, p += 4, q += channels) {
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
        if (picture->alpha) q[3] = p[3];
      }
    }
    LMemoryBlock ours;
    std::vector<uint8_t> back;
    // The checks run in order, so back is compared only when it has four bytes for each pixel, as
    // the loop below assumes.
    if (!qvbench::EncodeThroughRoute(image, kSystemEncodePNG, -1, kLevel, ours) ||
        !LibpngDecode(ours.GetData(), ours.GetSize(), back) || back.size() != size_t(w) * h * 4) {
      std::fprintf(stderr, "check: our PNG of %s does not read back\n", path.c_str());
      return false;
    }
    // An opaque picture has no alpha in rgb, so 255 is expected in its place.
    for (size_t i = 0, j = 0; i < back.size(); i += 4, j += channels) {
      if (std::memcmp(&back[i], &picture->rgb[j], 3) != 0 ||
          back[i + 3] != (picture->alpha ? picture->rgb[j + 3] : 255)) {
        std::fprintf(stderr, "check: our PNG of %s does not read back as its pixels\n",
                     path.c_str());
        return false;
      }
    }
    std::printf("check: our PNG of %s holds it exactly (%zu bytes)\n", picture->name.c_str(),
                size_t(ours.GetSize()));
    // Only a picture that passed its check is added. The pointer is empty after the move, so the
    // message above has to come first.
    FilePictures().push_back(std::move(picture));
  }
  return true;
}

void OursEncodeFile(benchmark::State& state, const FilePicture* picture) {
  // One thread, to match libvips, which also runs with a concurrency of one.
  LParallelBands::SetThreadLimit(1);
  LMemoryBlock out;
  for (auto _ : state) {
    if (!qvbench::EncodeThroughRoute(picture->image, kSystemEncodePNG, -1, kLevel, out)) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(out.GetData());
  }
  state.counters["bytes_out"] = double(out.GetSize());
  LParallelBands::SetThreadLimit(0);
}

void PrintRatios(const TimeKeepingReporter& times) {
  for (const char* picture : {"png_encode", "png_encode_page"}) {
    std::printf("\nour time / theirs, %s at level %d, one thread each (at most 1.0 wanted); "
                "sizes our / theirs\n", picture, kLevel);
    const std::string ours = std::string(picture) + "/ours";
    for (const char* peer : {"libpng", "libvips", "libvips_all_filters"}) {
      const std::string name = std::string(picture) + "/" + peer;
      const double o = times.Find(ours), t = times.Find(name);
      // A peer that was filtered out, failed or is not built in has no time, so its line is left
      // out; the test also keeps zero out of the division. 800 ms against 1000 ms prints 0.80.
      if (o > 0 && t > 0)
        std::printf("  %-36s time %6.2f   size %6.3f\n", name.c_str(), o / t,
                    times.FindCounter(ours, "bytes_out") / times.FindCounter(name, "bytes_out"));
    }
  }
  for (const auto& picture : FilePictures()) {
    // These names must match the ones main registers, or the pair is silently dropped.
    const std::string ours = "png_encode_file/" + picture->name + "/ours";
    const std::string theirs = "png_encode_file/" + picture->name + "/libvips";
    const double o = times.Find(ours), t = times.Find(theirs);
    if (o > 0 && t > 0)
      std::printf("  %-36s time %6.2f   size %6.3f\n", theirs.c_str(), o / t,
                  times.FindCounter(ours, "bytes_out") / times.FindCounter(theirs, "bytes_out"));
  }
  std::printf("our time / theirs, PNG decode of the same file, one thread each\n");
  for (const char* peer : {"png_decode/libpng", "png_decode/libvips"}) {
    const double o = times.Find("png_decode/ours"), t = times.Find(peer);
    if (o > 0 && t > 0) std::printf("  %-32s time %6.2f\n", peer, o / t);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before CheckFiles, whose encoding and decoding go through the registered codecs.
  if (!RegisterBuiltinCodecs()) std::abort();
  // Asks malloc to serve blocks below 64 MiB from its heap and, with the next line, to keep up to
  // 512 MiB of freed memory at the top. Buffers such as the 48,000,000-byte decoded photo can then
  // reuse pages already touched instead of faulting in new ones each round.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  // Besides checking, these calls fill the cached pictures and files that the benchmarks share.
  if (!CheckFiles() || !LoadFilePictures()) return 1;  // before any timing
  for (const bool page : {false, true}) {
    const std::string picture = page ? "png_encode_page/" : "png_encode/";
    benchmark::RegisterBenchmark((picture + "ours").c_str(), OursEncode, page, false)
        ->Unit(benchmark::kMillisecond);
    // Wall time is used because the main thread's CPU time would leave out work done on other
    // threads.
    benchmark::RegisterBenchmark((picture + "ours_all_cores").c_str(), OursEncode, page, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((picture + "libpng").c_str(), LibpngEncodeBench, page)
        ->Unit(benchmark::kMillisecond);
  }
  // LoadFilePictures has finished by now, so the list no longer changes while the benchmarks hold
  // pointers into it.
  for (const auto& picture : FilePictures()) {
    benchmark::RegisterBenchmark(("png_encode_file/" + picture->name + "/ours").c_str(),
                                 OursEncodeFile, picture.get())
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("png_decode/ours", OursDecode)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png_decode/libpng", LibpngDecodeBench)->Unit(benchmark::kMillisecond);
#if defined(QV_BENCH_WITH_VIPS)
  // libvips must be initialised before any other call to it; the benchmarks registered below first
  // use it when they run.
  if (VIPS_INIT(argv[0]) != 0) return 1;
  for (const bool page : {false, true}) {
    const std::string picture = page ? "png_encode_page/" : "png_encode/";
    benchmark::RegisterBenchmark((picture + "libvips").c_str(), VipsEncode, false, page)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((picture + "libvips_all_filters").c_str(), VipsEncode, true, page)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& picture : FilePictures()) {
    benchmark::RegisterBenchmark(("png_encode_file/" + picture->name + "/libvips").c_str(),
                                 VipsEncodeFile, picture.get())
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("png_decode/libvips", VipsDecode)->Unit(benchmark::kMillisecond);
#endif
  std::vector<char*> args = InterleavedArguments(argc, argv);
  // The last element of args is left out of the count, just as argc does not count the null that
  // ends argv.
  return RunBenchmarksAndPrintRatios(int(args.size()) - 1, args.data(), PrintRatios);
}
