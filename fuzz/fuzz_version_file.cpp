// Version files as a server may send them, and the version texts compared: values stay within
// their bounds, a parsed version is never empty, and comparing is antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/update/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  QVVersionInfo info;
  if (ParseVersionFile(text, &info) == 0) {
    if (info.version.empty() || info.info.empty() || info.download.empty()) abort();
    if (info.version.size() > 259 || info.info.size() > 259 || info.download.size() > 259) abort();
  }
  const size_t half = text.find('\0') == std::string::npos ? size / 2 : text.find('\0');
  const std::string a = text.substr(0, half), b = text.substr(std::min(half + 1, size));
  const int ab = CompareVersions(a.c_str(), b.c_str()), ba = CompareVersions(b.c_str(), a.c_str());
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) abort();
  IsWebLink(a.c_str());
  return 0;
}
