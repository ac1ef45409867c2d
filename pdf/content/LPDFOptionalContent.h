// Optional content as the document's default configuration shows it: which groups are on, and
// whether the group or membership dictionary that marks some content leaves it visible.
#pragma once

#include <cstdint>
#include <vector>

class LPDFFile;
class LPDFObject;

class LPDFOptionalContent {
 public:
  // Reads the catalog's OCProperties: its default configuration's BaseState, ON and OFF.
  explicit LPDFOptionalContent(LPDFFile* file);

  // marker: a group (OCG) or membership dictionary (OCMD), or a reference to one. Anything else
  // (nothing, another kind of object), and everything in a document without optional content,
  // is visible.
  bool IsVisible(LPDFObject* marker) const;

 private:
  bool GroupOn(int32_t number) const;
  // A visibility expression (VE): a group, or [/And|/Or|/Not operands...].
  bool Expression(LPDFObject* expression, int depth) const;

  bool present = false;
  bool baseOff = false;
  std::vector<int32_t> on, off;  // object numbers of the groups listed
};
