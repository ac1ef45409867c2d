#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Quorvanta Image Converter %s\n", QV_VERSION);
  return 0;
}
