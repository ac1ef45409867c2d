// The installed font families, sorted byte-wise and listed once each, with the faces of each
// family (PostScript name and style name).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class LFontFamilyList {
 public:
  LFontFamilyList() { Refresh(); }

  void Refresh();
  bool HasCurrent() const { return current_ < names_.size(); }
  void MoveNext() {
    if (current_ < names_.size()) ++current_;
  }
  const char* GetCurrent() const { return HasCurrent() ? names_[current_].c_str() : nullptr; }
  size_t GetCount() const { return names_.size(); }

  // The font name of the family's first face; null for an empty or unknown family.
  const char* GetFirstMemberFontName(const char* family) const;
  const char* GetFirstMemberName(const char* family) const {
    return GetFirstMemberFontName(family);
  }

 private:
  struct Member {
    std::string fontName;
    std::string styleName;
  };

  std::vector<std::string> names_;
  size_t current_ = 0;
  std::map<std::string, std::vector<Member>> members_;
};

enum : unsigned { kFontTraitItalic = 1, kFontTraitBold = 2 };

// Whether a face of the family, named family + " " + its style name, has the traits of mask.
bool FontFamilyHasTraits(const char* family, unsigned mask);

struct LFontFamilyStyles {
  explicit LFontFamilyStyles(const char* family)
      : bold(FontFamilyHasTraits(family, kFontTraitBold)),
        italic(FontFamilyHasTraits(family, kFontTraitItalic)) {}
  bool HasThirdFlag() const { return third; }

  bool bold;
  bool italic;
  bool third = false;
};
