#include "vector/render/LDrawingOps.h"

#include <cmath>
#include <cstring>

#include "base/settings/LXmlNode.h"
#include "graphics/desktop/LGuiPath.h"

namespace {

constexpr double kDegrees = 57.2957795131;
constexpr double kRadians = 0.01745329251;

}  // namespace

double VectorAngle(const double u[2], const double v[2]) {
  const double dot = u[0] * v[0] + u[1] * v[1];
  const double lengths = std::sqrt((u[0] * u[0] + u[1] * u[1]) * (v[0] * v[0] + v[1] * v[1]));
  double c = lengths > 0 ? dot / lengths : 1;
  // Rounding can take the cosine a hair past 1, where acos has no answer.
  c = c > 1 ? 1 : (c < -1 ? -1 : c);
  const double angle = std::acos(c);
  return u[0] * v[1] - u[1] * v[0] < 0 ? -angle : angle;
}

void ArcEndpointToCenter(const float start[2], const float end[2], bool largeArc, bool sweep,
                         float* rx, float* ry, float rotation, float centre[2], float* startAngle,
                         float* sweepAngle) {
  const double phi = rotation * kRadians;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double x1 = start[0], y1 = start[1], x2 = end[0], y2 = end[1];
  const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const double x1p = cosPhi * dx + sinPhi * dy;
  const double y1p = -sinPhi * dx + cosPhi * dy;
  double a = std::fabs(double(*rx)), b = std::fabs(double(*ry));
  double coefficient = 0;
  const double lambda = (a > 0 && b > 0) ? x1p * x1p / (a * a) + y1p * y1p / (b * b) : 0;
  if (lambda > 1) {
    a *= std::sqrt(lambda);
    b *= std::sqrt(lambda);
  } else {
    const double denominator = a * a * y1p * y1p + b * b * x1p * x1p;
    double numerator = a * a * b * b - a * a * y1p * y1p - b * b * x1p * x1p;
    if (numerator < 0) numerator = 0;
    coefficient = denominator > 0 ? std::sqrt(numerator / denominator) : 0;
    if (largeArc == sweep) coefficient = -coefficient;
  }
  const double cxp = a > 0 && b > 0 ? coefficient * a * y1p / b : 0;
  const double cyp = a > 0 && b > 0 ? -coefficient * b * x1p / a : 0;
  centre[0] = float(cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2);
  centre[1] = float(sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2);
  const double one[2] = {1, 0};
  const double u[2] = {a > 0 ? (x1p - cxp) / a : 0, b > 0 ? (y1p - cyp) / b : 0};
  const double v[2] = {a > 0 ? (-x1p - cxp) / a : 0, b > 0 ? (-y1p - cyp) / b : 0};
  double theta = std::fmod(VectorAngle(one, u) * kDegrees, 360);
  double delta = std::fmod(VectorAngle(u, v) * kDegrees, 360);
  if (delta > 0 && !sweep) delta -= 360;
  if (delta < 0 && sweep) delta += 360;
  *startAngle = float(theta);
  *sweepAngle = float(delta);
  *rx = float(a);
  *ry = float(b);
}

void AddSvgArcToPath(LGuiPath* path, const float start[2], float rx, float ry, float rotation,
                     bool largeArc, bool sweep, const float end[2]) {
  const float values[] = {start[0], start[1], rx, ry, rotation, end[0], end[1]};
  for (float v : values) {
    if (!std::isfinite(v)) return;
  }
  if (start[0] == end[0] && start[1] == end[1]) return;
  if (rx == 0 || ry == 0) {
    path->LineTo(start);
    path->LineTo(end);
    return;
  }
  float centre[2], theta, delta;
  ArcEndpointToCenter(start, end, largeArc, sweep, &rx, &ry, rotation, centre, &theta, &delta);
  // The arc pieces take geometric angles, seen from the centre of the unrotated ellipse, and
  // turn them back into the ellipse's own angles; the conversion gives them angles that turn
  // back exactly into the parametric ones found here, so elliptical arcs end where they should.
  const double t1 = theta * kRadians, t2 = (double(theta) + delta) * kRadians;
  const double g1 = std::atan2(ry * std::sin(t1), rx * std::cos(t1)) * kDegrees;
  const double g2 = std::atan2(ry * std::sin(t2), rx * std::cos(t2)) * kDegrees;
  double geometricSweep = g2 - g1;
  if (std::fabs(delta) >= 359.999) {
    geometricSweep = delta > 0 ? 360 : -360;
  } else {
    while (delta > 0 && geometricSweep <= 0) geometricSweep += 360;
    while (delta < 0 && geometricSweep >= 0) geometricSweep -= 360;
  }
  double startGeometric = g1 < 0 ? g1 + 360 : g1;
  path->AddArcSegments(centre[0] - rx, centre[1] - ry, 2 * rx, 2 * ry, float(startGeometric),
                       float(geometricSweep), rotation);
}

