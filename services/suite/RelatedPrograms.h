// The maker's related programs: the six the program offers beside itself, the names under which
// the maker's programs are installed, and starting an installed one. Downloading and installing
// programs is not done here: this build runs no code fetched from a server.
#pragma once

#include <string>

class LProgressHandler;

struct RelatedProgram {
  const char* fullName;
  const char* key;
  const char* slug;
  const char* description;
  bool administratorsOnly;
};
extern const RelatedProgram kRelatedPrograms[6];

// The application name of a product key (exact comparison); the argument itself otherwise.
std::string LookupSuiteProductName(const char* key);
// The web slug and short id of an application name; the name in lower case otherwise.
std::string LookupSuiteProductSlug(const char* applicationName);
std::string LookupSuiteProductShortId(const char* applicationName);

// The related programs not installed here, counting stops above 3 (0 to 4).
int CountMissingRelatedPrograms();
bool HasMissingRelatedPrograms();

struct RelatedAppRequest {
  bool wait = false;
  const char* name = "";       // a product key or an application name
  const char* arguments = "";  // handed to the program, blank-separated
};
// Starts the installed program (its desktop entry through gio) and marks it in that program's
// settings ("Settings"/"RelatedProgramsInstalled"); 0 started (with wait: and gio returned),
// 2 not installed or not started.
int LaunchRelatedApplication(LProgressHandler* handler, const RelatedAppRequest& request);
