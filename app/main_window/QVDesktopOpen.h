// The file manager and the desktop's opener started off the main thread: a file manager's D-Bus
// call may take seconds to answer, and an opener is watched for a moment for a failure, so the
// window keeps drawing and answering meanwhile.
#pragma once

#include <functional>
#include <string>

struct QVMainParts;

// Runs show on a thread of its own; when it fails, the info bar says that the folder could not be
// shown (unless the window has closed meanwhile).
void ShowFolderInBackground(QVMainParts& parts, const std::string& folder,
                            std::function<bool()> show);
