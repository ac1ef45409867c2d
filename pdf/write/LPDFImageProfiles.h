// Colour profiles for the pictures of a PDF file that a drawing library has finished, which
// writes every picture in DeviceRGB, DeviceGray or (JPEG data) DeviceCMYK: a picture whose values
// are in another space is given an ICCBased space holding that space's profile, its pixels
// untouched; CMYK data without a profile a space of process inks that shows them as our decoder
// does.
//
// The file is amended in place: the picture's colour space entry is overwritten by a reference
// of the same length (padded with blanks), and the profiles follow in an incremental update
// (new objects, a cross-reference section for them alone, a trailer naming the previous one),
// so that no byte of the drawing moves and the pictures' data is not written twice.
#pragma once

#include <cstdint>
#include <vector>

#include "image/model/LColourProfile.h"

// What the pictures of one page need: their profile (null: sRGB, nothing to do), whether they
// are CMYK JPEG data whose inks are stored inverted, as Adobe's writers store them, which the
// drawing library writes without the Decode array that says so, and whether that data's inks
// have no profile (then shown as the plain conversion of inks shows them).
struct LPDFPagePictures {
  LColourProfileRef profile;
  bool invertedInk = false;
  bool plainInk = false;
};

// pageProfiles[n] is what the pictures drawn on page n + 1 need. Only pictures whose stored
// space has as many components as the profile are given it (an RGB picture whose pixels are all
// grey, written as DeviceGray, keeps it). False when the file could not be read or written; it
// may then hold some of the changes and must not be kept.
bool AttachPDFImageProfiles(const char* path, const std::vector<LPDFPagePictures>& pageProfiles);
