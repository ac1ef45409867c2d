#include "services/common/ServiceServer.h"

#include <strings.h>

#include <cstring>

#include "base/settings/LSettings.h"
#include "base/strings/LString.h"

std::string ServiceServerUrl(const char* section, const char* path) {
  LStringLongTemplate<char> setting;
  GetSettingLongString(section, "Server", "", setting);
  std::string base = setting.CStr() ? setting.CStr() : "";
  if (strncasecmp(base.c_str(), "https://", 8) != 0 || strpbrk(base.c_str(), " \t\r\n\"'<>\\?#")) return "";
  while (base.size() > 8 && base.back() == '/') base.pop_back();
  if (base.size() <= 8) return "";
  return base + path;
}
