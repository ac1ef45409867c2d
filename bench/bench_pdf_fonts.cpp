// PDF fonts: loading an embedded TrueType face and outlining 10,000 glyphs through it, and the
// same for the installed font that stands in for the standard font Helvetica.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "pdf/content/LPDFPath.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/fonts/LPDFFont.h"
#include "pdf/fonts/LPDFSystemFonts.h"

namespace {

// Times opening a small PDF, loading its font and outlining 10,000 glyphs, all inside each pass.
// MakeDocument writes the PDF in memory around a font dictionary, with or without a font program
// read from disk, and Outline runs the timed work on it. The font must be object 4, since Outline
// asks for that number.
std::string ReadAll(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that can't be opened gives an empty string; a read error later on ends the loop and
  // keeps the bytes read so far.
  if (fd < 0) return out;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  return out;
}

// A document whose object 4 is the font; with a program, it is embedded as FontFile2.
std::string MakeDocument(const std::string& font, const std::string& program) {
  std::string pdf = "%PDF-1.7\n", xref;
  // Notes the object's offset before appending its body. Each table row must be exactly 20 bytes,
  // and the rows carry no object number, so calls must come in the order 1, 2, 3 and so on.
  auto add = [&](int number, const std::string& body) {
    char entry[32];
    snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  add(4, font);
  add(5, "<< /Type /FontDescriptor /FontName /F /Flags 32 /FontFile2 6 0 R >>");
  add(6,
      "<< /Length " + std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream");
  // The table's offset has to be taken before the table is appended, as startxref must point at
  // its first byte.
  const size_t at = pdf.size();
  pdf += "xref\n0 7\n0000000000 65535 f \n" + xref + "trailer\n<< /Size 7 /Root 1 0 R >>\n";
  return pdf + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
}

void Outline(benchmark::State& state, const std::string& pdf) {
  int64_t glyphs = 0;
  for (auto _ : state) {
    LPDFDocument document;
    if (document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr) != 0) {
      state.SkipWithError("document did not open");
      return;
    }
    LPDFReference ref(document.GetFile(), 4, 0);
    LPDFFont* font = document.GetFontList()->FindOrLoadFont("F1", &ref);
    // Without this check a font lacking a face could be timed as if it had drawn outlines.
    if (!font->HasGlyphFace()) {
      state.SkipWithError("no face");
      return;
    }
    LPDFPath path;
    for (int i = 0; i < 10000; ++i) {
      // Empties the path before each glyph, so it holds one outline at a time instead of growing
      // through 10,000.
      path.segments.size = 0;
      // Character codes cycle through printable ASCII: i = 0 gives 33, i = 93 gives 126, and i =
      // 94 starts again at 33.
      font->LoadGlyphPath(33 + i % 94, &path);
    }
    glyphs += 10000;
    benchmark::DoNotOptimize(path.segments.size);
  }
  state.SetItemsProcessed(glyphs);
}

void BM_EmbeddedTrueTypeOutlines(benchmark::State& state) {
  std::string file;
  int index = 0;
  if (!FindSystemFontFile("Liberation Sans", false, false, file, &index)) {
    state.SkipWithError("Liberation Sans is not installed");
    return;
  }
  Outline(state, MakeDocument("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans "
                              "/Encoding /WinAnsiEncoding /FontDescriptor 5 0 R >>",
                              ReadAll(file)));
}
BENCHMARK(BM_EmbeddedTrueTypeOutlines)->Unit(benchmark::kMillisecond);

void BM_StandardFontOutlines(benchmark::State& state) {
  // The empty program still produces objects 5 and 6, but this dictionary has no FontDescriptor
  // entry, so nothing leads from the font to them.
  Outline(state, MakeDocument("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", ""));
}
BENCHMARK(BM_StandardFontOutlines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
