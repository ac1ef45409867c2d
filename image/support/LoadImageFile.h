// Loading an image file from libraries that sit below the codec framework (the effects' texture
// loaders, for one). The image library cannot see the codecs, so the program wires the loader in
// at start-up (RegisterBuiltinCodecs does it) and these calls go through whatever was wired.
#pragma once

class LImageBuffer;
class LProgressHandler;

// Decodes the file at path into out, reporting to and honouring cancellation of progress,
// waiting at most lockTimeoutMs for the file's shared lock; returns the source image's bits per
// pixel, 0 on failure.
using LImageFileLoader = int (*)(LProgressHandler* progress, LImageBuffer* out, const char* path,
                                 int lockTimeoutMs);

// Sets the loader the two calls below use (null: none). Safe while other threads load.
void SetImageFileLoader(LImageFileLoader loader);
LImageFileLoader GetImageFileLoader();

// Through the wired loader; 0 when none was wired.
int LoadImageFileWithProgress(LProgressHandler* progress, LImageBuffer* out, const char* path,
                              int lockTimeoutMs);

// The same for callers nobody watches.
int LoadImageFile(LImageBuffer* out, const char* path, int lockTimeoutMs);
