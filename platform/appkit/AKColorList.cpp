/*
 * Keeps a process-wide registry of colour lists found by name, and in each list its colours as key
 * and colour pairs in the order they were added. Create asks Named first, so a name stands for one
 * list. The registry owns the lists, while the panel's vector merely points at some of them.
 */
#include "platform/appkit/AKColorList.h"

#include <memory>

namespace {

struct Registry {
  std::vector<std::unique_ptr<AKColorList>> lists;
  std::vector<AKColorList*> panelLists;
  int panelMode = 0;
};

// Allocated on first use and not freed, so list pointers handed out stay valid until the process
// ends, even while static objects are destroyed.
Registry& Lists() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

AKColorList* AKColorList::Named(const std::string& name) {
  for (auto& l : Lists().lists)
    if (l->name_ == name) return l.get();
  return nullptr;
}

AKColorList* AKColorList::Create(const std::string& name) {
  if (AKColorList* existing = Named(name)) return existing;
  Lists().lists.push_back(std::unique_ptr<AKColorList>(new AKColorList(name)));
  return Lists().lists.back().get();
}

void AKColorList::AttachToColorPanel(AKColorList* list) {
  if (!list) return;
  auto& attached = Lists().panelLists;
  for (AKColorList* l : attached)
    if (l == list) return;
  attached.push_back(list);
}

const std::vector<AKColorList*>& AKColorList::GetColorPanelLists() { return Lists().panelLists; }

void AKColorList::SetColorPanelMode(int mode) { Lists().panelMode = mode; }

void AKColorList::SetColorForKey(const std::string& key, const AKColor& color) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = color;
      return;
    }
  }
  entries_.emplace_back(key, color);
}

bool AKColorList::GetColorForKey(const std::string& key, AKColor* color) const {
  for (const auto& e : entries_) {
    if (e.first == key) {
      if (color) *color = e.second;
      return true;
    }
  }
  return false;
}
