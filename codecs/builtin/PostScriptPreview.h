// The preview picture of a PostScript or Encapsulated PostScript file: the thumbnail comment that
// Illustrator-made PostScript keeps in its header.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;

// Decodes a thumbnail comment found in header text into out: true when one was found (out is
// valid only when it could be decoded). The thumbnail format belongs to the PDF library, which
// lies above the codecs; it hands its reader over at start-up.
using LPostScriptThumbnailReader = bool (*)(LImageBuffer* out, const char* text, uint64_t length);
void RegisterPostScriptThumbnailReader(LPostScriptThumbnailReader reader);

// The header of the file (up to "%%EndComments", or all of it without that marker) searched for
// a thumbnail. 2 for a file that is not PostScript, has no usable preview or cannot be opened, and
// when no thumbnail reader is registered.
int ReadPostScriptPreview(LProgressHandler* progress, LImageBuffer* image, const char* path);

// The same on header bytes already read (the first block of a file, at most 1024 bytes, decides
// whether it is PostScript); more is read through readMore until the marker shows or it answers
// 0 bytes. Exposed for the fuzz target, which has no file.
using LPostScriptBlockReader = uint64_t (*)(void* context, char* buffer, uint64_t size);
int ReadPostScriptPreviewFrom(LProgressHandler* progress, LImageBuffer* image,
                              LPostScriptBlockReader readMore, void* context);
