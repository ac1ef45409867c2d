// Documents and ASCII art. Combining 50 photographs into one DOCX, process against process:
// this program's own combine mode, pandoc building a DOCX of the same pictures from Markdown,
// and an office suite converting an equivalent ODT (the same pictures embedded in its flat XML
// form) to DOCX. Then ASCII art of a 24-megapixel picture at 300 characters per line, timed
// after the glyph tables are built, in process. "--ascii picture width out.txt" writes the art
// of one picture, for side-by-side looks at other converters.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "BenchSystemImage.h"
#include "app/tools/ascii/QVASCIIImageGenerator.h"
#include "base/files/LFolderTree.h"
#include "base/settings/LBase64.h"
#include "base/strings/LString.h"
#include "codecs/LImageFileIO.h"
#include "image/support/LoadImageFile.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/combine/CombineJob.h"
#include "options/ConversionOptions.h"

namespace {

// Times three ways of putting the same photographs into one DOCX, then times ASCII art in process.
// Without a mode argument, main writes the JPEG files, a Markdown file and a flat ODT into a
// temporary folder and runs each writer as a separate process. The program's own writer is this
// same executable started again with --combine-docx, which leads to CombineDocx. The pictures must
// therefore exist before any writer is timed, and the folder is removed only after the file sizes
// are printed.
constexpr int kPhotos = 50;
constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

int CombineDocx(const std::string& output, const std::vector<std::string>& files) {
  // This mode returns from main before the registration done there, so the new process has to
  // register the codecs itself.
  if (!RegisterBuiltinCodecs()) std::abort();
  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  QVCombineJob job;
  // The job holds only a pointer, so the options must stay alive until CombineFiles returns.
  job.options = &options;
  job.files = files;
  job.outputPath = output;
  LDefaultProgressHandler progress;
  // A result of 10 counts as success and becomes exit status 0; every other result becomes 1.
  return CombineFiles(job, progress) == 10 ? 0 : 1;
}

// Gives 0 for a file that can't be examined, so a writer that left no output shows 0 bytes in the
// table.
uint64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

// The pictures in a flat ODT, each on a page of its own at the size the DOCX gives it.
bool WriteFlatOdt(const std::string& path, const std::vector<std::string>& files) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fputs(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
      "<office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
      "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
      "</office:automatic-styles><office:body><office:text>\n",
      out);
  for (size_t i = 0; i < files.size(); ++i) {
    LStringLongTemplate<char> base64;
    // Reads the whole picture in binary. A file that can't be opened gives an empty string, and
    // its frame is then written with no image data.
    const std::string bytes = [&] {
      std::string b;
      if (FILE* in = std::fopen(files[i].c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) b.append(buffer, n);
        std::fclose(in);
      }
      return b;
    }();
    Base64EncodeToString(bytes.data(), bytes.size(), base64, kBase64NoLineBreaks);
    // The first paragraph gets no style, because P1 breaks the page before itself and would leave
    // a blank page at the front.
    std::fprintf(out,
                 "<text:p%s><draw:frame draw:name=\"p%zu\" text:anchor-type=\"as-char\" "
                 "svg:width=\"6.5in\" svg:height=\"4.875in\"><draw:image><office:binary-data>",
                 i ? " text:style-name=\"P1\"" : "", i);
    std::fwrite(base64.CStr(), 1, base64.Length(), out);
    std::fputs("</office:binary-data></draw:image></draw:frame></text:p>\n", out);
  }
  std::fputs("</office:text></office:body></office:document>\n", out);
  // Closing flushes what is still buffered, so a write that fails only at that point also gives
  // false.
  return std::fclose(out) == 0;
}

// Uses the steady clock, so a change of the system time during a run can't distort the result.
double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Measures the table building once per detail level and then seven conversions of the same
// picture, so the one-time cost stays out of the conversion figure.
void AsciiArtTiming() {
  const LImageBuffer picture = qvbench::MakePhoto(6000, 4000, false);
  for (bool high : {false, true}) {
    // A new generator for each detail level, so the High tables are not timed on an object that
    // already holds the Medium ones.
    QVASCIIImageGenerator generator;
    QVASCIIImageOptions options;
    options.width = 300;
    options.highDetail = high;
    generator.SetOptions(options);
    LDefaultProgressHandler progress;
    auto start = std::chrono::steady_clock::now();
    if (generator.BuildTables(progress) != 0) {
      std::printf("ASCII art: the tables could not be built\n");
      return;
    }
    const double tables = Milliseconds(start);
    std::vector<double> runs;
    std::string text;
    for (int i = 0; i < 7; ++i) {
      start = std::chrono::steady_clock::now();
      if (generator.Convert(progress, picture, text) != 0) return;
      runs.push_back(Milliseconds(start));
    }
    // After sorting, index 3 of the seven runs is the median, with three runs on either side.
    std::sort(runs.begin(), runs.end());
    std::printf("ASCII art, 6000 x 4000 at width 300, %s: tables %.1f ms, conversion %.1f ms "
                "(median of 7), %zu bytes\n",
                high ? "High" : "Medium", tables, runs[3], text.size());
  }
}

