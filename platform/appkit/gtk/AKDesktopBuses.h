// Which of the desktop's message buses this process can reach without starting one. With no
// session bus, GLib and the accessibility bridge each start one of their own (dbus-launch) for
// nobody to listen on: a start-up cost the host leaves out.
#pragma once

// A session bus runs: its address is set, the user's runtime folder holds its socket, or one
// started for this display names itself on the display (X selection). Looked up once.
bool AKSessionBusRunning();

// An accessibility bus is reachable: a session bus runs, or the accessibility bus's address is
// set or published on the display's root window.
bool AKAccessibilityBusReachable();

// Closes the display connection the lookup opened, once the caller holds its own: a display
// server whose only client leaves resets itself, and the next connection waits for that.
void AKEndDesktopBusLookup();
