// The "SVG Output Options" window: how raster pictures become SVG (embedded, traced in outline,
// traced in colour, or "Vector Art"), whether to ask before each conversion to SVG and whether
// the output is reduced; with a picture at hand, the projected size of the SVG made as chosen,
// measured on a thread of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/settings/QVProjectedSize.h"
#include "gui/framework/LDialog.h"
#include "vector/writers/QVSvgTracingEncoder.h"

class LImageBuffer;

class QVProjectedSvgSizeThread : public QVEstimateThread {
 public:
  QVProjectedSvgSizeThread(const LImageBuffer* image, QVSvgMode mode, bool reduce);
  ~QVProjectedSvgSizeThread() override;
  void Run() override;

 private:
  const LImageBuffer* image_;
  QVSvgMode mode_;
  bool reduce_;
};

class QVSvgOutputOptionsDlg : public LDialog {
 public:
  enum : int {
    kGroupId = 2001, kEmbedId, kEmbedNoteId, kOutlineId, kOutlineNoteId, kColourId, kColourNoteId,
    kDetailLabelId, kDetailLowId, kDetailId, kDetailHighId, kSmoothLabelId, kSmoothLowId, kSmoothId,
    kSmoothHighId, kArtId, kArtNoteId, kQualityLabelId, kQualityLowId, kQualityId, kQualityHighId,
    kPromptId, kReduceId, kSizeLabelId, kSeparatorId,
  };
  // image may be empty (no projected size); okCaption names the act OK starts ("Vectorize",
  // "Convert", "Compress") or "Save" when it only stores the choice.
  QVSvgOutputOptionsDlg(const LImageBuffer* image, const char* okCaption);
  ~QVSvgOutputOptionsDlg() override;

  int Run(AKView* parentView);
  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void UpdateControls() override;
  void OnHelp() override;

  void UpdateProjectedFileSize();
  std::string SizeText() const;
  bool EstimateRunning() const { return thread_ && thread_->GetStatus() == QVProjectedSvgSizeThread::kRunning; }

 private:
  QVSvgMode SelectedMode() const;
  void Poll();

  const LImageBuffer* image_;
  const char* okCaption_;
  bool hasImage_;
  bool reduceShown_;
  std::unique_ptr<QVProjectedSvgSizeThread> thread_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