// The ASCII art of one picture at a width, into a text file (for comparisons with other
// converters).
int AsciiArtOf(const char* picture, const char* width, const char* output) {
  if (!RegisterBuiltinCodecs()) std::abort();
  LImageBuffer image;
  if (LoadImageFile(&image, picture, 1000) <= 0) return 1;
  QVASCIIImageGenerator generator;
  QVASCIIImageOptions options;
  // atoi gives 0 for text that is no number, and a negative value would turn huge in the unsigned
  // cast; both are raised to 1 first.
  options.width = uint64_t(std::max(1, atoi(width)));
  generator.SetOptions(options);
  LDefaultProgressHandler progress;
  std::string text;
  // Generate is called without a separate BuildTables step, since nothing is timed here.
  if (generator.Generate(progress, image, text) != 0) return 1;
  FILE* out = std::fopen(output, "wb");
  if (!out) return 1;
  std::fwrite(text.data(), 1, text.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The modes are handled before the temporary folder is made, so a child started for one combine
  // run does not repeat the whole comparison.
  if (argc >= 3 && strcmp(argv[1], "--combine-docx") == 0)
    return CombineDocx(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (argc == 5 && strcmp(argv[1], "--ascii") == 0) return AsciiArtOf(argv[2], argv[3], argv[4]);
  if (argc == 2 && strcmp(argv[1], "--ascii-timing") == 0) {
    AsciiArtTiming();
    return 0;
  }

  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/qvbench-documentsXXXXXX";
  if (!mkdtemp(name)) return 1;
  const std::string folder = name;
  // Set before the codecs are registered, so that anything cached under the XDG convention lands
  // in the temporary folder and goes away with it.
  setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  if (!RegisterBuiltinCodecs()) std::abort();
  std::vector<std::string> files;
  std::string markdown;
  for (int i = 0; i < kPhotos; ++i) {
    const std::string path = folder + "/photo" + std::to_string(i) + ".jpg";
    // Each photograph is 8 pixels wider than the one before, from 1600 up to 1992, so no two have
    // the same dimensions.
    const LImageBuffer photo = qvbench::MakePhoto(kWidth + 8 * i, kHeight, false);
    if (!SaveImageFile(&photo, path.c_str())) return 1;
    files.push_back(path);
    // The blank line makes each picture a paragraph of its own in Markdown.
    markdown += "![](" + path + ")\n\n";
  }
  const std::string markdownPath = folder + "/photos.md";
  if (FILE* md = std::fopen(markdownPath.c_str(), "wb")) {
    std::fputs(markdown.c_str(), md);
    std::fclose(md);
  }
  const std::string odt = folder + "/photos.fodt";
  WriteFlatOdt(odt, files);

  // The order matters: main reads the argument after the mode as the output path and all later
  // ones as pictures.
  std::vector<std::string> ours = {qvbench::SelfExecutable(), "--combine-docx",
                                   folder + "/ours.docx"};
  ours.insert(ours.end(), files.begin(), files.end());
  const double oursSeconds = qvbench::MedianOf3Runs(ours);
  // -1 marks a writer that is not installed; its row is then left out of the table.
  const double pandoc = access("/usr/bin/pandoc", X_OK) == 0
                            ? qvbench::MedianOf3Runs({"/usr/bin/pandoc", "-o",
                                                      folder + "/pandoc.docx", markdownPath})
                            : -1;
  // The office suite's first start builds its profile: that run is not counted.
  const std::string profile = "-env:UserInstallation=file://" + folder + "/profile";
  const std::vector<std::string> office = {"/usr/bin/soffice", profile, "--headless",
                                           "--convert-to", "docx", "--outdir",
                                           folder + "/office", odt};
  double officeSeconds = -1;
  // The uncounted run must succeed before the three timed ones are started; otherwise
  // officeSeconds stays -1.
  if (access("/usr/bin/soffice", X_OK) == 0 && qvbench::TimeProcess(office) > 0)
    officeSeconds = qvbench::MedianOf3Runs(office);

  std::printf("%d photographs of %d x %d (JPEG) into one DOCX, process against process, "
              "median of 3\n",
              kPhotos, kWidth, kHeight);
  std::printf("%-28s %10s %8s %12s\n", "writer", "seconds", "ratio", "bytes");
  std::printf("%-28s %10.3f %8s %12llu\n", "ours (pages as PNG)", oursSeconds, "",
              (unsigned long long)FileSize(folder + "/ours.docx"));
  // The ratio is our time divided by the other writer's, so 2 s against 4 s prints 0.50 and values
  // below 1 mean ours is faster.
  if (pandoc > 0)
    std::printf("%-28s %10.3f %8.2f %12llu\n", "pandoc from Markdown", pandoc, oursSeconds / pandoc,
                (unsigned long long)FileSize(folder + "/pandoc.docx"));
  if (officeSeconds > 0)
    std::printf("%-28s %10.3f %8.2f %12llu\n", "office suite from flat ODT", officeSeconds,
                oursSeconds / officeSeconds,
                (unsigned long long)FileSize(folder + "/office/photos.docx"));
  AsciiArtTiming();
  if (getenv("QV_BENCH_KEEP")) {
    std::printf("files kept in %s\n", folder.c_str());
  } else {
    DeleteFolderRecursive(folder.c_str());
  }
  // Only our own writer decides the exit status; a missing pandoc or office suite is no failure.
  return oursSeconds > 0 ? 0 : 1;
}
