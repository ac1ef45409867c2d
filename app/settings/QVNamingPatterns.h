// The Overwrite page's name patterns: their examples, their checks and the characters a file name
// cannot hold.
#pragma once

#include <string>

// The example line of an append pattern ("%filename%" and "%number%") or a file-name pattern
// ("%number%": the names of a batch's first three outputs, the first without a number);
// newLayout gives the one-line form, else one name per line.
std::string NamingPatternExample(const std::string& pattern, bool appendPattern, bool newLayout);
// The refusal of a pattern on OK ("Format must contain ..."), empty when it is accepted.
std::string CheckNamingPattern(const std::string& pattern, bool appendPattern);

// Removes, wherever it occurs, the forbidden character that occurs first in the text (blanks
// around the text dropped first). True when one was removed; *caret moves back by one (never
// before the start nor past the end).
bool RemoveForbiddenNameCharacter(std::string* text, int* caret);
constexpr const char* kForbiddenNameCharactersTip =
    "A file name can't contain any of the following characters: \\ / : * ? < > |";
