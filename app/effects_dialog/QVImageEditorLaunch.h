// Opens a picture in the desktop's image editor: among the applications registered for the file's
// type, the default one when it is a raster-graphics editor, else the first such editor, else the
// default application. The file goes to the application as a file object (GIO fills it into the
// desktop entry's command as one argument), never through a shell.
#pragma once

#include <string>

// The desktop entry's id of the application that would open the file ("" when none).
std::string FindImageEditorFor(const std::string& path);
// False when the file does not exist, no application takes it, or it could not be started.
bool OpenInImageEditor(const std::string& path);
