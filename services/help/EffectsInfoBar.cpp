/*
 * Decides when to offer another of the maker's programs. CountChance stores the raised count
 * before IsInfoBarOfferDue tests the old one, so a chance counts even when nothing is shown.
 */
#include "services/help/EffectsInfoBar.h"

#include <climits>
#include <string>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"

namespace {

const LInfoBarOffer kOffers[] = {
    {"To make slideshows of your photos", "Try Slidora Slideshow Creator Now", 2032, "+slidora"},
    {"To add more effects to your images", "Try Lumetra Photo Editor Now", 2031, "+lumetra"},
};

// Answers the count before this chance and stores it one higher; a damaged count starts again.
int CountChance(const char* key) {
  int count = ReadSetting(InfoBarKeys::kChances, key);
  if (count < 0) count = 0;
  // At INT_MAX the count stays put instead of overflowing.
  WriteSetting(InfoBarKeys::kChances, key, count < INT_MAX ? count + 1 : count);
  return count;
}

}  // namespace

bool IsInfoBarOfferDue(int n) {
  if (n < 5 || n % 5 != 0) return false;
  const int twos = n / 5;
  // A power of two has one bit set: n = 20 gives 4, and 4 & 3 is 0, so due; n = 15 gives 3, and 3
  // & 2 is 2.
  return (twos & (twos - 1)) == 0;
}

const LInfoBarOffer* FindInfoBarOffer(int command) {
  for (const LInfoBarOffer& offer : kOffers)
    if (offer.command == command) return &offer;
  return nullptr;
}

const LInfoBarOffer* ShowMultiImageInfoBar(size_t listedFiles) {
  if (listedFiles < 6) return nullptr;
  return IsInfoBarOfferDue(CountChance("MultiImageCount")) ? &kOffers[0] : nullptr;
}

int ShowEffectsInfoBar() { return CountChance("EffectsCount") + 1; }

const LInfoBarOffer* EffectsInfoBarOffer(int count) {
  // Undoes the + 1 of ShowEffectsInfoBar.
  return IsInfoBarOfferDue(count - 1) ? &kOffers[1] : nullptr;
}
