/*
 * Keeps one shared list of screens built from what the host reports, filled on the first call to
 * GetScreens and replaced whole by Reload. Reload swaps in the new list first, then posts the
 * change notification, then tells windows whose scale differs, so both see the new screens.
 */
#include "platform/appkit/AKScreen.h"

#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKWindow.h"

namespace {

std::vector<AKRef<AKScreen>>& ScreenList() {
  static auto* list = new std::vector<AKRef<AKScreen>>;  // lives until exit
  return *list;
}
bool loaded = false;

}  // namespace

const std::vector<AKRef<AKScreen>>& AKScreen::GetScreens() {
  if (!loaded) Reload();
  return ScreenList();
}

AKScreen* AKScreen::GetMainScreen() {
  const auto& screens = GetScreens();
  if (screens.empty()) return nullptr;
  if (AKWindow* key = AKApplication::GetShared()->GetKeyWindow()) {
    if (AKScreen* screen = key->GetScreen()) return screen;
  }
  return screens.front().Get();
}

void AKScreen::Reload() {
  loaded = true;
  std::vector<AKRef<AKScreen>> list;
  for (const AKScreenInfo& info : AKGetHost()->GetScreens()) {
    AKScreenInfo i = info;
    // Written as a negated test so that NaN is caught along with zero and negatives;
    // ConvertRectFromBacking divides by this scale.
    if (!(i.backingScaleFactor > 0)) i.backingScaleFactor = 1.0;
    list.push_back(AKMake<AKScreen>(i));
  }
  // After the swap the local list holds the old screens, so their references last until Reload
  // returns.
  ScreenList().swap(list);
  AKNotificationCenter::GetDefault().Post(kAKScreensDidChangeNotification, nullptr);
  // Windows on a screen whose scale changed hear about it.
  for (AKWindow* window : AKApplication::GetShared()->GetOrderedWindows()) {
    double old = window->lastScale_;
    if (old != window->GetBackingScaleFactor()) window->HostDidChangeBackingScale(old);
  }
}
