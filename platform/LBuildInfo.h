// Facts fixed when the program was built: its version and the trees it was built from, so that a
// program started from the build tree finds the resources of its source tree.
#pragma once

const char* GetProgramVersionText();  // "major.minor.patch"
const char* GetSourceTreeFolder();
const char* GetBuildTreeFolder();
