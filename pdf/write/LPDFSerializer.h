// PDF values back into PDF syntax, on any sink. With a renumbering context, references take the
// new numbers of the current source (null for an object that is not copied, left out inside
// "Kids"), and destination names become strings; without one, references keep their numbers.
#pragma once

#include <cstdint>

#include "pdf/write/LPDFOutputSink.h"
#include "pdf/write/LPDFWriterSource.h"

// A value by its kind. Strings, dictionaries and arrays end without a space; numbers, names,
// references, booleans and null end with one. Kinds without a PDF text form fail.
bool WritePDFValue(LPDFOutputSink& out, LPDFObject* object, LPDFRenumberContext* context);
// The value of dict's entry key as WritePDFValue writes it inside the dictionary (under "Kids" and
// as a destination the renumbering rules differ).
bool WritePDFEntryValue(LPDFOutputSink& out, const LPDFDictionary* dict, const LPDFName& key,
                        LPDFObject* value, LPDFRenumberContext* context);
// "n 0 obj", LF, the value, LF, "endobj", LF (the source number and generation without
// renumbering). The object must be numbered.
bool WriteIndirectObject(LPDFOutputSink& out, LPDFObject* object, LPDFRenumberContext* context);
// "n 0 obj", LF, the text, LF, "endobj", LF; an empty text writes nothing and fails.
bool WriteRawObject(LPDFOutputSink& out, uint32_t number, const char* text, uint64_t length);
bool WriteRawObject(LPDFOutputSink& out, uint32_t number, const char* text);
// CR LF "stream" CR LF, the bytes, CR LF "endstream".
bool WriteStreamData(LPDFOutputSink& out, const uint8_t* data, uint64_t length);
// "%PDF-1.m", CR, a comment of four high bytes, CR LF; versions 1.0 to 1.7 only.
bool WritePDFHeader(LPDFOutputSink& out, int major, int minor);

// The pieces of names and strings.
bool WritePDFName(LPDFOutputSink& out, const uint8_t* bytes, uint64_t length);
// A string object in its own form (hex digits or literal bytes); no text gives "()".
bool WritePDFString(LPDFOutputSink& out, const LPDFString* string);
bool WritePDFLiteralString(LPDFOutputSink& out, const uint8_t* bytes, uint64_t length);
// A string in its own form, a name's text as a literal string (destination names and keys).
bool WritePDFStringOrName(LPDFOutputSink& out, const LPDFString* value);
// "/" key " " text.
bool WriteNameKeyValue(LPDFOutputSink& out, const char* key, const char* text);
// "/" key " n g R ".
bool WriteNameKeyReference(LPDFOutputSink& out, const char* key, uint32_t number,
                           uint32_t generation);
// "/" key " n ".
bool WriteNameKeyInteger(LPDFOutputSink& out, const char* key, int value);

// The text of a real: six decimals when they give back exactly the same number, else the
// shortest plain decimal that does (PDF has no exponent form). 0 for NaN and infinities, which
// have no PDF form. out must hold 400 bytes; returns the length.
uint64_t FormatPDFReal(double value, char* out);
