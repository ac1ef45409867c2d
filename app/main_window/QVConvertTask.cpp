/*
 * Runs each job with the task itself as progress handler; DoWork returns true even for a failed
 * job, so callers read result.
 */
#include "app/main_window/QVConvertTask.h"

#include "conversion/combine/CombineJob.h"
#include "conversion/job/Html5Page.h"
#include "conversion/job/QVConversionJob.h"

bool QVConvertTask::DoWork() {
  result = RunBatchConversion(*this, *job);
  return true;
}

bool QVCombineTask::DoWork() {
  result = RunCombineJob(*job, *this);
  return true;
}

bool QVHtml5ConvertTask::DoWork() {
  result = WriteHtml5Page(*record, *this);
  return true;
}
