// Whether a conversion between two RGB profiles would leave every 8-bit value as it is: both
// plain matrix-and-curve profiles (no lookup tables, which the library would use instead) whose
// colorants, white points and tone curves agree within what 8-bit values can show. The many
// writers' copies of sRGB differ in their bytes, names and curve encodings, never in what they
// do to a pixel; converting between them costs more than decoding the picture.
#pragma once

class LLittleCmsComponent;

// The profiles as opened by the library; false when either is not such a profile or they
// differ.
bool AreEquivalentRgbProfiles(const LLittleCmsComponent& cms, void* a, void* b);
