/*
 * Each function returns a path fixed by a compile-time macro.
 */
#include "BuildPaths.h"

namespace qvtest {

const char* ProgramPath() { return QV_PROGRAM; }
const char* DragSourcePath() { return QV_DRAG_SOURCE; }
const char* BuildFolder() { return QV_BUILD_DIR; }

}  // namespace qvtest
