// Naming a file's type from its bytes alone, for files whose name cannot be trusted: no
// extension, or a decoder chosen by the extension that could not read them. About a hundred
// signatures, most of them of documents, archives and programs, so that those are recognised as
// what they are rather than taken for broken images.
//
// At most the first and the last 4096 bytes are read, whatever the file's size.
#pragma once

#include <cstdint>

class LBufferedFileReader;

// File-type codes: -1 for none, 0 for a TGA recognised by its footer; the other codes name the
// signatures (ImageCodecFromFileType turns those of image types into format ids).
constexpr int kFileTypeUnknown = -1;
// A TGA file, known by its footer or, failing every signature, by a header that holds together.
constexpr int kFileTypeTgaFooter = 0;
constexpr int kFileTypePcx = 23;
constexpr int kFileTypePgm = 72;  // P2 and P5
constexpr int kFileTypeDds = 146;
constexpr int kFileTypePbm = 147;  // P1 and P4
constexpr int kFileTypePpm = 148;  // P3 and P6

// Bits of the flags byte that go with a code; the whole byte is handed to the caller.
constexpr uint8_t kFileTypeFlagEndTest = 0x01;        // the file's last bytes were checked too
constexpr uint8_t kFileTypeFlagExtensionList = 0x02;  // the type has several extensions

// The bytes examined at each end of a file.
constexpr uint64_t kFileTypeProbeSize = 4096;

// The type of the open file, read from position 0 on. flags gets the signature's flags byte and
// extensions (260 bytes) its extension items (see FormatExtensionList); both are 0 and empty
// (two NUL bytes) when nothing is recognised. Either may be null. The reader is left wherever
// the reads ended.
int DetectFileType(LBufferedFileReader* reader, uint8_t* flags, char* extensions);
// Opens the file read-only under a shared lock (1000 ms time-out) and detects its type; -1 when
// it cannot be opened or locked, or is not a regular file.
int DetectFileTypeOfPath(const char* path, uint8_t* flags, char* extensions);
// The same tests over a block that is already in memory.
int DetectFileTypeOfMemory(const uint8_t* data, uint64_t size, uint8_t* flags, char* extensions);

// Writes the names of an extension text as items ".NAME" each ended by a NUL, and one more NUL
// after the last. Without kFileTypeFlagExtensionList the text is a single name; with it, a list
// of names each ended by a NUL and closed by an empty name. Names are added only while they fit,
// with their NUL and the closing NUL, in the 260 bytes of out.
void FormatExtensionList(char* out, const char* extensions, uint8_t flags);
