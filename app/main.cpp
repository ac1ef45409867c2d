#include <cstdio>

#include "codecs/builtin/BuiltinCodecs.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // Every codec and route is wired before anything can load or save an image.
  RegisterBuiltinCodecs();
  std::printf("Quorvanta Image Converter %s\n", QV_VERSION);
  return 0;
}
