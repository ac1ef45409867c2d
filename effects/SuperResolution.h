// Enlarging an image with the super-resolution network, the resize step's route when the image
// grows both ways and the settings ask for it: the image is tripled by area resampling, its luma
// is replaced tile by tile by the network's prediction from the luma of the unenlarged image, and
// the result is resampled to the target size. The network file gives its shape
// (nn/FloatConvChain.h).
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;
struct QVResizeStepRecord;

// The record's status of a run refused before it started, its memory estimate above half of the
// available memory.
constexpr int32_t kSuperResolutionMemoryShort = 16;

// The network's file name in the shared folder.
constexpr char kSuperResolutionNetworkFile[] = "superresolution.nn";

// 0 done (the image has exactly the target size), 1 cancelled, 2 failed, with the record's
// status: 16 memory short, 9 failed, 14 cancelled or network file missing, 10 done. The image is
// unchanged unless the result is 0.
int RunSuperResolution(QVResizeStepRecord& record, LProgressHandler& progress, LImageBuffer& image,
                       int targetWidth, int targetHeight);
// The same with the network file named by the caller.
int RunSuperResolutionWithNetwork(QVResizeStepRecord& record, LProgressHandler& progress,
                                  LImageBuffer& image, int targetWidth, int targetHeight,
                                  const char* networkPath);
