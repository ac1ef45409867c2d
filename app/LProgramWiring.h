// The libraries wired together as the program runs them: codecs, the readers and writers that
// live above the codecs, the services and the main window's dialogs. Tests that drive the main
// window in process wire it the same way, so that what they exercise is what users get.
#pragma once

// False when the codecs could not be set up; nothing else is worth starting then.
bool WireProgramComponents();
