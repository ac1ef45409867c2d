/*
 * Shows the SVG output window and projects the file size by writing a trial SVG on a thread. The
 * thread gets the picture, the mode and the reduce choice when it is made, and reports back only
 * through its status and size. Changing the mode or the reduce choice drops the running thread and
 * starts another, while Poll watches the current one from the main loop. The choices live in the
 * controls and go to the stored settings: the mode as soon as it is clicked, everything on OK.
 */
#include "app/settings/QVSvgOutputOptionsDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVProjectedSize.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/layout/LControlTable.h"
#include "image/model/LImageBuffer.h"
#include "platform/LRunLoop.h"

namespace {

constexpr int kWidth = 736;

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  // A failed stat gives 0, which looks like an empty file, so the callers ask only after the
  // writer has reported success.
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace

QVProjectedSvgSizeThread::QVProjectedSvgSizeThread(const LImageBuffer* image, QVSvgMode mode, bool reduce)
    : image_(image), mode_(mode), reduce_(reduce) {}

// The wait belongs in this destructor: Run reads members of this class, and they would already be
// gone by the time a base destructor ran.
QVProjectedSvgSizeThread::~QVProjectedSvgSizeThread() { StopAndWait(); }

// Each way out goes through Finish. A return without it would leave the status at kRunning, and
// the window would poll on without end.
void QVProjectedSvgSizeThread::Run() {
  LPrivateTempFolder folder;
  if (!folder.IsReady()) {
    Finish(2, 0);
    return;
  }
  const std::string path = folder.GetPath() + "/tempProjectedFS.svg";
  uint64_t bytes = 0;
  int result;
  // The output size passed is the picture's own, so a picture of up to 640 x 480 = 307200 pixels
  // is measured exactly. One of 4000 x 3000 is measured at no more than 307200 pixels, then at a
  // quarter of them, and extrapolated to 12000000.
  if (mode_ == QVSvgMode::VectorArt) {
    // Vector Art writes shapes for every few pixels (a phone photo becomes a file forty times its
    // size) and takes long on a whole photo: measured on smaller copies and projected.
    result = ProjectMeasuredSize(
        *image_, image_->GetWidth(), image_->GetHeight(),
        [&](const LImageBuffer& picture, uint64_t* measured) {
          // Every measured copy is written to the same path, so its size is read here, before the
          // next copy replaces it.
          const int made = MakeSvgForMode(this, picture, mode_, reduce_, path);
          *measured = made == 0 ? FileSize(path) : 0;
          return made;
        },
        &bytes);
  } else {
    result = MakeSvgForMode(this, *image_, mode_, reduce_, path);
    bytes = result == 0 ? FileSize(path) : 0;
  }
  // A stop that arrives after the file was written still turns the result into cancelled.
  if (result == 0 && IsCancelled()) result = 1;
  Finish(result, result == 0 ? bytes : 0);
}

QVSvgOutputOptionsDlg::QVSvgOutputOptionsDlg(const LImageBuffer* image, const char* okCaption)
    : image_(image),
      okCaption_(okCaption),
      hasImage_(image && image->IsValid()),
      reduceShown_(IsFeatureOn(Features::kCompressAndReduceChoices)) {}

// Every estimate stops and is joined before the window's picture goes.
QVSvgOutputOptionsDlg::~QVSvgOutputOptionsDlg() {
  *alive_ = false;
  thread_.reset();
}

int QVSvgOutputOptionsDlg::Run(AKView* parentView) {
  const LDialogGenData data("SVG Output Options", kWidth, kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

// Declares all rows through small helpers, places them, sizes the window and then loads the stored
// settings. The reduce box and the size label exist only under reduceShown_ and hasImage_, so
// later code tests these flags before using them.
void QVSvgOutputOptionsDlg::OnInitDialog() {
  const LStaticTextFlags left = TextAligned(0);
  auto text = [this](int id, const char* shown, const LStaticTextFlags& flags) {
    // Captured by value, because the cell runs after this helper has returned and its parameters
    // are gone.
    return [this, id, shown, flags](int x, int y, int w, int h) { CreateStaticTextAt(id, shown, flags, x, y, w, h); };
  };
  LControlTable table;
  // A mode's radio button with its note under it.
  auto mode = [&](int id, const char* name, int noteId, const char* note) {
    table.Row().Control(674, 21, [this, id, name](int x, int y, int w, int h) { CreateRadioButtonAt(id, name, x, y, w, h); });
    table.Space(5).Row().Gap(24).Control(650, 21, text(noteId, note, left));
  };
  // A slider's row: its label, the ends of its scale, and the slider standing 2 points higher so
  // that its knob is level with their text.
  auto slider = [&](int labelId, const char* label, int lowId, int sliderId, int highId) {
    table.Row().Gap(24).Control(110, 21, text(labelId, label, left));
    table.Gap(2).Control(24, 21, text(lowId, "0", TextAligned(2)));
    table.Gap(6).Control(240, 21, [this, sliderId](int x, int y, int w, int) {
      CreateTrackBarAt(sliderId, LTrackBarFlags{true}, x, y - 2, w, 0, 100);
    });
    table.Gap(6).Control(40, 21, text(highId, "100", left));
  };
  auto check = [this](int id, const char* shown) {
    return [this, id, shown](int x, int y, int w, int h) { CreateCheckBoxAt(id, shown, x, y, w, h); };
  };
  table.Frame(12, 26, 14, 17, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kGroupId, "Vectorization Options", 0, x, y, w, h);
    BeginRadioGroup();
  });
  mode(kEmbedId, "Embed Image", kEmbedNoteId, "Pixel perfect for photos.");
  table.Space(21);
  mode(kOutlineId, "Outline Vectorization", kOutlineNoteId, "Black and white outline. Smallest file size.");
  table.Space(21);
  mode(kColourId, "Full Vectorization", kColourNoteId, "Convert entire image into smooth vector shapes.");
  table.Space(21);
  slider(kDetailLabelId, "Detail:", kDetailLowId, kDetailId, kDetailHighId);
  table.Space(13);
  slider(kSmoothLabelId, "Smoothness:", kSmoothLowId, kSmoothId, kSmoothHighId);
  table.Space(29);
  mode(kArtId, "Vector Art", kArtNoteId, "Convert photos into scalable graphics. Largest file size.");
  table.Space(21);
  slider(kQualityLabelId, "Quality:", kQualityLowId, kQualityId, kQualityHighId);
  table.EndFrame().Space(26).Row().Control(700, 21, check(kPromptId, "Prompt when converting to SVG format"));
  if (reduceShown_) table.Space(5).Row().Control(700, 21, check(kReduceId, "Reduce file size"));
  if (hasImage_) table.Space(5).Row().Control(700, 21, text(kSizeLabelId, kProjectedSizeLabel, left));
  table.Place(18, 14);
  const int y = 14 + table.Height() + 9;
  CreateButtonRow(this, kSeparatorId, kWidth, y, okCaption_);
  // The button row takes the 53 points under y. The size is multiplied by the backing scale: at a
  // scale of 2 the width of 736 becomes 1472.
  SetWindowSize(int(kWidth * GetBackingScaleFactor()), int((y + 53) * GetBackingScaleFactor()));

  SetButtonCheck(kPromptId, ReadSetting(OptionsKeys::kSvgOutputPrompt));
  // Indexed by the numeric value of QVSvgMode, so the ids must stand in the order of that enum.
  const int modeIds[] = {kEmbedId, kOutlineId, kColourId, kArtId};
  SetButtonCheck(modeIds[int(ReadSvgMode())], true);
  // The sliders run from 0 to 100, and a stored value beyond that is shown at the nearer end.
  SetTrackBarPos(kDetailId, std::clamp(ReadSetting(OptionsKeys::kTraceDetail), 0, 100));
  // Reads the section and key that OnOK writes, but with kTraceSmoothnessShown in place of the
  // value kTraceSmoothness itself carries.
  SetTrackBarPos(kSmoothId, std::clamp(ReadSetting(LIntSetting{OptionsKeys::kTraceSmoothness.section, OptionsKeys::kTraceSmoothness.key,
                                                                   OptionsKeys::kTraceSmoothnessShown}), 0, 100));
  SetTrackBarPos(kQualityId, std::clamp(ReadSetting(OptionsKeys::kVectorArtQuality), 0, 100));
  if (reduceShown_) SetButtonCheck(kReduceId, ReadSetting(OptionsKeys::kSvgReduceSize));
  UpdateControls();
  FocusControl(kCommandOK);
  // Last, because the estimate reads the mode and the reduce box, which must be loaded first.
  UpdateProjectedFileSize();
}

QVSvgMode QVSvgOutputOptionsDlg::SelectedMode() const {
  if (IsButtonChecked(kOutlineId)) return QVSvgMode::Outline;
  if (IsButtonChecked(kColourId)) return QVSvgMode::Colour;
  if (IsButtonChecked(kArtId)) return QVSvgMode::VectorArt;
  // Embed is also the answer when no mode button is checked.
  return QVSvgMode::Embed;
}

// Disabling a slider does not change its position, and OnOK stores all three whatever the mode.
void QVSvgOutputOptionsDlg::UpdateControls() {
  const QVSvgMode mode = SelectedMode();
  for (int id : {kDetailLabelId, kDetailLowId, kDetailId, kDetailHighId, kSmoothLabelId, kSmoothLowId,
                 kSmoothId, kSmoothHighId}) {
    EnableControl(id, mode == QVSvgMode::Colour);
  }
  for (int id : {kQualityLabelId, kQualityLowId, kQualityId, kQualityHighId}) {
    EnableControl(id, mode == QVSvgMode::VectorArt);
  }
}

void QVSvgOutputOptionsDlg::OnCommand(int command, int extraDetail) {
  // The base class handles the click first; SelectedMode below reads the buttons afterwards.
  LDialog::OnCommand(command, extraDetail);
  if (command == kEmbedId || command == kOutlineId || command == kColourId || command == kArtId) {
    // A mode is stored at once, even when the window is then cancelled.
    StoreSvgMode(SelectedMode());
    UpdateControls();
    UpdateProjectedFileSize();
  } else if (command == kReduceId) {
    UpdateProjectedFileSize();
  }
}

std::string QVSvgOutputOptionsDlg::SizeText() const {
  // The label was never made without a picture, so there is no text to fetch.
  if (!hasImage_) return {};
  std::string text;
  GetControlTextLong(kSizeLabelId, &text);
  return text;
}

void QVSvgOutputOptionsDlg::UpdateProjectedFileSize() {
  if (!hasImage_) return;
  thread_.reset();  // the running estimate is stopped and joined first
  const QVSvgMode mode = SelectedMode();
  SetStaticText(kSizeLabelId, (std::string(kProjectedSizeLabel) + " Calculating").c_str());
  // The box is asked only when it was created; otherwise the estimate runs without reduction.
  thread_ = std::make_unique<QVProjectedSvgSizeThread>(image_, mode,
                                                       reduceShown_ && IsButtonChecked(kReduceId));
  thread_->Start(4);
  Poll();
}

// Checks the estimate on the main loop until it ends; the thread never touches the window.
void QVSvgOutputOptionsDlg::Poll() {
  // The posted call shares ownership of the flag, so it can still read it after the window has
  // been destroyed.
  std::shared_ptr<bool> alive = alive_;
  QVProjectedSvgSizeThread* current = thread_.get();
  LRunLoop::Post([this, alive, current] {
    // The order matters: the flag comes first because thread_ belongs to a window that may be
    // gone, and the pointers are compared before current is used because a replaced thread has
    // been deleted.
    if (!*alive || thread_.get() != current || !current) return;
    const int status = current->GetStatus();
    if (status == QVProjectedSvgSizeThread::kRunning) {
      LRunLoop::RunOnce(20);
      // Posts the next check, so polling goes on until the status leaves kRunning.
      Poll();
      return;
    }
    // Cancelled and failed both show N/A, with no message box. The temporary strings live until
    // the whole call ends, so the pointers from c_str stay valid for it.
    SetStaticText(kSizeLabelId, status == 0 ? ProjectedSizeText(current->GetSize()).c_str()
                                            : (std::string(kProjectedSizeLabel) + " N/A").c_str());
  });
}

bool QVSvgOutputOptionsDlg::OnOK() {
  const QVSvgMode mode = SelectedMode();
  // Three flags describe the mode: Outline sets the first, Colour the second, Vector Art both of
  // them and kVectorArt as well, and Embed clears all three. They must be written together, or a
  // flag left from an earlier mode would change the meaning.
  WriteSetting(OptionsKeys::kTraceOutline, mode == QVSvgMode::Outline || mode == QVSvgMode::VectorArt);
  WriteSetting(OptionsKeys::kTraceColour, mode == QVSvgMode::Colour || mode == QVSvgMode::VectorArt);
  char text[32];
  // The slider positions are stored as decimal text; the buffer has ample room for any int.
  std::snprintf(text, sizeof text, "%d", GetTrackBarPos(kDetailId));
  WriteSettingText(OptionsKeys::kTraceDetail, text);
  std::snprintf(text, sizeof text, "%d", GetTrackBarPos(kSmoothId));
  WriteSettingText(OptionsKeys::kTraceSmoothness, text);
  WriteSetting(OptionsKeys::kVectorArt, mode == QVSvgMode::VectorArt);
  std::snprintf(text, sizeof text, "%d", GetTrackBarPos(kQualityId));
  WriteSettingText(OptionsKeys::kVectorArtQuality, text);
  WriteSetting(OptionsKeys::kSvgOutputPrompt, IsButtonChecked(kPromptId));
  if (reduceShown_) WriteSetting(OptionsKeys::kSvgReduceSize, IsButtonChecked(kReduceId));
  // Stops and joins the estimate. A check still posted finds thread_ null, which differs from the
  // pointer it holds, and ends there.
  thread_.reset();
  return true;
}

void QVSvgOutputOptionsDlg::OnHelp() { OpenHelpTopic(view, "imageencodesettings_svg"); }
