// SVG in the codec table: decoding renders the document at 96 dots per inch and its natural
// size (plain or gzip-compressed SVG, unpacked in memory); encoding wraps the image, as a PNG
// data URI, in a fixed SVG document. Also the loading of an SVG file into a drawing page.
#pragma once

#include <cstdint>

class LDrawingPage;
class LProgressHandler;
struct LImageDecodeRequest;
struct LImageEncodeRequest;

// Registers the decoders and the wrapping encoders of format 41 on both sides, and its image
// source, which renders at the resolution its reader is given.
bool RegisterSvgCodec();

// The codec routes: 0 done, 1 cancelled, 2 failed.
int DecodeSvgImage(LProgressHandler* progress, LImageDecodeRequest* request);
int EncodeSvgWrappedImage(LProgressHandler* progress, const LImageEncodeRequest* request);

// Reads an SVG file (also a gzip-compressed one) into the page at the resolution, pictures
// linked from its own folder included. 0 done, 1 cancelled, 2 failed.
int LoadSvgFileIntoPage(LProgressHandler* progress, const char* path, LDrawingPage* page, int dpi);
