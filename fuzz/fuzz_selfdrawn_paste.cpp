// Text pasted or set into a self-drawn text field: whatever the bytes, the field holds valid
// UTF-8 within its length limit (one line for a one-line field), its caret stays on a character
// boundary, and undoing every edit gives back the text it started with.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextField.h"

namespace {

void Check(const LSelfDrawnTextField* f) {
  const std::string& t = f->GetText();
  if (!g_utf8_validate(t.data(), gssize(t.size()), nullptr)) abort();
  if (t.size() > f->maxLength) abort();
  if (f->singleLine && t.find_first_of("\r\n") != std::string::npos) abort();
  if (f->caret > t.size() || (f->caret < t.size() && (static_cast<unsigned char>(t[f->caret]) & 0xC0) == 0x80)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static LSelfDrawnRoot* root = new LSelfDrawnRoot(1);
  const bool single = data[0] & 1;
  const float bounds[4] = {0, 0, float(40 + (data[0] >> 1)), 30};
  LSelfDrawnTextField* f = CreateSelfDrawnTextField(root, 2, bounds, single);
  f->maxLength = 1 + data[1] * 4u;
  const std::string start = "caf\xC3\xA9 \xE4\xB8\xAD";
  f->SetText(start);
  Check(f);
  const std::string initial = f->GetText();
  const std::string pasted(reinterpret_cast<const char*>(data + 2), size - 2);
  f->SetCaret(data[1] % 10, false);
  f->InsertText(pasted);
  Check(f);
  f->SetCaret(f->GetText().size() / 2, true);
  f->InsertText(pasted);
  Check(f);
  LSelfDrawnMessage left(SDE_KeyDown, 0x7B000000, 0);
  f->DispatchInputEvent(left);
  LSelfDrawnMessage erase(SDE_KeyDown, 0x33000000, 0);
  f->DispatchInputEvent(erase);
  Check(f);
  while (f->Undo()) Check(f);
  if (f->GetText() != initial) abort();
  f->SetText(pasted);
  Check(f);
  root->DeleteChildren();
  return 0;
}
