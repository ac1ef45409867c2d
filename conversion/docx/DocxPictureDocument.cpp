#include "conversion/docx/DocxPictureDocument.h"

#include "conversion/combine/CombineJob.h"
#include "conversion/docx/LDocxWriter.h"

namespace {

// Pictures, one page each: every picture after the first opens a paragraph of its own with a
// page break (a break in the middle of a paragraph is not honoured by every reader).
class LDocxPictureDocument : public QVCombineDocument {
 public:
  bool AddPngImage(const uint8_t* data, uint64_t size, double widthInches,
                   double heightInches) override {
    if (!data || size == 0 || !(widthInches > 0) || !(heightInches > 0)) return false;
    if (document_.first) {
      document_.Add(kRichParagraphEnd);
      document_.Add(kRichPageBreak);
    }
    document_.AddPicture(std::vector<uint8_t>(data, data + size), "png", widthInches,
                         heightInches);
    return true;
  }
  bool Write(LProgressHandler* progress, const char* path) override {
    return WriteDocxDocument(path, document_, progress);
  }

 private:
  LRichTextDocument document_;
};

}  // namespace

QVCombineDocument* NewDocxPictureDocument() { return new LDocxPictureDocument; }
