// Wires the services around conversion into the main window's hooks: the push client, the
// start-up version check, the closing tasks with the survey and the thanks pages.
#pragma once

void WireMainWindowServices();
