// The main window's information-bar offers of the maker's other programs: after many pictures were
// added (the slideshow maker) and after the effects dialog (the photo editor). Each counts its
// chances in section "InfoBar" and shows at the 5th, 10th, 20th, 40th... chance. The offer's
// button opens the program's page on the maker's site; nothing is downloaded or started.
#pragma once

#include <cstddef>

struct LInfoBarOffer {
  const char* text;
  const char* button;
  int command;
  const char* page;  // a page name of OpenMakerPage
};

// n = 5 x 2^k: the chance counted n (from 0) shows its offer.
bool IsInfoBarOfferDue(int n);
// The offer a button command belongs to (2031, 2032); null for any other command.
const LInfoBarOffer* FindInfoBarOffer(int command);

// After files or a folder were added: nothing at all while fewer than 6 files are listed;
// otherwise counts the chance in "InfoBar"/"MultiImageCount" and answers the slideshow offer when
// it is due, else null.
const LInfoBarOffer* ShowMultiImageInfoBar(size_t listedFiles);
// After the effects dialog: counts the chance in "InfoBar"/"EffectsCount"; answers the new count.
int ShowEffectsInfoBar();
// The photo-editor offer when the chance ShowEffectsInfoBar just counted is due, else null.
const LInfoBarOffer* EffectsInfoBarOffer(int count);
