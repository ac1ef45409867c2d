// SVG text as it arrives: gzip-compressed files (".svgz") unpacked in memory within a size
// bound, and encodings brought to UTF-8.
#pragma once

#include <cstdint>
#include <string>

// SVG text above this size is refused: the tree and the drawing take many times it.
constexpr uint64_t kSvgMaxSourceBytes = 512ull << 20;

bool IsGzipData(const std::string& bytes);
// Inflates a gzip stream; false for a damaged or cut stream, or output beyond the bound.
bool GunzipSvgText(const std::string& packed, std::string* out);
// Deflates into a gzip stream.
bool GzipText(const char* data, uint64_t size, std::string* out);
// UTF-16 with a byte-order mark and declared Latin encodings become UTF-8, a UTF-8 mark goes, and
// any byte sequence that is not UTF-8 becomes U+FFFD, so that later steps see well-formed text.
void NormalizeSvgEncoding(std::string* text);
// Entities of the internal subset whose replacement is markup are put in place before the
// document is parsed, so that the elements they hold are read as elements rather than as text.
// Nested ones are expanded a few levels deep; false when the expansion passes the budget (bytes
// added) or memory runs out.
bool ExpandSvgMarkupEntities(std::string& text, uint64_t budget);
