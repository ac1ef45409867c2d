// The initial Blowfish key schedule: the first 1042 words of pi's hexadecimal fraction.
#pragma once

#include <cstdint>

extern const uint32_t kBlowfishInitialWords[1042];
