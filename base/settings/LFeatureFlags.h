// Feature flags: on/off choices drawn at random once per user at first use and recorded in the
// setting "Software"/"SVar" as tokens written one after another. Pair flags have an on token and
// an off token; code flags are four characters, the fourth raised by 12 meaning off. Tests pin a
// flag by storing its token in "Software"/"SVar" beforehand.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

bool IsSVarOn(const char* onToken, const char* offToken);
// The extra texts only document the flag.
bool IsSVarOnDescribed(const char* onToken, const char* offToken, const char* description,
                       const char* detail1, const char* detail2, const char* onTokenAgain);
bool IsSVarOnShell(const char* onToken, const char* offToken);
bool IsSVarCodeOn(const char* code);
bool IsSVarCodeOnShell(const char* code);

// The whole "SVar" / "InstallerSVar" text (empty when absent).
void GetSVarString(LStringLongTemplate<char>& out);
void GetInstallerSVarString(LStringLongTemplate<char>& out);
// Forgets every drawn flag (a fresh installation draws anew). A flag that the store could not
// record keeps its first answer for the rest of the run, until this is called.
void ResetSVar();

// The decisions: 1 on, 0 off (drawn and recorded when the text does not decide).
int ChooseSVarPair(const char* onToken, const char* offToken);
int ChooseSVarCode(const char* code);
// What a recorded text says: 1 on, 0 off, -1 undecided.
int DecideSVarPair(const char* svar, const char* onToken, const char* offToken);
int DecideSVarCode(const char* svar, const char* code);
// The token recorded for a drawn bit (at least strlen(code) + 4 bytes).
void MakeSVarCodeToken(const char* code, int bit, char* out);

// One random bit from the process's draw pool (refilled every 31 bits).
int DrawSVarBit();
uint32_t MakeSVarSeed();
uint32_t HostNameHash();
