// PDF values for the content tests: direct objects parsed from text, and indirect objects
// (streams included) from a small file built in memory.
#pragma once

#include <cstring>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "tests/pdf/PdfFixtures.h"

namespace pdftest {

class ObjectFile {
 public:
  // The objects are numbered from 1 in the order given; "stream:" + dict + "\n" + data makes a
  // stream object whose Length is added.
  explicit ObjectFile(const std::vector<std::string>& objects = {},
                      const std::string& trailer = "") {
    PdfBuilder b;
    AddObjects(b, 1, objects);
    b.ClassicXref(trailer);
    bytes_ = b.Bytes();
    file.OpenMemory(bytes_.data(), bytes_.size());
    LDefaultProgressHandler progress;
    file.ReadCrossReference(&progress);
  }

  // A direct object (count 0, or null).
  LPDFObject* Parse(const std::string& text) {
    return ParsePDFObject(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false,
                          &file);
  }
  LPDFHolder<LPDFObject> Hold(const std::string& text) {
    return LPDFHolder<LPDFObject>(Parse(text));
  }
  // Object number as a loaded stream (held), or empty.
  LPDFHolder<LPDFStream> Stream(int number) {
    LPDFReference ref(&file, number, 0);
    return LPDFHolder<LPDFStream>(ref.LoadStream());
  }
  const std::string& Bytes() const { return bytes_; }

  LPDFFile file;

 private:
  std::string bytes_;
};

}  // namespace pdftest
