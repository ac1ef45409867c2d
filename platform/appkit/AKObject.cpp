/*
 * Stores numbers and retained objects under pointer keys in a per-object list that is searched in
 * order. When an entry is replaced or removed, the list is brought up to date before the old
 * object is released, because that release may run a destructor that calls back into the same
 * list.
 */
#include "platform/appkit/AKObject.h"

AKObject::~AKObject() {
  // Released after the list is gone: an attached object's destructor may reach back here.
  std::vector<Association> list;
  list.swap(associations_);
  for (Association& a : list) {
    if (a.object) a.object->Release();
  }
}

AKObject::Association* AKObject::FindAssociation(const void* key) const {
  for (const Association& a : associations_) {
    if (a.key == key) return const_cast<Association*>(&a);
  }
  return nullptr;
}

// An entry carries a number or an object, not both: storing a number drops an object held under
// the key.
void AKObject::SetAssociatedValue(const void* key, uint64_t value) {
  if (Association* a = FindAssociation(key)) {
    AKObject* old = a->object;
    a->value = value;
    a->object = nullptr;
    if (old) old->Release();
    return;
  }
  associations_.push_back({key, value, nullptr});
}

uint64_t AKObject::GetAssociatedValue(const void* key) const {
  const Association* a = FindAssociation(key);
  return a ? a->value : 0;
}

void AKObject::SetAssociatedObject(const void* key, AKObject* object) {
  // Retained before the old object is released, so attaching the object the key already holds does
  // not destroy it.
  if (object) object->Retain();
  if (Association* a = FindAssociation(key)) {
    AKObject* old = a->object;
    a->object = object;
    a->value = 0;
    if (old) old->Release();
    return;
  }
  associations_.push_back({key, 0, object});
}

AKObject* AKObject::GetAssociatedObject(const void* key) const {
  const Association* a = FindAssociation(key);
  return a ? a->object : nullptr;
}

void AKObject::RemoveAssociation(const void* key) {
  for (size_t i = 0; i < associations_.size(); ++i) {
    if (associations_[i].key != key) continue;
    AKObject* old = associations_[i].object;
    associations_.erase(associations_.begin() + long(i));
    if (old) old->Release();
    return;
  }
}
