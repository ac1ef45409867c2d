// The run counter kept as the program closes, and the rating prompt shown by the closing that
// completes the ninth run: four answers, each opening the maker's rating page with it.
#pragma once

#include <string>

class AKView;

// The rating page's address for a rating of 1 (best) to 4.
std::string BuildRatingUrl(int rating, const char* version);

// The four answers; the rating chosen (1 to 4), 0 when the box was closed.
int ShowRatingPrompt(AKView* parent);

// "Settings"/"Runs" and "RunsSinceLastInstall" go up by one; the closing that raises "Runs" from 8
// to 9 asks for a rating (through prompt, null for the program's box) and opens the page.
// Answers whether it asked.
using LRatingPrompt = int (*)(AKView* parent);
bool CountRunAndPromptRating(AKView* parent, const char* version, LRatingPrompt prompt = nullptr);
