/*
 * Converts between RTF bytes and attributed text. Reader walks the bytes once with a stack of
 * groups, gathering plain UTF-16 text and a parallel list of attribute runs, and fills its storage
 * only when the whole document has parsed. AKReadRTF lets it work on a temporary storage and
 * copies the result out on success. AKWriteRTF goes the other way: it collects fonts and colours,
 * writes the body run by run and puts the header with the finished tables in front.
 */
#include "platform/appkit/AKRTF.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Windows-1252 bytes 0x80-0x9F (the rest of the upper half is Latin-1).
const char16_t kCp1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                              0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Only 0x80-0x9F need the table; other bytes equal their code point. Byte 0x93 takes entry 19, the
// left double quote U+201C.
char16_t FromCp1252(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kCp1252[b - 0x80];
  return b;
}

// Character formatting in force inside a group. The default size of 24 half points is 12 points.
struct CharProps {
  int font = -1;
  int size = 24;  // half points
  int fg = 0, bg = 0;
  bool bold = false, italic = false, underline = false, strike = false;
  int uc = 1;  // characters to skip after \u
  // uc is left out on purpose: it governs how input is read, not how text looks, so a change of it
  // must not split a run.
  bool operator==(const CharProps& o) const {
    return font == o.font && size == o.size && fg == o.fg && bg == o.bg && bold == o.bold &&
           italic == o.italic && underline == o.underline && strike == o.strike;
  }
};

// Paragraph formatting in force inside a group. set turns true with the first alignment, indent or
// spacing word after a reset; while it is false, Flush() gives the run no paragraph style at all.
struct ParaProps {
  int align = 0;  // 0 left, 1 right, 2 centre, 3 justified (platform numbering)
  int firstIndent = 0, leftIndent = 0, rightIndent = 0;  // twips
  int spaceBefore = 0, spaceAfter = 0, lineSpacing = 0;
  bool set = false;
  bool operator==(const ParaProps& o) const {
    return align == o.align && firstIndent == o.firstIndent && leftIndent == o.leftIndent &&
           rightIndent == o.rightIndent && spaceBefore == o.spaceBefore &&
           spaceAfter == o.spaceAfter && lineSpacing == o.lineSpacing && set == o.set;
  }
};

// Where the characters of a group go: into the document, nowhere, into a font name, or into the
// colour table, where only the semicolons count.
enum class Dest { kText, kSkip, kFontTable, kColorTable };

// State saved per brace level. Popping a group brings back the formatting and destination that
// held before it opened.
struct Group {
  CharProps chars;
  ParaProps para;
  Dest dest = Dest::kText;
};

// Parses one document, once: the members gather state and are not reset between runs. The input is
// held by reference and must outlive the reader.
class Reader {
 public:
  Reader(const std::string& data, AKTextStorage* out) : d_(data), out_(out) {}

