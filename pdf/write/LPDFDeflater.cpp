/*
 * Hands each call to DeflatePDFData and returns its status unchanged, keeping no state.
 */
#include "pdf/write/LPDFDeflater.h"

#include "pdf/filters/LPDFFlateFilters.h"

int LPDFDeflater::Deflate(LProgressHandler* progress, const uint8_t* data, uint64_t length,
                          LMemoryBlock* out) const {
  return DeflatePDFData(progress, data, length, out);
}
