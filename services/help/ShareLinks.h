// The share commands: the product's page shared on Facebook, Twitter or LinkedIn, and the maker's
// own Facebook page, each opened in the browser.
#pragma once

#include <string>

enum : int {
  kShareFacebookCommand = 9310,
  kShareTwitterCommand = 9311,
  kShareLinkedInCommand = 9316,
  kLikeOnFacebookCommand = 9320,
};

// The product's page as host and path, without a scheme.
extern const char* const kProductPageHostPath;

// The address a share command opens; empty for other commands.
std::string BuildShareUrl(int command);
// Opens it; false for commands that are not share commands.
bool HandleShareCommand(int command);
