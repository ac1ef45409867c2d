/*
 * Builds a document's stream as a singly linked list: the typed helpers wrap their arguments in a
 * payload and hand it to Add, which links at the tail, so items read back in call order.
 */
#include "conversion/docx/LRichTextDocument.h"

void DestroyRichTextItems(LRichTextItem* first) {
  while (first) {
    // Read before the delete, because the link lives inside the item being freed.
    LRichTextItem* next = first->next;
    delete first;
    first = next;
  }
}

// Nothing here checks that the payload's type suits the kind; the caller must pair them.
LRichTextItem* LRichTextDocument::Add(int32_t kind, std::unique_ptr<LRichTextPayload> payload) {
  auto* item = new LRichTextItem;
  item->kind = kind;
  item->payload = std::move(payload);
  // Null until the first Add, which sets the head; later appends need no walk.
  if (last_) {
    last_->next = item;
  } else {
    first = item;
  }
  last_ = item;
  return item;
}

LRichTextItem* LRichTextDocument::AddText(std::string text) {
  return AddString(kRichText, std::move(text));
}

LRichTextItem* LRichTextDocument::AddValue(int32_t kind, int32_t value) {
  return Add(kind, std::make_unique<LRichTextValue>(value));
}

LRichTextItem* LRichTextDocument::AddString(int32_t kind, std::string text) {
  return Add(kind, std::make_unique<LRichTextString>(std::move(text)));
}

LRichTextItem* LRichTextDocument::AddFonts(int32_t kind, std::string ascii, std::string highAnsi) {
  return Add(kind, std::make_unique<LRichTextFontPair>(std::move(ascii), std::move(highAnsi)));
}

LRichTextItem* LRichTextDocument::AddListLevel(int32_t level, int32_t format, int32_t start) {
  auto definition = std::make_unique<LRichTextListLevel>();
  definition->level = level;
  definition->format = format;
  definition->start = start;
  return Add(kRichListLevelDefinition, std::move(definition));
}

LRichTextItem* LRichTextDocument::AddPicture(std::vector<uint8_t>&& bytes, const char* format,
                                             double widthInches, double heightInches) {
  auto picture = std::make_unique<LRichTextPicture>();
  picture->SetData(std::move(bytes));
  // A null format becomes "png", since a std::string cannot be assigned from null; the bytes are
  // not checked against it.
  picture->format = format ? format : "png";
  picture->widthInches = widthInches;
  picture->heightInches = heightInches;
  return Add(kRichPicture, std::move(picture));
}