  bool Run(std::string* error) {
    // The version digit is not checked: it is read later as the parameter of the word rtf, which
    // Control() ignores.
    if (d_.compare(0, 5, "{\\rtf") != 0) return Fail(error, "not RTF (no {\\rtf header)");
    size_t i = 0;
    const size_t n = d_.size();
    int skipChars = 0;  // fallback characters of a \u still to skip
    while (i < n) {
      char c = d_[i];
      if (c == '{') {
        if (stack_.size() >= size_t(kAKRTFMaxDepth)) return Fail(error, "groups nested too deeply");
        // A new group starts as a copy of the one around it, so formatting carries inward and
        // groups nested in a skipped one stay skipped.
        stack_.push_back(stack_.empty() ? Group() : stack_.back());
        ++i;
        skipChars = 0;
        continue;
      }
      if (c == '}') {
        if (stack_.empty()) return Fail(error, "a group closes that was never opened");
        // Stores a last font entry that had no closing semicolon; if it had one, no entry is open
        // and only the name buffer is cleared.
        if (stack_.back().dest == Dest::kFontTable) EndFontEntry();
        stack_.pop_back();
        ++i;
        skipChars = 0;
        if (stack_.empty()) {
          closed_ = true;
          // Nothing but white space may follow the document.
          while (i < n && (d_[i] == '\r' || d_[i] == '\n' || d_[i] == ' ' || d_[i] == '\t' || d_[i] == 0)) ++i;
          if (i < n) return Fail(error, "data after the end of the document");
          break;
        }
        continue;
      }
      if (stack_.empty()) return Fail(error, "text outside the document group");
      if (c == '\\') {
        ++i;
        if (i >= n) return Fail(error, "the data ends inside a control word");
        char k = d_[i];
        if (std::isalpha(static_cast<unsigned char>(k))) {
          size_t start = i;
          while (i < n && std::isalpha(static_cast<unsigned char>(d_[i])) && i - start < 32) ++i;
          // The loop above stops after 32 letters; one more letter means the word goes on.
          if (i < n && std::isalpha(static_cast<unsigned char>(d_[i]))) {
            return Fail(error, "a control word is too long");
          }
          std::string word = d_.substr(start, i - start);
          bool hasParam = false;
          long long param = 0;
          bool negative = false;
          if (i < n && d_[i] == '-') {
            negative = true;
            ++i;
          }
          size_t digits = 0;
          while (i < n && std::isdigit(static_cast<unsigned char>(d_[i]))) {
            // Ten digits at most keep param far from overflowing a long long; the check below then
            // narrows it to 32 bits, so the later cast to int loses nothing.
            if (++digits > 10) return Fail(error, "a number is out of range");
            param = param * 10 + (d_[i] - '0');
            hasParam = true;
            ++i;
          }
          if (negative && !hasParam) return Fail(error, "a sign without a number");
          if (negative) param = -param;
          if (param > 2147483647LL || param < -2147483648LL) return Fail(error, "a number is out of range");
          // Just one space is taken. In "\b  x" the second one is text.
          if (i < n && d_[i] == ' ') ++i;  // the delimiter belongs to the word
          // The raw bytes are jumped over unread, since they may contain braces and backslashes
          // that would upset the group stack.
          if (word == "bin") {
            if (param < 0 || size_t(param) > n - i) return Fail(error, "binary data beyond the end");
            i += size_t(param);
            continue;
          }
          if (word == "u" && hasParam) {
            if (skipChars > 0) skipChars = 0;
            long v = long(param);
            // Parameters are signed 16-bit, so units above 0x7FFF arrive negative: -3913 + 65536 =
            // 61623, which is 0xF0B7. A character beyond the BMP comes as two such words, one per
            // surrogate, and each is stored as its own unit.
            if (v < 0) v += 65536;
            if (v < 0 || v > 0xFFFF) return Fail(error, "a number is out of range");
            Emit(char16_t(v));
            skipChars = stack_.back().chars.uc;
            continue;
          }
          // A control word among the fallback characters counts as one of them and is not carried
          // out.
          if (skipChars > 0 && word != "u") {
            --skipChars;
            continue;
          }
          if (!Control(word, hasParam, int(param), error)) return false;
          continue;
        }
        ++i;
        switch (k) {
          case '\\':
          case '{':
          case '}':
            if (skipChars > 0) {
              --skipChars;
              break;
            }
            Text(char16_t(k));
            break;
          // Two hex digits give one code page byte: \'93 is 9 * 16 + 3 = 147, or 0x93. All four
          // input characters count as a single fallback character.
          case '\'': {
            if (i + 2 > n) return Fail(error, "the data ends inside a hex byte");
            int hi = Hex(d_[i]), lo = Hex(d_[i + 1]);
            if (hi < 0 || lo < 0) return Fail(error, "a broken hex byte");
            i += 2;
            if (skipChars > 0) {
              --skipChars;
              break;
            }
            Text(FromCp1252(static_cast<unsigned char>(hi * 16 + lo)));
            break;
          }
          // If fonttbl or colortbl follows, Control() sets the destination anew, so those tables
          // are read even when marked this way.
          case '*':
            // An ignorable destination: skipped unless it is one of ours.
            stack_.back().dest = Dest::kSkip;
            break;
          // No-break space and, below it, non-breaking hyphen. The optional hyphen (\-) is
          // dropped.
          case '~': Text(0x00A0); break;
          case '_': Text(0x2011); break;
          case '-': break;
          // A backslash before a line break means the same as \par.
          case '\r':
          case '\n': Paragraph(); break;
          case '\t': Text('\t'); break;
          default: break;
        }
        continue;
      }
      // Bare line breaks only format the RTF source. They are not text and do not use up a
      // fallback character.
      if (c == '\r' || c == '\n' || c == 0) {
        ++i;
        continue;
      }
      ++i;
      if (skipChars > 0) {
        --skipChars;
        continue;
      }
      // Bytes of a multi-byte UTF-8 sequence are read as the code page; writers escape them.
      Text(FromCp1252(static_cast<unsigned char>(c)));
    }
    if (!closed_) return Fail(error, "the document group is not closed");
    // The last run is still open here; without this its text would get no attributes.
    Flush();
    AKTextStorage& o = *out_;
    o.BeginEditing();
    o.SetString(text_, AKEmptyAttributes());
    // The runs follow one another and cover text_ without gaps, so the sum of the lengths so far
    // is the start of the next run.
    size_t at = 0;
    for (auto& [length, attrs] : runs_) {
      o.SetAttributes({at, length}, attrs);
      at += length;
    }
    o.EndEditing();
    return true;
  }

