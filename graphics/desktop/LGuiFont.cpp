/*
 * Resolves a requested face to a family, weight, slant and size, falling back to the system font
 * when fontconfig knows no such face. The font keeps these as plain fields and builds its Pango
 * description only when asked; Describe throws the built one away whenever the fields change.
 * Pixel heights are turned into points and back by a factor measured from the system font, so
 * making a font by height may first measure text.
 */
#include "graphics/desktop/LGuiFont.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKTextEngine.h"

const char* const kSystemFontFamily = kAKSystemFontFamily;

namespace {

// Fontconfig resolves these names to whatever font is configured for them, so they never count as
// an installed family.
bool IsGenericFamilyName(const char* name) {
  static const char* const kGeneric[] = {"sans-serif", "sans",    "serif",     "monospace", "mono",
                                         "cursive",    "fantasy", "system-ui", "emoji",     "math"};
  for (const char* g : kGeneric) {
    if (strcasecmp(name, g) == 0) return true;
  }
  return false;
}

std::vector<std::string> PatternStrings(FcPattern* p, const char* object) {
  std::vector<std::string> out;
  FcChar8* s = nullptr;
  // Fontconfig keeps several values under one key, such as a family's names in different
  // languages; the strings belong to the pattern and are copied out.
  for (int i = 0; FcPatternGetString(p, object, i, &s) == FcResultMatch; ++i) {
    out.emplace_back(reinterpret_cast<const char*>(s));
  }
  return out;
}

struct NamedFace {
  std::string family;
  int weight = 400;  // CSS-style weight
  bool italic = false;
};

// The face whose PostScript name or full name is name.
bool FindFaceByName(const char* name, NamedFace* out) {
  static const char* const kObjects[] = {FC_POSTSCRIPT_NAME, FC_FULLNAME};
  // The full name is tried only when no PostScript name matches.
  for (const char* object : kObjects) {
    FcPattern* p = FcPatternBuild(nullptr, object, FcTypeString, name, nullptr);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(nullptr, p, os);
    bool found = false;
    if (set && set->nfont > 0) {
      FcPattern* f = set->fonts[0];
      FcChar8* family = nullptr;
      if (FcPatternGetString(f, FC_FAMILY, 0, &family) == FcResultMatch) {
        out->family = reinterpret_cast<const char*>(family);
        double weight = FC_WEIGHT_REGULAR;
        FcPatternGetDouble(f, FC_WEIGHT, 0, &weight);
        // Fontconfig has its own weight scale, where regular is 80 and bold 200; this converts
        // them to 400 and 700. A weight that cannot be converted becomes 400.
        int w = FcWeightToOpenType(static_cast<int>(weight));
        out->weight = w > 0 ? w : 400;
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(f, FC_SLANT, 0, &slant);
        // Oblique faces count as italic too.
        out->italic = slant != FC_SLANT_ROMAN;
        found = true;
      }
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    if (found) return true;
  }
  return false;
}

}  // namespace

namespace {

bool MatchFontFamily(const char* family) {
  FcPattern* p = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
  if (!p) return false;
  // Both substitutions have to run before FcFontMatch. The first also writes the configured
  // aliases into p, which is where the loop below finds them.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, p, &result);
  bool installed = false;
  if (match) {
    // The requested name and the aliases bound to it (metric-compatible families) count; a
    // match reached only through a weakly bound fallback does not.
    std::vector<std::string> wanted;
    FcPatternIter it;
    FcPatternIterStart(p, &it);
    if (FcPatternFindIter(p, &it, FC_FAMILY)) {
      for (int i = 0; i < FcPatternIterValueCount(p, &it); ++i) {
        FcValue value;
        FcValueBinding binding = FcValueBindingWeak;
        if (FcPatternIterGetValue(p, &it, i, &value, &binding) == FcResultMatch &&
            value.type == FcTypeString && binding != FcValueBindingWeak) {
          wanted.emplace_back(reinterpret_cast<const char*>(value.u.s));
        }
      }
    }
    // FcFontMatch returns the nearest font even for an unknown name, so a result alone proves
    // nothing: one of its family names must equal a wanted one, ignoring case.
    for (const std::string& got : PatternStrings(match, FC_FAMILY)) {
      for (const std::string& w : wanted) {
        installed = installed || strcasecmp(got.c_str(), w.c_str()) == 0;
      }
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(p);
  return installed;
}

}  // namespace

bool IsFontFamilyInstalled(const char* family) {
  if (!family || !*family || IsGenericFamilyName(family)) return false;
  // Asked at every font a paint makes; fontconfig's match takes tens of microseconds each time.
  static std::mutex lock;
  static std::unordered_map<std::string, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  auto found = known.find(family);
  // Misses are remembered as well as hits, so a name keeps its first answer for the life of the
  // process.
  if (found == known.end()) found = known.emplace(family, MatchFontFamily(family)).first;
  return found->second;
}

LGuiFont::LGuiFont() { CreateSystemFont(kSystemFontSize, false); }

LGuiFont::LGuiFont(int height, bool bold, bool underline, bool italic, const char* face,
                   bool strikeOut)
    : underline_(underline), strikeOut_(strikeOut) {
  // Weight 0 leaves the choice to the bold flag.
  CreateFont(face, bold, italic, 0, height / FontHeightPerPoint());
}

LGuiFont::LGuiFont(int height, int weight, bool underline, bool italic, const char* face,
                   bool strikeOut)
    : underline_(underline), strikeOut_(strikeOut) {
  CreateFont(face, false, italic, weight, height / FontHeightPerPoint());
}

LGuiFont::LGuiFont(const LGuiFont& other) { *this = other; }

LGuiFont& LGuiFont::operator=(const LGuiFont& other) {
  if (this == &other) return *this;
  // The built description is not shared: this font drops its own and makes a new one from the
  // copied fields when next asked.
  Describe(other.family_.c_str(), other.weight_, other.italic_);
  size_ = other.size_;
  isSystemFont_ = other.isSystemFont_;
  underline_ = other.underline_;
  strikeOut_ = other.strikeOut_;
  return *this;
}

LGuiFont::~LGuiFont() {
  if (PangoFontDescription* made = font_.load(std::memory_order_acquire))
    pango_font_description_free(made);
}

// Frees the built description, so pointers from an earlier GetDescription end here. The size is
// not set here: callers that change it do so right after, before anything can build a description
// with the old one.
void LGuiFont::Describe(const char* family, int weight, bool italic) {
  family_ = family;
  weight_ = weight;
  italic_ = italic;
  if (PangoFontDescription* made = font_.exchange(nullptr, std::memory_order_acq_rel))
    pango_font_description_free(made);
}

// The font owns the result, which lasts until the next Describe or the destructor. Several threads
// may ask at once, as long as none changes the font meanwhile.
const PangoFontDescription* LGuiFont::GetDescription() const {
  if (PangoFontDescription* made = font_.load(std::memory_order_acquire)) return made;
  PangoFontDescription* made = pango_font_description_new();
  pango_font_description_set_family(made, family_.c_str());
  pango_font_description_set_weight(made, static_cast<PangoWeight>(weight_));
  pango_font_description_set_style(made, italic_ ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_size(made, size_);
  PangoFontDescription* expected = nullptr;
  // Only one thread's description is stored. On failure, expected receives the stored one, so all
  // callers get the same pointer and the spare is freed.
  if (font_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
  pango_font_description_free(made);  // another thread's came first
  return expected;
}

void LGuiFont::CreateSystemFont(float size, bool bold) {
  Describe(kSystemFontFamily, bold ? 700 : 400, false);
  // Sizes that pango cannot hold become the smallest it can.
  double points = std::isfinite(size) ? std::clamp<double>(size, 0, 100000) : 0;
  // Pango counts in 1/1024 of a point, so 13 points are stored as 13312. The upper clamp keeps the
  // product within an int, and the lower bound of 1 avoids a zero size.
  size_ = std::max(1, int(std::lround(points * PANGO_SCALE)));
  isSystemFont_ = true;
}

// Tries the face as a family first, then as the name of a single face, and otherwise stays with
// the system font.
void LGuiFont::CreateFont(const char* face, bool bold, bool italic, int weight, float size) {
  bool system = !face || !*face || strcmp(face, ".AppleSystemUIFont") == 0;
  NamedFace named;
  bool byFamily = !system && IsFontFamilyInstalled(face);
  bool byName = !system && !byFamily && FindFaceByName(face, &named);
  // Runs in every case because it sets the size; the branches below replace only the family,
  // weight and slant.
  CreateSystemFont(size, bold);
  if (!byFamily && !byName) {
    if (italic) Describe(kSystemFontFamily, weight_, true);
    return;
  }
  isSystemFont_ = false;
  // A given weight wins over bold and is clamped, so 50 becomes 100. A face found by name brings
  // its own weight and slant instead of the requested ones.
  if (byFamily)
    Describe(face, weight != 0 ? std::clamp(weight, 100, 1000) : (bold ? 700 : 400), italic);
  else
    Describe(named.family.c_str(), named.weight, named.italic);
}

bool LGuiFont::IsBold() const { return weight_ >= PANGO_WEIGHT_SEMIBOLD; }

bool LGuiFont::IsItalic() const { return italic_; }

void LGuiFont::SetBold(bool on) {
  // Leaves a weight already on the right side alone: 900 stays 900 when turned on, and 500 stays
  // 500 when turned off.
  if (IsBold() == on) return;
  Describe(family_.c_str(), on ? 700 : 400, italic_);
}

float LGuiFont::GetPointSize() const { return float(size_) / PANGO_SCALE; }

// Has Pango load the font and reports the family it really picked, which can differ from the
// stored one. The name belongs to the description, so it is copied before that is freed.
std::string LGuiFont::GetDrawnFamily() const {
  PangoContext* context = GetThreadPangoContext();
  PangoFont* loaded =
      pango_font_map_load_font(pango_context_get_font_map(context), context, GetDescription());
  if (!loaded) return {};
  PangoFontDescription* described = pango_font_describe(loaded);
  const char* family = described ? pango_font_description_get_family(described) : nullptr;
  std::string out = family ? family : "";
  if (described) pango_font_description_free(described);
  g_object_unref(loaded);
  return out;
}

float LGuiFont::GetAscender() const {
  double ascent = 0;
  MeasureFontMetrics(*this, &ascent, nullptr);
  return float(ascent);
}

AKFont ViewFontOf(const LGuiFont& font) {
  // Weights collapse to two here: 600 becomes 700 and 500 becomes 400.
  return AKFont(font.GetFamily(), font.GetPointSize(), font.IsBold() ? 700 : 400, font.IsItalic());
}

float FontHeightPerPoint() {
  static std::atomic<float> cached{-1.0f};
  float value = cached.load(std::memory_order_relaxed);
  if (value > 0) return value;
  const float kFallback = 17.0f / 13.0f;
  float height = 0;
  MeasureSystemFontSample(nullptr, &height);
  value = height / kSystemFontSize;
  // A zero measure would make later divisions fail; the fallback is not cached, so the next call
  // measures again.
  if (std::fabs(value) <= 1.1920929e-7f) return kFallback;
  // A nominal measure stands for this run's unseen windows only; a text drawn later measures again.
  if (!WindowTextIsNominal()) cached.store(value, std::memory_order_relaxed);
  return value;
}

void MeasureSystemFontSample(float* averageCharWidth, float* height) {
  // Must be the default constructor: the ones taking a height call FontHeightPerPoint, which calls
  // this function.
  LGuiFont system;
  double width = 0, lineHeight = 0;
  MeasureTextLine(system, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", &width,
                  &lineHeight);
  // The sample has 26 + 26 + 10 = 62 characters.
  if (averageCharWidth) *averageCharWidth = float(width / 62.0);
  if (height) *height = float(lineHeight);
}

float FontHeightToPointSize(int height) { return height / FontHeightPerPoint(); }

int PointSizeToFontHeight(float points) {
  // Adding a half before the cut rounds positive sizes to the nearest pixel: at 17/13 per point,
  // 12 points give 15.69 and so 16.
  return static_cast<int>(points * FontHeightPerPoint() + 0.5f);
}
