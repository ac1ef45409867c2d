// The defaults the e-mail dialogs fill in: the default body kept whole in "EmailDefBody.txt" of
// the shared folder, and the keys of the "Settings" section that name the default recipient and
// subject.
#pragma once

#include <string>

// The whole file, read under a shared lock; false (and out empty) when it cannot be read.
bool ReadDefaultEmailBody(std::string* out);
// Replaces the file under an exclusive lock; a file that cannot be written is skipped.
void WriteDefaultEmailBody(const std::string& body);

// A value of the "Settings" section counts as on when it is not empty and does not begin with "0".
bool IsEmailDefaultOn(const char* key);
std::string GetEmailDefaultText(const char* key);

// The text without blanks, tabs and line ends at either end.
std::string TrimEmailField(const std::string& text);
