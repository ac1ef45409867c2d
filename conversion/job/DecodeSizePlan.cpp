#include "conversion/job/DecodeSizePlan.h"

#include "conversion/options/EffectsOptions.h"

bool PlanDecodeSize(const EffectsOptions&, int32_t, const std::string&, int32_t* minWidth,
                    int32_t* minHeight) {
  // Full-size decoding until a decoder that decodes smaller is wired in here.
  *minWidth = 0;
  *minHeight = 0;
  return false;
}
