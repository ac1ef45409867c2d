// The feature flags the effects dialog's benchmarks pin, so that every run builds the same dialog.
#pragma once

#include "base/settings/LFeatureFlags.h"
#include "base/settings/LSettings.h"

namespace qvbench {

inline void PinEffectsDialogFlags() {
  ResetSVar();
  SetSettingString("Software", "SVar",
                   "WarmPoeiRObaDRBvIYjnQt7uERElMBNqQUORVANTAApplyefxchoiceoffQUORVANTAEfxpreviewchoiceoff"
                   "QUORVANTANewaddeffectsbuttonnameoffQUORVANTASettitlebaractiveonQUORVANTAScaleunitson");
}

}  // namespace qvbench
