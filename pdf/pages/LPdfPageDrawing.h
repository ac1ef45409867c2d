// One page drawn by the platform renderer in a process of its own (the helper program, or a
// forked child where the helper is missing), and what passes between it and the converter.
#pragma once

#include <cstdint>
#include <string>

class LBoundedChild;

// The platform renderer, bound when a document first needs it: its library and the many that it
// pulls in (the renderer's core, NSS, codecs) stay out of every start that renders no PDF.
struct PdfRenderer;
const PdfRenderer* GetPdfRenderer();
// The renderer's document from a URI and password (null when it cannot open; release with
// g_object_unref).
void* OpenRendererDocument(const PdfRenderer* renderer, const char* uri, const char* password);

// What the drawing process answers: 0 drawn, and where the pixels lie in its memory (rows of
// width * 4 bytes, BGRA premultiplied, opaque). The parent then copies them from there, or,
// where the system forbids that, sends a byte 1 and reads them on the channel.
struct PdfPageAnswer {
  uint8_t drawn = 2;
  uint64_t address = 0;
};

// Draws page index (from 0) of the document at width x height onto white and answers on the
// channel; returns the process's exit status.
int DrawPdfPageAndAnswer(int channel, const PdfRenderer* renderer, const char* uri,
                         const char* password, int index, int32_t width, int32_t height);

// The helper's side: reads the job that SendPdfPageJob sent on the channel, then draws and
// answers as above.
int RunPdfPageHelper(int channel);
bool SendPdfPageJob(LBoundedChild& child, const char* uri, const char* password, int index,
                    int32_t width, int32_t height);

// The helper program beside this executable, else the one of the build tree; empty when neither
// is there.
const std::string& PdfPageHelperPath();
