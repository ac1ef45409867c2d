// The first-run step before the main window exists: a new installation (or a new version) is
// recorded in the settings, the shipped support files reach the shared folder and the
// installation gets its id. This build installs per user (scripts/install.sh): there is no
// copy into an applications folder and no set-up wizard.
#pragma once

#include <ctime>

// A new installation: no install date, another recorded version, or a program file newer than
// the install date.
bool IsFreshInstallation();
// The same against a program file of the caller's choosing (tests).
bool IsFreshInstallationOf(const char* executablePath);
void RecordInstallation(time_t now);
// Copies the "install" folder of the resources into the destination: missing files only,
// except those on the exception list, which are replaced.
void CopyInstallFiles(const char* installFolder, const char* destination);
// Always true here (no wizard can end the process).
bool RunInstallerIfNeeded(bool installerFlag);
// Waits for what the set-up left running beside launching (the shared settings file's write);
// called when launching ends.
void FinishFirstRunSetup();
