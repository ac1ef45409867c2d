// A document's pages drawn by the platform renderer in a process of its own (the helper program,
// or a forked child where the helper is missing), and what passes between it and the converter.
#pragma once

#include <cstdint>
#include <string>

class LBoundedChild;

// What the drawing process answers: 0 drawn, and where the pixels lie in its memory (rows of
// width * 4 bytes, BGRA premultiplied, opaque). The parent then copies them from there, or,
// where the system forbids that, asks with SendPdfPixelsRequest and reads them on the channel.
// They stay there until the next page is asked for.
struct PdfPageAnswer {
  uint8_t drawn = 2;
  uint64_t address = 0;
  // Errors the renderer reported while it drew the page (content it left out: an image it could
  // not decode, an operator it could not run), at most 255, and the first one's text.
  uint8_t faults = 0;
  char firstFault[160] = {};
};

// The drawing process's side, the helper program's or a forked child's: reads the document that
// SendPdfDocument sent on the channel and opens it once, then draws each page SendPdfPage asks
// for, each under its own processor-time bound, until the channel closes; returns the process's
// exit status.
int RunPdfPageHelper(int channel);
// The parent's side. The document goes first, then its pages; index counts from 0, and the page
// is drawn at width x height onto white with cpuSeconds of processor time (0: no bound of its
// own).
bool SendPdfDocument(LBoundedChild& child, const char* uri, const char* password);
bool SendPdfPage(LBoundedChild& child, int index, int32_t width, int32_t height,
                 uint32_t cpuSeconds);
bool SendPdfPixelsRequest(LBoundedChild& child);

// The helper program beside this executable, else the one of the build tree; empty when neither
// is there.
const std::string& PdfPageHelperPath();
