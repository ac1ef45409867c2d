// The shared settings file "SharedSettings.xml" in the shared folder, for values that installers
// and sibling processes read and write outside the preferences: one element per section, one
// child element per key, the value in its attribute "value". A change is one read-modify-write
// under one lock, so concurrent processes lose no update, and the file is replaced in one step.
#pragma once

#include <cstdint>
#include <string>

class LXmlNode;

// The file's path; creates the shared folder when it is missing.
std::string GetSharedSettingsPath();
// Reads the file into the document; false (document empty) when there is none or it cannot be
// read.
bool LoadSharedSettings(LXmlNode& document);
// Replaces the file by the document's top-level nodes, written indented with tabs.
bool SaveSharedSettings(const LXmlNode& document);

// The key's value (cut at 259 bytes), or the default when the file, the section, the key or the
// attribute is missing. True when the value was found.
bool GetSharedSetting(const char* section, const char* key, const char* def, char* out);
// Sets the value, creating the section and key elements as needed. False when the names cannot
// be element names (empty, blanks, '/', '=', '<', '>', '&', quotes, or a leading '!' or '?'),
// when an existing file cannot be read (it is never replaced by a file holding only this
// value), or when the file could not be written.
bool SetSharedSetting(const char* section, const char* key, const char* value);

// The application-data folder's "Logs", created once per process. Nothing writes log lines
// into it.
std::string GetLogsFolder();
