// The push-notification client as the main window holds it: the notification thread of the
// services, shown in the window's info bar.
#pragma once

#include <memory>

#include "app/shell/LMainWindowServices.h"

// The system's version as the notifications compare it, and the program's (major x 100 + minor).
constexpr int kNotificationSystemVersion = 1406;
int ProgramVersionNumber(const char* version);

std::unique_ptr<LMainWindowPushClient> CreateMainWindowPushClient();
