// A font of the interface: a family, weight, style and size, with underline and strike-out
// flags. Its pango description is made when text is laid out or drawn with it, so that a font
// that only sizes unseen windows loads no text engine.
#pragma once

#include <atomic>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;
class AKFont;

// The system font: the generic sans-serif family at 13 points.
constexpr float kSystemFontSize = 13.0f;
extern const char* const kSystemFontFamily;

class LGuiFont {
 public:
  // The system font at the system font size.
  LGuiFont();
  LGuiFont(int height, bool bold, bool underline, bool italic, const char* face, bool strikeOut);
  // A face at a weight (100...900; 0 takes the face's regular weight).
  LGuiFont(int height, int weight, bool underline, bool italic, const char* face, bool strikeOut);
  LGuiFont(const LGuiFont& other);
  LGuiFont& operator=(const LGuiFont& other);
  ~LGuiFont();

  // A family with these traits at size points; when no family has the name, the face whose
  // PostScript or full name it is; else the system font. A weight of 0 takes bold into account.
  void CreateFont(const char* face, bool bold, bool italic, int weight, float size);
  void CreateSystemFont(float size, bool bold);
  void Assign(const LGuiFont& other) { *this = other; }

  bool IsSystemFont() const { return isSystemFont_; }
  bool IsBold() const;
  bool IsItalic() const;
  bool IsUnderline() const { return underline_; }
  bool IsStrikeOut() const { return strikeOut_; }
  void SetUnderline(bool on) { underline_ = on; }
  void SetStrikeOut(bool on) { strikeOut_ = on; }
  void SetBold(bool on);
  float GetPointSize() const;
  const std::string& GetFamily() const { return family_; }
  // The family of the face the text engine draws the font with (an alias or a missing family
  // resolved as fontconfig resolves it); empty when none loads.
  std::string GetDrawnFamily() const;
  // Distance from the top of a line to the baseline, in points.
  float GetAscender() const;
  void Select() const {}
  bool IsUsable() const { return true; }

  // Made on first use, by any thread; owned by the font.
  const PangoFontDescription* GetDescription() const;

 private:
  void Describe(const char* family, int weight, bool italic);

  std::string family_;
  int weight_ = 400;  // CSS-style weight
  bool italic_ = false;
  int size_ = 1;  // in 1/1024 points, as the text engine keeps it
  mutable std::atomic<PangoFontDescription*> font_{nullptr};
  bool isSystemFont_ = true;
  bool underline_ = false;
  bool strikeOut_ = false;
};

// The font views draw this one in: the desktop's interface font, at its size, stands in for the
// system font.
AKFont ViewFontOf(const LGuiFont& font);

// Line height of the system font per point of its size, measured once (17/13 when it cannot be
// measured).
float FontHeightPerPoint();
// The weight as the platform's weight trait: 100 -> -1, 500 -> 0, 900 -> 1.
inline float FontWeightTrait(int weight) { return ((weight - 100) / 800.0f) * 2 - 1; }
// The system font's sample alphabet (A-Z, a-z, 0-9) at the system font size: its width divided by
// its 62 characters and its height, in points.
void MeasureSystemFontSample(float* averageCharWidth, float* height);
float FontHeightToPointSize(int height);
int PointSizeToFontHeight(float points);

// Whether fontconfig resolves the family name to an installed family (itself or a metric
// alias), rather than to a generic fallback.
bool IsFontFamilyInstalled(const char* family);
