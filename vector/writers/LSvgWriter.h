// Writes a drawing page as an SVG 1.1 document: the whole text is built in memory, then written
// to a temporary file beside the target and renamed over it, so that a target is never left half
// written and what existed stays when writing fails or is cancelled.
#pragma once

#include "base/strings/LString.h"

class LDrawingPage;
class LProgressHandler;

// Builds the document into out (replaced). 0 done, 1 cancelled (out unusable).
int WriteDrawingPageSVG(LProgressHandler* progress, LStringLongTemplate<char>& out,
                        const LDrawingPage& page);
// 0 written, 1 cancelled (nothing written), 2 failed (the target as it was).
int SaveDrawingPageAsSVG(LProgressHandler* progress, const char* path, const LDrawingPage* page);

// Builds a page's text with the writer and puts it in place of the file at path, written beside
// it and renamed over it when complete. 0, 1 (nothing written) or 2 (the target as it was).
using LDrawingPageTextWriter = int (*)(LProgressHandler*, LStringLongTemplate<char>&,
                                       const LDrawingPage&);
int SaveDrawingPageText(LProgressHandler* progress, const char* path, const LDrawingPage* page,
                        LDrawingPageTextWriter write);
