// Writes a drawing page as Encapsulated PostScript: circles, ellipses, lines, polygons,
// polylines, rectangles, paths (arcs as curves), gradients as smooth shadings, item clips, images
// and text. PostScript has no transparency: opacities are dropped, images are flattened on
// white, and a masked group becomes a picture at 300 dpi, flattened on white where its mask lets
// it through and leaving the page below where the mask hides it. The text is built in memory, written beside the target and renamed over it.
#pragma once

#include "base/strings/LString.h"

class LDrawingPage;
class LProgressHandler;

// Builds the document into out (replaced). 0 done, 1 cancelled (out unusable).
int WriteDrawingPageEPS(LProgressHandler* progress, LStringLongTemplate<char>& out,
                        const LDrawingPage& page);
// 0 written, 1 cancelled (nothing written), 2 failed (the target as it was).
int SaveDrawingPageAsEPS(LProgressHandler* progress, const char* path, const LDrawingPage* page);

// Appends the bytes as ASCII85 (no "<~", ending with "~>"), in lines of at most 75 characters.
void AppendAscii85(LStringLongTemplate<char>& out, const uint8_t* data, uint64_t size);
// A PostScript string literal of UTF-8 text: "(" ... ")", in Latin-1 with every other character
// written as "?", and parentheses, backslashes and non-printing bytes escaped, so no text can end
// the string early.
void AppendPostScriptString(LStringLongTemplate<char>& out, const char* utf8);
