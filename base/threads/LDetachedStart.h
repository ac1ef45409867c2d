// Starts a detached POSIX thread running entry(argument); false when none could be created.
#pragma once

bool CreateDetachedThread(void* (*entry)(void*), void* argument);
