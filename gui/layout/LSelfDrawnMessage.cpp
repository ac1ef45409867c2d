#include "gui/layout/LSelfDrawnMessage.h"

#include <cstring>

int LSelfDrawnControl::HandleMessage(LSelfDrawnMessage& m) {
  if (m.code != kSelfDrawnSetBounds) return 0;
  if (m.size != sizeof bounds || !m.value) {
    m.status = 4;
    return 4;
  }
  memcpy(bounds, reinterpret_cast<const void*>(m.value), sizeof bounds);
  m.status = 1;
  return 1;
}

LSelfDrawnControl* LSelfDrawnContainer::AddChild(std::unique_ptr<LSelfDrawnControl> child) {
  children.push_back(std::move(child));
  return children.back().get();
}

LSelfDrawnControl* LSelfDrawnContainer::FindChild(int childId) const {
  for (const auto& c : children) {
    if (c->id == childId) return c.get();
  }
  return nullptr;
}

int LSelfDrawnContainer::SendMessageToChildById(int childId, LSelfDrawnMessage& message) {
  LSelfDrawnControl* child = FindChild(childId);
  return child ? child->HandleMessage(message) : 0;
}

int SendMessageToChildById(LSelfDrawnContainer* container, int childId,
                           LSelfDrawnMessage& message) {
  return container ? container->SendMessageToChildById(childId, message) : 0;
}
