/*
 * Points the environment at a scratch folder for one test. variables_ is declared after dir_, so
 * it is destroyed first: the old values return before the folder object goes.
 */
#include "FreshHome.h"

#include <sys/stat.h>

namespace qvtest {

FreshHome::FreshHome(Folders folders) {
  variables_.push_back(std::make_unique<ScopedEnvironment>("HOME", dir_.path()));
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                           "XDG_RUNTIME_DIR"}) {
    const std::string folder = dir_.file(name);
    if (folders == kMade || std::string(name) == "XDG_RUNTIME_DIR") {
      EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    }
    variables_.push_back(std::make_unique<ScopedEnvironment>(name, folder));
  }
}

}  // namespace qvtest
