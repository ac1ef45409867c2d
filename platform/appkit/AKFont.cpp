#include "platform/appkit/AKFont.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "platform/appkit/AKTextEngine.h"
#include "platform/appkit/AKTheme.h"

struct AKFont::Cache {
  PangoFontDescription* description = nullptr;
  double ascent = -1, descent = -1, capHeight = -1;
  ~Cache() {
    if (description) pango_font_description_free(description);
  }
};

AKFont::AKFont() : AKFont(kAKSystemFontFamily, kAKSystemFontSize) {}

AKFont::AKFont(const std::string& family, double size, int weight, bool italic)
    : family_(family.empty() ? std::string(kAKSystemFontFamily) : family),
      size_(size > 0 ? size : kAKSystemFontSize),
      weight_(weight > 0 ? weight : 400),
      italic_(italic) {}

const PangoFontDescription* AKFont::GetDescription() const {
  if (!cache_) {
    auto cache = std::make_shared<Cache>();
    cache->description = pango_font_description_new();
    // The system font is the desktop's interface font where the desktop names one, at its size.
    const bool system = family_ == kAKSystemFontFamily;
    const char* themed = system ? AKGetThemeFontFamily() : nullptr;
    pango_font_description_set_family(cache->description, themed ? themed : family_.c_str());
    pango_font_description_set_size(cache->description,
                                    int(std::lround(GetDrawnPointSize() * PANGO_SCALE)));
    pango_font_description_set_weight(cache->description, PangoWeight(weight_));
    pango_font_description_set_style(cache->description,
                                     italic_ ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    cache_ = cache;
  }
  return cache_->description;
}

double AKFont::GetDrawnPointSize() const {
  const bool themed = family_ == kAKSystemFontFamily && AKGetThemeFontFamily();
  return themed ? size_ * AKGetThemeFontScale() : size_;
}

namespace {

// A nominal measure is not kept: the font may be drawn later, and then measures for real.
double Measure(const AKFont& font, double* ascent, double* descent, bool wantAscent) {
  double a = 0, d = 0;
  if (MeasureFontMetrics(font, &a, &d)) {
    *ascent = a;
    *descent = d;
  }
  return wantAscent ? a : d;
}

}  // namespace

double AKFont::GetAscender() const {
  GetDescription();
  if (cache_->ascent < 0) return Measure(*this, &cache_->ascent, &cache_->descent, true);
  return cache_->ascent;
}

double AKFont::GetDescender() const {
  GetDescription();
  if (cache_->descent < 0) return Measure(*this, &cache_->ascent, &cache_->descent, false);
  return cache_->descent;
}

std::vector<PangoFontset*> AKPrepareSystemFonts() {
  PangoContext* context = GetThreadPangoContext();
  // Text of the Latin script keeps the language it is laid out in (unless that names another
  // script): the context's, by default the locale's, so these are the fontsets the thread's
  // layouts look up.
  PangoLanguage* language = pango_context_get_language(context);
  if (!language) language = pango_language_get_default();
  std::vector<PangoFontset*> kept;
  for (const double size : {kAKSystemFontSize, kAKSmallSystemFontSize}) {
    for (const int weight : {400, 700}) {
      const AKFont font(kAKSystemFontFamily, size, weight);
      PangoFontset* fontset = pango_context_load_fontset(context, font.GetDescription(), language);
      if (!fontset) continue;
      KeepThreadFontset(fontset);
      kept.push_back(fontset);
    }
  }
  return kept;
}