 private:
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  static bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
  }

  // Sends a literal character to wherever the current group's destination wants it.
  void Text(char16_t ch) {
    Group& g = stack_.back();
    if (g.dest == Dest::kFontTable) {
      if (ch == ';') EndFontEntry();
      else fontName_.push_back(ch);
      return;
    }
    // A semicolon completes an entry. One without components, as the first usually is, still takes
    // a place (as black), so that the indexes of \cf and \cb match. Other characters here mean
    // nothing.
    if (g.dest == Dest::kColorTable) {
      if (ch == ';') {
        colors_.push_back(hasColor_ ? AKColor::FromBytes(uint8_t(red_), uint8_t(green_), uint8_t(blue_))
                                    : AKColor::Black());
        red_ = green_ = blue_ = 0;
        hasColor_ = false;
      }
      return;
    }
    if (g.dest != Dest::kText) return;
    Emit(ch);
  }

  // Adds one unit to the document and starts a new run when the formatting differs from that of
  // the open run. Comparing here rather than at each control word means that formatting changes
  // with no text between them leave no empty runs.
  void Emit(char16_t ch) {
    Group& g = stack_.back();
    if (g.dest != Dest::kText) return;
    // The last test catches an empty run, whose properties are left over from before and must be
    // taken from the group.
    if (!(g.chars == runProps_) || !(g.para == runParaProps_) || text_.size() == runStart_) {
      if (text_.size() > runStart_) Flush();
      runProps_ = g.chars;
      runParaProps_ = g.para;
    }
    text_.push_back(ch);
  }

  void Paragraph() {
    Group& g = stack_.back();
    if (g.dest == Dest::kText) Emit('\n');
  }

  // Files the gathered name under the number the last \f gave. It can be called with no entry
  // open; then it only clears the buffer.
  void EndFontEntry() {
    if (currentFont_ >= 0) {
      std::string name = AKUtf8FromUtf16(fontName_);
      while (!name.empty() && (name.back() == ' ' || name.back() == ';')) name.pop_back();
      if (name.size() > 255) name.resize(255);
      fonts_[currentFont_] = name;
    }
    fontName_.clear();
    currentFont_ = -1;
  }

  // Turns the text since runStart_ into a run with resolved attributes. Font and colour numbers
  // are looked up at this moment, so the tables must come before the text that uses them; an
  // unknown font number gives an empty family name.
  void Flush() {
    size_t length = text_.size() - runStart_;
    if (length == 0) return;
    AKTextAttributes a;
    const CharProps& c = runProps_;
    std::string family;
    auto it = fonts_.find(c.font);
    if (it != fonts_.end()) family = it->second;
    // Half points to points, 24 giving 12.
    double size = std::clamp(c.size / 2.0, 1.0, 1638.0);
    a.font = AKFont(family, size, c.bold ? 700 : 400, c.italic);
    // Index 0 stands for the default colour and sets no attribute; neither does an index beyond
    // the table.
    if (c.fg > 0 && size_t(c.fg) < colors_.size()) a.foreground = colors_[size_t(c.fg)];
    if (c.bg > 0 && size_t(c.bg) < colors_.size()) a.background = colors_[size_t(c.bg)];
    a.underline = c.underline ? 1 : 0;
    a.strikethrough = c.strike ? 1 : 0;
    if (runParaProps_.set) {
      AKParagraphStyle p;
      p.alignment = runParaProps_.align;
      // Twentieths of a point become points. RTF counts the first line's indent from the left
      // indent, the style from the margin: \li720\fi-360 gives 18 for the first line and 36 for
      // the others.
      p.firstLineHeadIndent = (runParaProps_.leftIndent + runParaProps_.firstIndent) / 20.0;
      p.headIndent = runParaProps_.leftIndent / 20.0;
      p.tailIndent = runParaProps_.rightIndent / 20.0;
      p.paragraphSpacingBefore = runParaProps_.spaceBefore / 20.0;
      p.paragraphSpacing = runParaProps_.spaceAfter / 20.0;
      // RTF gives the whole line height, the style only the extra space, so a natural height of
      // 1.2 times the font size is taken off. \sl480 at 12 points gives 24 - 14.4 = 9.6; a height
      // below the natural one gives 0.
      p.lineSpacing = runParaProps_.lineSpacing > 0 ? std::max(0.0, runParaProps_.lineSpacing / 20.0 - size * 1.2) : 0;
      a.paragraph = p;
    }
    AKTextAttributesRef ref = AKMakeAttributes(a);
    // Different properties can resolve to equal attributes, such as two colour indexes that are
    // both outside the table; such neighbours are joined.
    if (!runs_.empty() && *runs_.back().second == *ref) {
      runs_.back().first += length;
    } else {
      runs_.push_back({length, ref});
    }
    runStart_ = text_.size();
  }

  // Carries out one control word on the current group. Destination words are tested first, in
  // whatever group they occur; then the tables take their own words, and formatting words act only
  // on document text. Unknown words are ignored; false means that error has been set.
  bool Control(const std::string& w, bool has, int p, std::string* error) {
    Group& g = stack_.back();
    // Toggle words: \b and \b1 switch on, \b0 switches off.
    auto on = [&] { return !has || p != 0; };
    // Destinations.
    if (w == "fonttbl") {
      g.dest = Dest::kFontTable;
      return true;
    }
    if (w == "colortbl") {
      g.dest = Dest::kColorTable;
      return true;
    }
    // Destinations whose content is not document text. Of a field, the instruction (fldinst) is
    // skipped, while its result is not listed and is read as text.
    static const char* const kSkipped[] = {
        "stylesheet", "info",     "pict",     "header",   "footer",   "headerl",  "headerr",
        "footerl",    "footerr",  "footnote", "listtable", "listoverridetable", "themedata",
        "colorschememapping", "datastore", "latentstyles", "rsidtbl", "generator", "xmlnstbl",
        "object",     "fldinst",  "filetbl",  "revtbl",   "pgdsctbl", "expandedcolortbl"};
    for (const char* s : kSkipped) {
      if (w == s) {
        g.dest = Dest::kSkip;
        return true;
      }
    }
    // Each \f ends the entry before it and opens its own; family and charset words are passed
    // over.
    if (g.dest == Dest::kFontTable) {
      if (w == "f" && has) {
        EndFontEntry();
        currentFont_ = p;
      }
      return true;
    }
    if (g.dest == Dest::kColorTable) {
      if (w == "red" || w == "green" || w == "blue") {
        // The range is enforced here because Text() casts the components to bytes.
        if (p < 0 || p > 255) return Fail(error, "a colour component is out of range");
        (w == "red" ? red_ : w == "green" ? green_ : blue_) = p;
        hasColor_ = true;
      }
      return true;
    }
    if (g.dest != Dest::kText) return true;
    CharProps& c = g.chars;
    ParaProps& para = g.para;
    // Section and page breaks are kept only as paragraph breaks.
    if (w == "par" || w == "sect" || w == "page") {
      Paragraph();
    } else if (w == "line") {
      // The line separator U+2028, which the writer turns back into \line.
      Emit(0x2028);
    } else if (w == "tab") {
      Emit('\t');
    } else if (w == "b") {
      c.bold = on();
    } else if (w == "i") {
      c.italic = on();
    } else if (w == "ul") {
      c.underline = on();
    } else if (w == "ulnone") {
      c.underline = false;
    } else if (w == "strike") {
      c.strike = on();
    } else if (w == "fs") {
      // 3276 half points are 1638 points, the upper limit Flush() clamps to.
      if (!has || p <= 0 || p > 3276) return Fail(error, "a font size is out of range");
      c.size = p;
    } else if (w == "f") {
      c.font = has ? p : -1;
    } else if (w == "cf") {
      c.fg = std::max(0, p);
    } else if (w == "cb" || w == "highlight" || w == "chcbpat") {
      c.bg = std::max(0, p);
    } else if (w == "plain") {
      int uc = c.uc;
      c = CharProps();
      c.uc = uc;
    } else if (w == "uc") {
      c.uc = std::clamp(p, 0, 8);
    } else if (w == "pard") {
      // This also clears set, so text after a bare \pard has no paragraph style.
      para = ParaProps();
    } else if (w == "ql") {
      para.align = 0;
      para.set = true;
    } else if (w == "qr") {
      para.align = 1;
      para.set = true;
    } else if (w == "qc") {
      para.align = 2;
      para.set = true;
    } else if (w == "qj") {
      para.align = 3;
      para.set = true;
    } else if (w == "fi") {
      para.firstIndent = std::clamp(p, -31680, 31680);
      para.set = true;
    } else if (w == "li") {
      para.leftIndent = std::clamp(p, 0, 31680);
      para.set = true;
    } else if (w == "ri") {
      para.rightIndent = std::clamp(p, 0, 31680);
      para.set = true;
    } else if (w == "sb") {
      para.spaceBefore = std::clamp(p, 0, 31680);
      para.set = true;
    } else if (w == "sa") {
      para.spaceAfter = std::clamp(p, 0, 31680);
      para.set = true;
    } else if (w == "sl") {
      para.lineSpacing = std::clamp(std::abs(p), 0, 31680);
      para.set = true;
    } else if (w == "lquote") {
      Emit(0x2018);
    } else if (w == "rquote") {
      Emit(0x2019);
    } else if (w == "ldblquote") {
      Emit(0x201C);
    } else if (w == "rdblquote") {
      Emit(0x201D);
    } else if (w == "bullet") {
      Emit(0x2022);
    } else if (w == "endash") {
      Emit(0x2013);
    } else if (w == "emdash") {
      Emit(0x2014);
    }
    return true;
  }

  const std::string& d_;
  AKTextStorage* out_;
  std::vector<Group> stack_;
  std::map<int, std::string> fonts_;
  std::vector<AKColor> colors_;
  std::u16string text_;
  std::u16string fontName_;
  std::vector<std::pair<size_t, AKTextAttributesRef>> runs_;
  CharProps runProps_;
  ParaProps runParaProps_;
  // Start of the open run in text_; everything before it is already covered by runs_.
  size_t runStart_ = 0;
  // Number of the font entry being read, -1 between entries.
  int currentFont_ = -1;
  int red_ = 0, green_ = 0, blue_ = 0;
  // Tells an entry that spells out black (0, 0, 0) from an empty one.
  bool hasColor_ = false;
  bool closed_ = false;
};

