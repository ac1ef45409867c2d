// ICC profiles for the PDF tests, made by Little CMS.
#pragma once

#include <lcms2.h>

#include <string>

namespace pdftest {

// The library's built-in sRGB profile as bytes.
inline std::string SrgbProfileBytes() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, &bytes[0], &size);
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace pdftest
