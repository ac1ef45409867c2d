#include "conversion/job/QVConversionJob.h"

int32_t ConvertFile(LProgressHandler& progress, QVConversionJobItem& item) {
  (void)progress;
  item.outputPath.clear();
  item.outputFileCount = 0;
  return kFileStatusSaveFailed;
}
