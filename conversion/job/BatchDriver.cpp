#include "conversion/job/QVConversionJob.h"

int RunBatchConversion(LProgressHandler& progress, QVConversionJob& job) {
  return job.RunAndWait(&progress);
}