// ---- writer

std::string Number(double v) {
  char buffer[32];
  // RTF parameters are whole numbers. Font sizes are passed in doubled, so 10.5 points come out
  // exactly, as 21.
  snprintf(buffer, sizeof buffer, "%d", int(std::lround(v)));
  return buffer;
}

}  // namespace

bool AKReadRTF(const std::string& data, AKTextStorage* out, std::string* error) {
  if (!out) return false;
  // A parse that fails leaves the caller's storage as it was.
  AKTextStorage parsed;
  Reader reader(data, &parsed);
  if (!reader.Run(error)) return false;
  parsed.CopyTo({0, parsed.GetLength()}, out);
  out->BeginEditing();
  out->EndEditing();
  return true;
}

std::string AKWriteRTF(const AKTextStorage& text, AKRange range) {
  // The location is clamped first, so the subtraction below cannot wrap. With a text of 10, the
  // range 8 + 5 becomes 8 + 2.
  range.location = std::min(range.location, text.GetLength());
  range.length = std::min(range.length, text.GetLength() - range.location);
  AKTextStorage part;
  text.CopyTo(range, &part);
  // Font and colour tables from the runs.
  std::vector<std::string> fonts{kAKSystemFontFamily};
  std::vector<AKColor> colors;
  // Returns the family's place in the table, adding it when new. Entry 0 is the system font, which
  // \deff0 in the header names as the default.
  auto fontIndex = [&](const std::string& family) {
    auto it = std::find(fonts.begin(), fonts.end(), family);
    if (it != fonts.end()) return int(it - fonts.begin());
    fonts.push_back(family);
    return int(fonts.size() - 1);
  };
  // Numbers start at 1, because entry 0 of the written table is the empty default colour.
  auto colorIndex = [&](const AKColor& c) {
    for (size_t i = 0; i < colors.size(); ++i) {
      if (colors[i] == c) return int(i + 1);
    }
    colors.push_back(c);
    return int(colors.size());
  };
  for (const AKTextStorage::Run& r : part.GetRuns()) {
    if (r.attributes->font) fontIndex(r.attributes->font->GetFamily());
    if (r.attributes->foreground) colorIndex(*r.attributes->foreground);
    if (r.attributes->background) colorIndex(*r.attributes->background);
  }
  std::string body;
  const std::u16string& t = part.GetString();
  size_t at = 0;
  bool paragraphOpen = false;
  for (const AKTextStorage::Run& r : part.GetRuns()) {
    const AKTextAttributes& a = *r.attributes;
    AKFont font = a.font ? *a.font : AKFont();
    // \plain makes each run state its formatting in full, so nothing carries over from the run
    // before.
    std::string props = "\\plain\\f" + Number(fontIndex(font.GetFamily())) + "\\fs" +
                        Number(font.GetPointSize() * 2);
    if (font.IsBold()) props += "\\b";
    if (font.IsItalic()) props += "\\i";
    if (a.underline) props += "\\ul";
    if (a.strikethrough) props += "\\strike";
    if (a.foreground) props += "\\cf" + Number(colorIndex(*a.foreground));
    if (a.background) props += "\\cb" + Number(colorIndex(*a.background));
    std::string pard = "\\pard";
    if (a.paragraph) {
      const AKParagraphStyle& p = *a.paragraph;
      // The order follows the alignment numbers that the reader assigns; 4 is written as left, and
      // the clamp keeps other values inside the array.
      static const char* const kAlign[] = {"\\ql", "\\qr", "\\qc", "\\qj", "\\ql"};
      pard += kAlign[std::clamp(p.alignment, 0, 4)];
      if (p.headIndent) pard += "\\li" + Number(p.headIndent * 20);
      // The inverse of the reader's sum: a first line at 18 and a head indent of 36 give (18 - 36)
      // * 20 = -360.
      if (p.firstLineHeadIndent != p.headIndent) pard += "\\fi" + Number((p.firstLineHeadIndent - p.headIndent) * 20);
      if (p.tailIndent) pard += "\\ri" + Number(p.tailIndent * 20);
      if (p.paragraphSpacingBefore) pard += "\\sb" + Number(p.paragraphSpacingBefore * 20);
      if (p.paragraphSpacing) pard += "\\sa" + Number(p.paragraphSpacing * 20);
    }
    if (!paragraphOpen) {
      body += pard + " ";
      paragraphOpen = true;
    }
    // The space ends the last control word; without it a text starting with a digit would be read
    // as part of that word's number.
    body += props + " ";
    for (size_t i = at; i < at + r.length; ++i) {
      char16_t c = t[i];
      // Of a CR LF pair within the run only the LF writes a paragraph break.
      if (c == '\r' && i + 1 < at + r.length && t[i + 1] == '\n') continue;
      if (c == '\n' || c == '\r' || c == 0x2029) {
        body += "\\par\n";
        // After a break that ends the text there is nothing left to format.
        if (i + 1 < t.size()) body += pard + props + " ";
      } else if (c == 0x2028) {
        body += "\\line ";
      } else if (c == '\t') {
        body += "\\tab ";
      } else if (c == '\\' || c == '{' || c == '}') {
        // These three characters are RTF syntax and need a backslash to stand for themselves.
        body += '\\';
        body += char(c);
      } else if (c < 0x80 && c >= 0x20) {
        // Remaining control characters below 0x20 match no branch and are left out.
        body += char(c);
      } else if (c >= 0x80) {
        body += "\\u" + std::to_string(int(int16_t(c))) + "?";
      }
    }
    at += r.length;
  }
  // Put together after the body, since the body can still add a font: a run without one uses the
  // family of a default AKFont.
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) {
    std::string name;
    for (char ch : fonts[i]) {
      // Any of these would end the entry early or break the group structure.
      if (ch == '\\' || ch == '{' || ch == '}' || ch == ';') continue;
      name += ch;
    }
    out += "\\f" + std::to_string(i) + "\\fnil " + name + ";";
  }
  // The semicolon right after colortbl is the empty entry 0.
  out += "}\n{\\colortbl;";
  for (const AKColor& c : colors) {
    // Components from 0 to 1 become 0 to 255, rounded: 0.5 gives 128.
    out += "\\red" + Number(c.red * 255) + "\\green" + Number(c.green * 255) + "\\blue" +
           Number(c.blue * 255) + ";";
  }
  out += "}\n" + body + "}";
  return out;
}
