// Enlarging an image with the super-resolution network, the resize step's route when the image
// grows both ways and the settings ask for it.
#pragma once

class LImageBuffer;
class LProgressHandler;
struct QVResizeStepRecord;

// 0 done (the image has exactly the target size), 1 cancelled, 2 failed, with the record's
// status: 16 memory short, 9 failed, 14 cancelled or network file missing, 10 done.
int RunSuperResolution(QVResizeStepRecord& record, LProgressHandler& progress, LImageBuffer& image,
                       int targetWidth, int targetHeight);
