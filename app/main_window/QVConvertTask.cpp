#include "app/main_window/QVConvertTask.h"

#include "conversion/job/QVConversionJob.h"

bool QVConvertTask::DoWork() {
  result = RunBatchConversion(*this, *job);
  return true;
}
