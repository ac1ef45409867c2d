// Hands the document writers of this library to the conversion jobs below it. Called once by
// the program at start-up, before any conversion can run.
#pragma once

void RegisterDocumentWriters();
