/*
 * Builds request addresses from settings; MakerSitePageUrl goes through ServiceServerUrl, whose
 * empty result means there is no usable server address.
 */
#include "services/common/ServiceServer.h"

#include <strings.h>

#include <cstring>

#include "base/network/LUrl.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"

std::string ServiceServerUrl(const char* section, const char* path) {
  std::string base = ReadLongSetting(LTextSetting{section, ServerKeys::kServerKey, ""});
  if (strncasecmp(base.c_str(), "https://", 8) != 0 || strpbrk(base.c_str(), " \t\r\n\"'<>\\?#")) return "";
  while (base.size() > 8 && base.back() == '/') base.pop_back();
  if (base.size() <= 8) return "";
  return base + path;
}

std::string MakerSitePageUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (path == std::string::npos) return "";
  return ServiceServerUrl(kMakerPagesSettingsSection, url.c_str() + path);
}

std::string UrlEncoded(const std::string& text) {
  LStringLongTemplate<char> out;
  for (unsigned char c : text) AppendUrlEncodedChar(&out, c);
  return out.CStr() ? out.CStr() : "";
}
