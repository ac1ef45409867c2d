// Paths of this build's own programs and folder. Only BuildPaths.cpp is compiled with them, so
// that every other test source compiles the same in any clone and the compiler cache serves it.
#pragma once

namespace qvtest {

const char* ProgramPath();     // the quorvanta program
const char* DragSourcePath();  // the second X client that drags files into windows
const char* BuildFolder();     // the build folder these tests belong to

}  // namespace qvtest
