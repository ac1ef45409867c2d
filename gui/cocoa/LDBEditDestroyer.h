// The holder of one painted edit box: when the last reference to the holder goes, the edit box is
// deleted with it.
#pragma once

#include "platform/appkit/AKObject.h"

class LDBEdit;

class LDBEditDestroyer : public AKObject {
 public:
  LDBEditDestroyer() = default;
  ~LDBEditDestroyer() override;

  LDBEdit* GetDbEdit() const { return pDbEdit; }
  // Only stores: an edit box held before stays with whoever else owns it.
  void SetDbEdit(LDBEdit* edit) { pDbEdit = edit; }

  LDBEdit* pDbEdit = nullptr;
};