namespace {

// The byte count of the well-formed multi-byte UTF-8 character at p, 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF included).
int WellFormedCharLength(const unsigned char* p) {
  const unsigned char c = p[0];
  int length;
  uint32_t min, value;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, min = 0x80, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, min = 0x800, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, min = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// Calls emit(bytes, count) for each piece of the escaped text; emit returns false to stop.
template <class Emit>
void EscapeText(const char* text, bool htmlBreaks, Emit emit) {
  if (!text) return;
  char pendingBreak = 0;
  int breaks = 0;
  auto flushBreaks = [&]() -> bool {
    bool more = true;
    if (breaks == 2) {
      more = emit("<p>", 3);
    } else if (breaks == 1) {
      more = emit("<br>", 4);
    }
    breaks = 0;
    pendingBreak = 0;
    return more;
  };
  const char* p = text;
  while (*p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\r' || c == '\n') {
      ++p;
      if (!htmlBreaks) {
        // One blank per break: CR LF and LF CR count once.
        if ((*p == '\r' || *p == '\n') && *p != char(c)) ++p;
        if (!emit(" ", 1)) return;
        continue;
      }
      if (breaks == 0) {
        pendingBreak = char(c);
        breaks = 1;
      } else if (char(c) == pendingBreak) {
        if (breaks == 1) {
          breaks = 2;
        } else {
          if (!emit("<br>", 4)) return;
        }
      }
      continue;
    }
    if (breaks && !flushBreaks()) return;
    if (c < 0x80) {
      ++p;
      const char* replacement = c == '\'' ? "&#39;" : XmlEntityFor(char(c), true);
      if (!replacement) {
        if (c < 0x20 && c != '\t') continue;  // not allowed in XML text
        if (c == 0x7F) continue;
      }
      if (replacement ? !emit(replacement, strlen(replacement)) : !emit(p - 1, 1)) return;
      continue;
    }
    // Well-formed multi-byte characters go as they are, one whole character at a time; a bad
    // byte becomes U+FFFD.
    const int length = WellFormedCharLength(reinterpret_cast<const unsigned char*>(p));
    if (length > 0) {
      if (!emit(p, uint64_t(length))) return;
      p += length;
      continue;
    }
    if (!emit("\xEF\xBF\xBD", 3)) return;
    ++p;
  }
  if (breaks) flushBreaks();
}

}  // namespace

void EscapeTextForMarkup(LMarkupBuffer* out, const char* text, bool htmlBreaks) {
  if (!out || !out->data) return;
  EscapeText(text, htmlBreaks, [out](const char* bytes, uint64_t count) {
    if (count > out->capacity - out->length || out->length > out->capacity) return false;
    // A run of characters is cut only between characters.
    memcpy(out->data + out->length, bytes, count);
    out->length += count;
    return true;
  });
}

bool AppendEscapedText(LStringLongTemplate<char>& out, const char* text, bool htmlBreaks) {
  bool ok = true;
  EscapeText(text, htmlBreaks, [&](const char* bytes, uint64_t count) {
    ok = out.AppendChars(bytes, count);
    return ok;
  });
  return ok;
}

bool AppendWithHeadroom(LStringLongTemplate<char>& out, const char* prefix, const char* data,
                        uint64_t dataLength, const char* suffix) {
  const uint64_t prefixLength = prefix ? strlen(prefix) : 0;
  const uint64_t suffixLength = suffix ? strlen(suffix) : 0;
  uint64_t need = out.length + prefixLength + dataLength + suffixLength + 1;
  if (dataLength > 1000000) need += 1000000;
  // Room grows by half again at least: writers append item after item, and exact reservations
  // would copy the whole text at every one.
  if (need > out.capacity) {
    const uint64_t grown = out.capacity + out.capacity / 2;
    if ((grown <= need || !out.Reserve(grown)) && !out.Reserve(need)) return false;
  }
  return (!prefixLength || out.AppendChars(prefix, prefixLength)) &&
         (!dataLength || out.AppendChars(data, dataLength)) &&
         (!suffixLength || out.AppendChars(suffix, suffixLength));
}
