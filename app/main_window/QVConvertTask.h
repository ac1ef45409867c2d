// The progress windows behind which the main window's long runs write their files: a batch
// conversion, images combined into one file, and an HTML5 page. Each runs its work with the
// window as the progress handler and keeps the work's result (0 done, 1 cancelled, 2 failed);
// the result stays 2 when the window could not be made and the work never ran.
#pragma once

#include <cstdint>

#include "gui/windows/LProgressDialog.h"

class QVConversionJob;
struct QVCombineJob;
struct Html5PageRecord;

// A run over list rows: its messages are dropped, every file's outcome shows on its row.
template <class Job>
class QVRowsTask : public LProgressDialog {
 public:
  QVRowsTask(const char* title, Job* job) : LProgressDialog(title), job(job) {}
  void ShowMessage(const char*) override {}

  int32_t result = 2;
  Job* job;
};

class QVConvertTask final : public QVRowsTask<QVConversionJob> {
 public:
  using QVRowsTask::QVRowsTask;
  bool DoWork() override;
};

class QVCombineTask final : public QVRowsTask<QVCombineJob> {
 public:
  using QVRowsTask::QVRowsTask;
  bool DoWork() override;
};

// An HTML5 page has no rows: its messages show in the progress window's own box.
class QVHtml5ConvertTask final : public LProgressDialog {
 public:
  QVHtml5ConvertTask(const char* title, const Html5PageRecord* record)
      : LProgressDialog(title), record(record) {}

  bool DoWork() override;

  int32_t result = 2;
  const Html5PageRecord* record;
};
