// The feature flags the main window's benchmarks pin, so that every run builds the same window
// and runs the same batch.
#pragma once

#include "base/settings/LSettings.h"

namespace qvbench {

inline void PinMainWindowFlags() {
  SetSettingString("Software", "SVar",
                   "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
                   "EwdjIc2rZTUjJ9scSJkeF3ocGUwfCC9kHZDhR4hjDiphHo1bNxmhI03bQrmhTHdaQUORVANTAOilpaintfilteron"
                   "QUORVANTARemovedropdownoffPb4xDFWkINdkIwldQUORVANTARemovebgtboffOqwkNFyeQUORVANTAShowoutfilesize2off"
                   "QUORVANTANewoutdirlabeloffXparQUORVANTASetoutfolderoffUTfgPz6fOVJrOEljBISfDfsvUyza"
                   "QUORVANTAAppliedefxnameon");
}

}  // namespace qvbench
