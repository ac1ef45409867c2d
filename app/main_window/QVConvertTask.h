// The progress window behind which a batch conversion runs. The work reports through the task
// itself; its messages are dropped, since every file's outcome shows on its row.
#pragma once

#include <cstdint>

#include "gui/windows/LProgressDialog.h"

class QVConversionJob;

class QVConvertTask final : public LProgressDialog {
 public:
  QVConvertTask(const char* title, QVConversionJob* job)
      : LProgressDialog(title), job(job) {}

  void ShowMessage(const char*) override {}
  bool DoWork() override;

  int32_t result = 2;  // 0 done, 1 cancelled, 2 failed or never run
  QVConversionJob* job;
};
