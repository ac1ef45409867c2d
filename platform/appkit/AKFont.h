// Fonts of the view model: a family, a size in points, a weight and a slant, with the pango
// description built from them once. The system font is the generic sans-serif family at 13
// points, as the window framework measures its dialogs in it.
#pragma once

#include <memory>
#include <string>

#include <vector>

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoFontset PangoFontset;

inline constexpr const char kAKSystemFontFamily[] = "Sans";
inline constexpr double kAKSystemFontSize = 13.0;
inline constexpr double kAKSmallSystemFontSize = 11.0;

class AKFont {
 public:
  // The system font at the system size.
  AKFont();
  AKFont(const std::string& family, double size, int weight = 400, bool italic = false);

  static AKFont SystemFont(double size = kAKSystemFontSize) { return AKFont(kAKSystemFontFamily, size); }
  static AKFont BoldSystemFont(double size = kAKSystemFontSize) {
    return AKFont(kAKSystemFontFamily, size, 700);
  }
  // The label font is the system font here.
  static AKFont LabelFont(double size = kAKSystemFontSize) { return SystemFont(size); }
  static AKFont MenuFont(double size = kAKSystemFontSize) { return SystemFont(size); }

  const std::string& GetFamily() const { return family_; }
  double GetPointSize() const { return size_; }
  int GetWeight() const { return weight_; }
  bool IsItalic() const { return italic_; }
  bool IsBold() const { return weight_ >= 600; }

  AKFont WithBold(bool bold) const { return AKFont(family_, size_, bold ? 700 : 400, italic_); }
  AKFont WithItalic(bool italic) const { return AKFont(family_, size_, weight_, italic); }

  // The size it is drawn at: the system font's is the desktop's interface font's.
  double GetDrawnPointSize() const;
  // The pango description (owned by the font; valid while the font lives).
  const PangoFontDescription* GetDescription() const;
  // Metrics in points: ascent above the baseline, descent below it, and their sum.
  double GetAscender() const;
  double GetDescender() const;
  double GetLineHeight() const { return GetAscender() + GetDescender(); }

  bool operator==(const AKFont& o) const {
    return family_ == o.family_ && size_ == o.size_ && weight_ == o.weight_ && italic_ == o.italic_;
  }
  bool operator!=(const AKFont& o) const { return !(*this == o); }

 private:
  struct Cache;
  std::string family_;
  double size_;
  int weight_;
  bool italic_;
  mutable std::shared_ptr<Cache> cache_;  // the description and metrics, made on first use
};

// Asks the calling thread's text engine for the fonts the windows draw with (the system font at
// the system and small sizes, regular and bold) and keeps them for the thread's life. Nothing
// waits: pango matches each font new to a font map on a thread of its own, so asked at start the
// matches are made while the program starts; asked at a window's first paint (a progress window
// in bold), that paint waited for the match, tens of milliseconds on a loaded machine. Returns
// the fontsets kept, in the order above.
std::vector<PangoFontset*> AKPrepareSystemFonts();
