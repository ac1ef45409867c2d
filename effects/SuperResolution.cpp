#include "effects/SuperResolution.h"

#include "effects/ResizeStep.h"

// The network and its runner are not part of this program yet. Until they are, every run ends
// the way a run without its network file does: status 14, result 2, the image unchanged.
int RunSuperResolution(QVResizeStepRecord& record, LProgressHandler& /*progress*/,
                       LImageBuffer& /*image*/, int /*targetWidth*/, int /*targetHeight*/) {
  record.status = 14;
  return 2;
}
