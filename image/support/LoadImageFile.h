// Loading an image file through the codec framework.
#pragma once

class LImageBuffer;
class LProgressHandler;

// The codec framework's entry: decodes the file at path into out, reporting to and honouring
// cancellation of progress, waiting at most lockTimeoutMs for the file's shared lock. Returns
// the source image's bits per pixel, 0 on failure. The codec framework (codecs/LImageFileIO)
// defines it; programs that link only the image library get a stand-in that answers 0.
int LoadImageFileWithProgress(LProgressHandler* progress, LImageBuffer* out, const char* path,
                              int lockTimeoutMs);

// The same for callers nobody watches.
int LoadImageFile(LImageBuffer* out, const char* path, int lockTimeoutMs);
