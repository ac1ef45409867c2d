/*
 * Answers on/off questions from a text of recorded tokens and draws a random bit when the text is
 * silent. The flag questions end in Choose, which is given one function that reads an answer from
 * a text and one that makes the token for a drawn bit. It looks in the stored setting, then in the
 * tokens kept in memory, and only then updates the store. One mutex guards the pool of random
 * bits, another the tokens in memory.
 */
#include "base/settings/LFeatureFlags.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "base/settings/LPreferences.h"
#include "base/settings/LPropertyList.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LTextUtils.h"

namespace {


std::mutex& PoolMutex() {
  static std::mutex mutex;
  return mutex;
}

// Tokens drawn while the store could not record them: the answer still holds for the rest of
// the run instead of being drawn anew at every question.
std::mutex& UnrecordedMutex() {
  static std::mutex mutex;
  return mutex;
}

// The reference may be used only while UnrecordedMutex is held.
std::string& UnrecordedTokens() {
  static std::string tokens;
  return tokens;
}

inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Reads "SVar"; when it does not decide, draws and appends under the store's exclusive lock,
// deciding again on what is there by then, so concurrent first uses (threads or processes)
// record one answer and all give it.
template <class Decide, class Token>
int Choose(Decide decide, Token token) {
  LStringLongTemplate<char> svar;
  GetSVarString(svar);
  int answer = decide(svar.CStr());
  // The usual case: a flag already recorded is answered without a lock of this file and without a
  // write.
  if (answer >= 0) return answer;
  {
    std::lock_guard<std::mutex> guard(UnrecordedMutex());
    answer = decide(UnrecordedTokens().c_str());
    if (answer >= 0) return answer;
  }
  char fullKey[kSettingsKeySize];
  BuildSettingsKey(fullKey, SoftwareKeys::kFeatureFlags.section, SoftwareKeys::kFeatureFlags.key);
  const bool stored = UpdatePreferencesWith(kPreferencesDomain, [&](LPlistValue& d) {
    const LPlistValue* current = d.Get(fullKey);
    // A value that is not a string counts as empty text and is replaced when the new token is
    // stored.
    const char* text = current && current->kind == kPlistString ? current->text.CStr() : "";
    answer = decide(text);
    // An answer recorded since the first read wins over a new draw, and d is left unchanged.
    if (answer >= 0) return false;
    answer = DrawSVarBit();
    // The new token goes behind the existing text, so flags recorded earlier keep their answers.
    LStringLongTemplate<char> appended(text);
    appended.Append(token(answer));
    return d.SetString(fullKey, appended.CStr());
  });
  if (!stored) {
    // Not recorded (nothing drawn yet, or the drawn answer could not be written).
    std::lock_guard<std::mutex> guard(UnrecordedMutex());
    // Another thread may have remembered an answer since the check above. Taking it over this
    // call's own draw keeps all callers in agreement.
    const int remembered = decide(UnrecordedTokens().c_str());
    if (remembered >= 0) return remembered;
    // Still negative when the update never got as far as deciding. DrawSVarBit takes PoolMutex
    // while UnrecordedMutex is held, so code holding PoolMutex must not ask for UnrecordedMutex.
    if (answer < 0) answer = DrawSVarBit();
    UnrecordedTokens().append(token(answer));
  }
  return answer;
}

// One token of the recorded text, terminated.
struct Token {
  char text[kShortStringSize];
  uint64_t length;
};

}  // namespace

uint32_t HostNameHash() {
  char name[kShortStringSize] = {};
  // The array starts zeroed and its last byte is not offered to the call, so the name is
  // terminated even when it is cut.
  if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  uint32_t hash = 0;
  unsigned shift = 0;
  for (const char* p = name; *p; ++p) {
    // Characters are sign-extended, so one above 0x7F also flips the high bits. The shift runs 0,
    // 6, 12, 18, 24, 5 and so on; "ab" gives 97 ^ (98 << 6) = 6369.
    hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p))) << shift;
    shift = (shift + 6) % 25;
  }
  return hash;
}

uint32_t MakeSVarSeed() {
  timeval now;
  gettimeofday(&now, nullptr);
  const uint32_t t = static_cast<uint32_t>(time(nullptr));
  const uint32_t m = static_cast<uint32_t>(now.tv_sec) * 1000u + uint32_t(now.tv_usec / 1000);
  // Mixes host name, random number and time with wrapping arithmetic. The mask clears the top bit,
  // because DrawSVarBit takes a negative pool to mean that it was not filled yet.
  return (HostNameHash() ^ static_cast<uint32_t>(RandomInt()) ^ (t + (t >> 5) + 513u * m)) &
         0x7FFFFFFFu;
}

int DrawSVarBit() {
  static int32_t pool = -1;
  static uint32_t drawn = 0;
  std::lock_guard<std::mutex> guard(PoolMutex());
  // A seed has 31 usable bits. The count is needed because a pool shifted down to zero still looks
  // filled.
  if (pool < 0 || drawn >= 31) {
    pool = static_cast<int32_t>(MakeSVarSeed());
    drawn = 0;
  }
  const int bit = pool & 1;
  pool >>= 1;
  ++drawn;
  return bit;
}

