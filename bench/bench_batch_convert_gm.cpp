// GraphicsMagick's side of bench_batch_convert, in-process through its C API: an executable of
// its own because its library exports the same names as ImageMagick's, which the main benchmark
// links. The driver starts it as `bench_batch_convert_gm --inproc gm <dir> <outdir> <threads>
// <extension> <format>`; it reports as the driver's other in-process children do.
#include <cstring>
#include <string>

#include <magick/api.h>

#include "BenchBatchPool.h"

int main(int argc, char** argv) {
  qvbatchbench::ChildJob job;
  if (argc < 3 || std::strcmp(argv[1], "--inproc") != 0 || std::strcmp(argv[2], "gm") != 0 ||
      !qvbatchbench::ReadChildJob(argc, argv, 3, job)) {
    std::fprintf(stderr, "started by bench_batch_convert only\n");
    return 2;
  }
  InitializeMagick(argv[0]);
  SetMagickResourceLimit(ThreadsResource, 1);
  const double start = qvbatchbench::NowSeconds();
  const int failed =
      qvbatchbench::RunOneFilePerWorker(job.threads, job.sources.size(), [&](size_t i) {
        ExceptionInfo exception;
        GetExceptionInfo(&exception);
        ImageInfo* info = CloneImageInfo(nullptr);
        std::strncpy(info->filename, job.sources[i].c_str(), MaxTextExtent - 1);
        Image* image = ReadImage(info, &exception);
        Image* resized = image ? ResizeImage(image, job.targetWidths[i], job.targetHeights[i],
                                             LanczosFilter, 1.0, &exception)
                               : nullptr;
        bool done = false;
        if (resized) {
          info->quality = 85;
          std::strncpy(resized->filename, job.targets[i].c_str(), MaxTextExtent - 1);
          done = WriteImage(info, resized) != MagickFail;
        }
        if (resized) DestroyImage(resized);
        if (image) DestroyImage(image);
        DestroyImageInfo(info);
        DestroyExceptionInfo(&exception);
        return done;
      });
  qvbatchbench::ReportRun(qvbatchbench::NowSeconds() - start, failed);
  DestroyMagick();
  return 0;
}
