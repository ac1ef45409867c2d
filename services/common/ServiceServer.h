// Helpers of the services: the maker's servers, encoded query values and on/off settings.
// The maker's servers (version file, notification list, crash and comment uploads) are reached only
// at an address the user's settings name: section/"Server", an https address, none by default.
// Every request goes over verified TLS.
#pragma once

#include <string>

#include "base/settings/QVSettingKeys.h"

// Every byte but letters, digits and "!-._~" as %XX.
std::string UrlEncoded(const std::string& text);

// The setting's address (trailing slashes dropped) joined with path; empty when the setting is
// absent or not an https address with a host, or holds characters no address may hold.
std::string ServiceServerUrl(const char* section, const char* path);

// The pages the program opens by itself (thanks pages, survey, rating) are the maker's pages at
// the site "MakerPages"/"Server" names; none is named by default, and then none opens.
inline constexpr const char* kMakerPagesSettingsSection = ServerKeys::kMakerPages;
// A page address of the built-in placeholder site moved to that site: its path and query joined
// to the setting's address. Empty when no site is named (or url has no path).
std::string MakerSitePageUrl(const std::string& url);