int DecideSVarPair(const char* svar, const char* onToken, const char* offToken) {
  if (!svar) return -1;
  // The on token is looked for first, so it wins when both are present. Empty tokens are passed
  // over because strstr would find them in any text.
  if (onToken && onToken[0] && strstr(svar, onToken)) return 1;
  if (offToken && offToken[0] && strstr(svar, offToken)) return 0;
  return -1;
}

int DecideSVarCode(const char* svar, const char* code) {
  if (!svar || !code) return -1;
  const uint64_t length = strlen(svar);
  Token token;
  for (uint64_t end = 0; end < length;) {
    // A token runs up to the next capital that follows a character other than a capital:
    // "ABcdEFgh" splits into "ABcd" and "EFgh".
    const uint64_t start = end++;
    while (end < length && !(IsUpper(svar[end]) && !IsUpper(svar[end - 1]))) ++end;
    // A code that ends in a capital after a small letter ("OZyW") is split before that capital;
    // no token is three long, so the three and the capital are one code.
    if (end - start == 3 && end < length && IsUpper(svar[end])) ++end;
    // An overlong token is cut to fit the buffer, but end still points behind all of it, so the
    // next token starts in the right place.
    token.length = end - start < kShortStringLimit ? end - start : kShortStringLimit;
    memcpy(token.text, svar + start, token.length);
    token.text[token.length] = 0;
    const char* t = token.text;
    const uint64_t n = token.length;
    if (n == 4) {
      // The first three characters name the flag and the fourth gives the answer: for the code
      // "ABcD", "ABcD" is on and "ABcP" is off, as 'D' + 12 is 'P'.
      if (strncmp(t, code, 3) == 0) {
        if (t[3] == code[3]) return 1;
        if (t[3] == char(code[3] + 12)) return 0;
      }
    } else if (n >= 5 && strcmp(t + n - 2, "on") == 0) {
      // Codes of other lengths carry a suffix: "Abcde" is recorded as "Abcdeon" or "Abcdeoff".
      if (strncmp(t, code, n - 2) == 0) return 1;
    } else if (n >= 5 && strcmp(t + n - 2, "ff") == 0) {
      // Only the final "ff" was tested, but all three characters of "off" are taken off before
      // comparing.
      if (strncmp(t, code, n - 3) == 0) return 0;
    }
  }
  return -1;
}

void MakeSVarCodeToken(const char* code, int bit, char* out) {
  const uint64_t length = strlen(code);
  memcpy(out, code, length + 1);
  if (length == 4) {
    if (!bit) out[3] = char(out[3] + 12);
  } else {
    // The sizes 3 and 4 include the terminator, which overwrites the one copied with the code.
    memcpy(out + length, bit ? "on" : "off", bit ? 3 : 4);
  }
}

int ChooseSVarPair(const char* onToken, const char* offToken) {
  return Choose([&](const char* svar) { return DecideSVarPair(svar, onToken, offToken); },
                [&](int bit) { return bit ? onToken : offToken; });
}

int ChooseSVarCode(const char* code) {
  // Leaves room for "off" and the terminator in token. A null or overlong code is answered as off,
  // with nothing drawn or recorded.
  if (!code || strlen(code) > kShortStringLimit - 4) return 0;
  // Lives outside the lambda because Choose reads the token after the lambda has returned.
  char token[kShortStringSize];
  return Choose([&](const char* svar) { return DecideSVarCode(svar, code); },
                [&](int bit) {
                  MakeSVarCodeToken(code, bit, token);
                  return static_cast<const char*>(token);
                });
}

bool IsSVarOn(const char* onToken, const char* offToken) {
  return ChooseSVarPair(onToken, offToken) == 1;
}

bool IsSVarOnDescribed(const char* onToken, const char* offToken, const char*, const char*,
                       const char*, const char*) {
  return IsSVarOn(onToken, offToken);
}

bool IsSVarOnShell(const char* onToken, const char* offToken) {
  return IsSVarOn(onToken, offToken);
}

bool IsSVarCodeOn(const char* code) { return ChooseSVarCode(code) == 1; }

bool IsSVarCodeOnShell(const char* code) { return IsSVarCodeOn(code); }

void GetSVarString(LStringLongTemplate<char>& out) {
  // The text grows with every flag recorded, so it is read into a string of any length.
  GetSettingLongString(SoftwareKeys::kFeatureFlags.section, SoftwareKeys::kFeatureFlags.key, "", out);
}

void GetInstallerSVarString(LStringLongTemplate<char>& out) {
  GetSettingLongString(SoftwareKeys::kInstallerFeatureFlags.section, SoftwareKeys::kInstallerFeatureFlags.key, "",
                       out);
}

void ResetSVar() {
  ForgetSetting(SoftwareKeys::kFeatureFlags);
  // The tokens in memory must go as well, or Choose would go on answering from them after the
  // setting is forgotten.
  std::lock_guard<std::mutex> guard(UnrecordedMutex());
  UnrecordedTokens().clear();
}
