// SVG size reduction: comments, metadata and ids nobody refers to go, the remaining ids and class
// names get the shortest generated names (every reference rewritten with them, in attributes and
// style sheets, on whole names only), path data takes its shortest exact form, and the document
// is written on one line. What the SVG draws does not change.
//
// The steps return 0 done or 1 cancelled.
#pragma once

#include <cstdint>
#include <string>

class LProgressHandler;
class LXmlNode;

// The n-th generated name: A..Z, AA..ZZ, AAA.. (a..z and so on for class names), so every name
// is a valid identifier of XML and CSS alike.
std::string MakeShortSvgName(uint64_t n, bool lowerCase);

int RemoveSVGComments(LProgressHandler* progress, std::string& text);
int RemoveSVGMetadata(LProgressHandler* progress, LXmlNode* node);
// Keeps ids that something refers to: href, any url(#id) (fill, stroke, clip-path, mask,
// filter, markers, style), animation timing ("id.click") and style-sheet selectors (#id).
int RemoveUnusedSVGIds(LProgressHandler* progress, LXmlNode* document);
int ShortenSVGIds(LProgressHandler* progress, LXmlNode* document);
// Each class of a class list is renamed on its own; style sheets follow on whole names.
int ShortenSVGClassNames(LProgressHandler* progress, LXmlNode* document);
int MinifySVGPaths(LProgressHandler* progress, LXmlNode* node);
int RemoveXmlDeclarationNode(LProgressHandler* progress, LXmlNode* node, bool* found);
// Rewrites path data in the shortest of its absolute, relative and normalised forms; numbers
// converted between the forms keep every digit they need.
void MinifySVGPathData(std::string& data);
int JoinSVGLines(LProgressHandler* progress, std::string& text);

// The whole run from a source file to an output file (".svgz" sources are unpacked, ".svgz"
// outputs packed). 0 done (an empty source writes nothing), 1 cancelled, 2 failed (missing or
// unreadable source, a document refused by the XML reader, a failed write).
int ReduceSvgFile(LProgressHandler* progress, const char* sourcePath, const char* outputPath);
// The same on text in memory; the reduced text in out.
int ReduceSvgText(LProgressHandler* progress, const std::string& source, std::string* out);
