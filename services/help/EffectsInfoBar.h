// The information bar's chance after the effects dialog closes. Its uses are counted in
// "InfoBar"/"EffectsCount"; the offer it would make is for another of the maker's products,
// which this program neither downloads nor starts, so nothing is shown.
#pragma once

// Counts the use; answers the new count.
int ShowEffectsInfoBar();
