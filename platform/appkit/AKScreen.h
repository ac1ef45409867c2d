// Screens in the platform's global screen space: points with the origin at the bottom left of the
// primary screen (the first one) and y upwards. The host reports them; each has a backing scale
// (device pixels per point).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKObject.h"

struct AKScreenInfo {
  AKRect frame;
  AKRect visibleFrame;  // without the panels and docks of the desktop
  double backingScaleFactor = 1.0;
  uint32_t displayId = 0;
  uint32_t mirrorsDisplayId = 0;  // 0 unless this screen shows another one's picture
};

class AKScreen : public AKObject {
 public:
  explicit AKScreen(const AKScreenInfo& info) : info_(info) {}

  const AKRect& GetFrame() const { return info_.frame; }
  const AKRect& GetVisibleFrame() const { return info_.visibleFrame; }
  double GetBackingScaleFactor() const { return info_.backingScaleFactor; }
  uint32_t GetMirrorsDisplayId() const { return info_.mirrorsDisplayId; }

  AKRect ConvertRectToBacking(const AKRect& r) const { return r.Scaled(info_.backingScaleFactor); }
  AKRect ConvertRectFromBacking(const AKRect& r) const {
    return r.Scaled(1.0 / info_.backingScaleFactor);
  }
  AKRect BackingAlignedRect(const AKRect& r, unsigned long long options) const {
    return AKBackingAlignedRect(r, info_.backingScaleFactor, options);
  }

  // The screens as the host reports them now, primary first; empty without screens.
  static const std::vector<AKRef<AKScreen>>& GetScreens();
  // The screen of the key window, else the primary; null without screens.
  static AKScreen* GetMainScreen();
  // Re-reads the host's screens (hosts call it when the configuration changes).
  static void Reload();

 private:
  AKScreenInfo info_;
};
