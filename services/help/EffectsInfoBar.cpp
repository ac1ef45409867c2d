#include "services/help/EffectsInfoBar.h"

#include <climits>
#include <string>

#include "base/settings/LSettings.h"

int ShowEffectsInfoBar() {
  int count = GetSettingInt("InfoBar", "EffectsCount", 0);
  if (count < 0) count = 0;
  if (count < INT_MAX) ++count;
  SetSettingString("InfoBar", "EffectsCount", std::to_string(count).c_str());
  return count;
}
