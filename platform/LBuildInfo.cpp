/*
 * Returns the version text and folder paths compiled in as macros.
 */
#include "platform/LBuildInfo.h"

const char* GetProgramVersionText() { return QV_VERSION_TEXT; }
const char* GetSourceTreeFolder() { return QV_SOURCE_DIR; }
const char* GetBuildTreeFolder() { return QV_BINARY_DIR; }
