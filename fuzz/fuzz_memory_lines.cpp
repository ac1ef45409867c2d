// Lines read from a document held in memory: the bounded and the growable reader agree on where
// every line ends, and the bounded one holds the first 259 bytes of the growable one's line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/framework/LEmbeddedWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  LMemoryLineCursor shortCursor{bytes, size, 0};
  LMemoryLineCursor longCursor{bytes, size, 0};
  char line[260];
  std::string whole;
  for (;;) {
    const size_t a = ReadLine(&shortCursor, line);
    const size_t b = ReadLineLong(&longCursor, &whole);
    if (a != b || shortCursor.position != longCursor.position || shortCursor.position > size) abort();
    const size_t n = strlen(line);
    if (n > 259 || whole.compare(0, n, line, n) != 0) abort();
    if (a == 0) break;
  }
  return 0;
}
