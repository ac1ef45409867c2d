// A document's pages drawn in a process of its own (the helper program, or a forked child where
// the helper is missing), by the platform renderer or by our own, and what passes between it and
// the converter: no page of an outside document is drawn in the converter's process, where
// neither its processor time nor its memory could be bounded, nor a stroke of a huge path stopped.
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

// What the drawing process answers for a page our own renderer drew: its renderer's result (0
// drawn, 1 stopped at the page's time, 2 failed), and where the drawn pixels lie as for
// PdfPageAnswer (rows of stride bytes, BGRA, opaque), kept until the next page is asked for.
struct PdfOwnPageAnswer {
  uint8_t result = 2;
  // Cut short by the interpreter's work bounds: what was drawn is only part of the page.
  uint8_t incomplete = 0;
  // Images it could not decode, and the first one's name.
  uint32_t lostImages = 0;
  char firstLostImage[64] = {};
  // Why it failed, as the document's reader said.
  char error[160] = {};
  int32_t width = 0, height = 0;
  uint64_t stride = 0;
  uint64_t address = 0;
};

// The drawing process's side, the helper program's or a forked child's: reads the document that
// SendPdfDocument sent on the channel, then draws each page SendPdfPage or SendOwnPdfPage asks
// for, each under its own processor-time bound, until the channel closes; each renderer opens
// the document once, for the first page it draws. Returns the process's exit status.
int RunPdfPageHelper(int channel);
// The parent's side. The document goes first (its URI for the platform renderer, its path for
// ours), then its pages; index counts from 0, and the page is drawn at width x height onto white
// with cpuSeconds of processor time and memoryBytes of memory beyond what the process holds
// then (0: no bound of its own; either within the process's own limits).
bool SendPdfDocument(LBoundedChild& child, const char* uri, const char* path, const char* password);
bool SendPdfPage(LBoundedChild& child, int index, int32_t width, int32_t height,
                 uint32_t cpuSeconds, uint64_t memoryBytes);
// The page by our own renderer at dpiX x dpiY, the document opened with the rights access asks:
// past ms of the process's processor time it stops itself and answers with what it drew
// (result 1), and past cpuSeconds the system ends the process. The answer is a PdfOwnPageAnswer.
bool SendOwnPdfPage(LBoundedChild& child, int index, double dpiX, double dpiY, uint32_t access,
                    uint32_t cpuSeconds, uint64_t memoryBytes, uint32_t ms);
// Asks for the last page's pixels on the channel (rows without padding).
bool SendPdfPixelsRequest(LBoundedChild& child);

// In the drawing process: our own renderer's page into answer and pixels (kept by the caller
// until the next page), the document opened at its first page and kept in document. Defined
// beside the renderer's route (LPdfOwnPageDrawing.cpp).
class LPDFDocument;
class LImageBuffer;
void DrawOwnPdfPage(LPDFDocument*& document, const std::string& path, const std::string& password,
                    int index, double dpiX, double dpiY, uint32_t access, uint32_t ms,
                    LImageBuffer& pixels, PdfOwnPageAnswer& answer);

// The helper program beside this executable, else the one of the build tree; empty when neither
// is there.
const std::string& PdfPageHelperPath();
