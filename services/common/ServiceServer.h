// The maker's servers (version file, notification list, crash and comment uploads) are reached only
// at an address the user's settings name: section/"Server", an https address, none by default.
// Every request goes over verified TLS.
#pragma once

#include <string>

// The setting's address (trailing slashes dropped) joined with path; empty when the setting is
// absent or not an https address with a host, or holds characters no address may hold.
std::string ServiceServerUrl(const char* section, const char* path);
