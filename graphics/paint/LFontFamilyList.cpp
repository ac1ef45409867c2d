/*
 * Asks fontconfig for the installed faces and turns them into families with ordered members.
 * ListFaces runs the query for both users: Refresh, which sorts the faces, groups them by family
 * and rebuilds the name list and its cursor, and FontFamilyHasTraits, which queries afresh and
 * leaves the list alone. Pointers handed out by the list point into its own strings, so they last
 * only until the next Refresh.
 */
#include "graphics/paint/LFontFamilyList.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

struct Face {
  std::string family, style, fontName;
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
};

// Takes the first value of the property; a missing one gives an empty string. The text is copied
// because fontconfig keeps ownership of s.
std::string FirstString(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

// The English style name when the font names several.
std::string StyleName(FcPattern* p) {
  FcChar8* style = nullptr;
  FcChar8* lang = nullptr;
  for (int i = 0; FcPatternGetString(p, FC_STYLE, i, &style) == FcResultMatch; ++i) {
    if (FcPatternGetString(p, FC_STYLELANG, i, &lang) == FcResultMatch &&
        strcmp(reinterpret_cast<const char*>(lang), "en") == 0) {
      return reinterpret_cast<const char*>(style);
    }
  }
  return FirstString(p, FC_STYLE);
}

std::vector<Face> ListFaces(FcPattern* pattern) {
  std::vector<Face> faces;
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_STYLELANG, FC_POSTSCRIPT_NAME,
                                     FC_FULLNAME, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, os);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    Face face;
    face.family = FirstString(p, FC_FAMILY);
    if (face.family.empty()) continue;
    face.style = StyleName(p);
    face.fontName = FirstString(p, FC_POSTSCRIPT_NAME);
    if (face.fontName.empty()) face.fontName = FirstString(p, FC_FULLNAME);
    // A property the font does not give as an integer leaves the regular, roman or normal default
    // of Face in place.
    FcPatternGetInteger(p, FC_WEIGHT, 0, &face.weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &face.slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &face.width);
    faces.push_back(std::move(face));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  return faces;
}

// Regular upright faces of normal width first, as a font manager lists a family's members.
bool FaceOrder(const Face& a, const Face& b) {
  // Tuples compare from left to right, so slant outweighs width and width outweighs weight. By
  // distance from 80, weights 50, 80 and 200 come out as 80, 50, 200.
  auto key = [](const Face& f) {
    return std::make_tuple(f.slant != FC_SLANT_ROMAN, std::abs(f.width - FC_WIDTH_NORMAL),
                           std::abs(f.weight - FC_WEIGHT_REGULAR), f.style);
  };
  return key(a) < key(b);
}

}  // namespace

void LFontFamilyList::Refresh() {
  names_.clear();
  members_.clear();
  FcPattern* all = FcPatternCreate();
  std::vector<Face> faces = ListFaces(all);
  FcPatternDestroy(all);
  // Sorting before grouping puts each family's members in FaceOrder, so front() is the most
  // regular face.
  std::stable_sort(faces.begin(), faces.end(), FaceOrder);
  for (Face& face : faces) {
    members_[face.family].push_back({face.fontName, face.style});
  }
  // Byte-wise ascending (upper case before lower case), each family once.
  for (const auto& entry : members_) names_.push_back(entry.first);
  std::sort(names_.begin(), names_.end(), [](const std::string& a, const std::string& b) {
    return strcmp(a.c_str(), b.c_str()) < 0;
  });
  current_ = 0;
}

const char* LFontFamilyList::GetFirstMemberFontName(const char* family) const {
  if (!family || !*family) return nullptr;
  auto it = members_.find(family);
  if (it == members_.end() || it->second.empty()) return nullptr;
  return it->second.front().fontName.c_str();
}

bool FontFamilyHasTraits(const char* family, unsigned mask) {
  if (!family || !*family) return false;
  FcPattern* byFamily = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
  std::vector<Face> members = ListFaces(byFamily);
  FcPatternDestroy(byFamily);
  for (const Face& member : members) {
    // The face must exist under the name family + " " + style.
    std::string name = std::string(family) + " " + member.style;
    FcPattern* byName = FcPatternBuild(nullptr, FC_FULLNAME, FcTypeString, name.c_str(), nullptr);
    std::vector<Face> named = ListFaces(byName);
    FcPatternDestroy(byName);
    for (const Face& face : named) {
      // Both bits must hold for the same face: one bold and one italic face do not satisfy a mask
      // of 3. Demibold weight is enough for bold, and a slant other than roman counts as italic. A
      // mask of 0 accepts the first face found.
      bool ok = true;
      if (mask & kFontTraitBold) ok = ok && face.weight >= FC_WEIGHT_DEMIBOLD;
      if (mask & kFontTraitItalic) ok = ok && face.slant != FC_SLANT_ROMAN;
      if (ok) return true;
    }
  }
  return false;
}
