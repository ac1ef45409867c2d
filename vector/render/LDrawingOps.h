// Small operations that the drawing model's producers and consumers share: SVG elliptical arcs
// from endpoint to centre form, escaping span text for markup, and the bounded appends of the
// writers.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

class LGuiPath;

// Converts an SVG arc from (x1, y1) to (x2, y2) into its centre, start angle and sweep angle
// (degrees, the ellipse's own parametric angles); rx and ry come back as absolute values,
// enlarged when too small to reach the end point.
void ArcEndpointToCenter(const float start[2], const float end[2], bool largeArc, bool sweep,
                         float* rx, float* ry, float rotation, float centre[2], float* startAngle,
                         float* sweepAngle);
// The signed angle from u to v in radians.
double VectorAngle(const double u[2], const double v[2]);

// Appends the SVG arc as cubic pieces continuing the path's figure (or starting one at the start
// point when none is open). An arc with a zero radius is a line; one whose end is its start adds
// nothing. Every value must be finite for anything to be added.
void AddSvgArcToPath(LGuiPath* path, const float start[2], float rx, float ry, float rotation,
                     bool largeArc, bool sweep, const float end[2]);

// A bounded output buffer: bytes past the capacity are never written.
struct LMarkupBuffer {
  char* data;
  uint64_t length;
  uint64_t capacity;
};

// Escapes text for markup: & < > " ' become entities. With htmlBreaks, line breaks become
// "<br>" (a single CR, LF, CR LF or LF CR) or "<p>" (a doubled one; a tripled one writes "<br>"
// at once); without, each break is one blank, as XML text requires. Control characters other
// than tab are dropped, and a byte sequence that is not UTF-8 becomes U+FFFD, so the result is
// always well-formed text. An escape or character that would not fit whole is left out with
// everything after it: the text is never cut inside an entity or a character.
void EscapeTextForMarkup(LMarkupBuffer* out, const char* text, bool htmlBreaks);
// The same into a growable string, without a bound.
bool AppendEscapedText(LStringLongTemplate<char>& out, const char* text, bool htmlBreaks);

// Appends prefix, data and suffix, reserving room for all three first; data longer than
// 1,000,000 bytes reserves another 1,000,000 bytes of spare room at once. False when memory ran
// out (the string keeps what it held).
bool AppendWithHeadroom(LStringLongTemplate<char>& out, const char* prefix, const char* data,
                        uint64_t dataLength, const char* suffix);
