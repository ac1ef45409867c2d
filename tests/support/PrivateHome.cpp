// Every test process runs in a home folder of its own: a fresh, empty folder under $TMPDIR (or
// /tmp), named in HOME and the XDG_*_HOME variables before anything of the process reads them, and
// removed with all in it when the process ends. What the program and the libraries under it write
// there (the caches folder, Pictures, settings, fontconfig's user cache) then never reaches the
// home of whoever runs the tests, and no test process meets what another one left: one home
// shared by all test processes held a font cache another test had written, which made the leak
// checker's tracer crash at the end of a PDF test process every time.
//
// Linked as an object into every test program (an archive member nothing refers to would be left
// out). A test that needs other folders still sets them itself (qvtest::ScopedEnvironment).
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plain storage: the constructor below runs before the C++ objects of the program are built, and
// the removal after they may be gone.
char gHome[4096];
constexpr const char* kHomeVariable = "QV_TEST_PRIVATE_HOME";
pid_t gOwner = 0;

int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

void RemoveHome() {
  // A child forked by a test that ends with exit() runs this too: the home is its parent's.
  if (getpid() != gOwner || !gHome[0]) return;
  nftw(gHome, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  gHome[0] = 0;
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

// Priority 101, the first one a program may use: before every constructor of ordinary priority,
// the libraries' and GoogleTest's included, so that none of them has read the real home yet.
__attribute__((constructor(101))) void MakePrivateHome() {
  // A test program that a test starts again (a helper child, a process meant to crash) runs in
  // the home of the test that started it, which reads what the child left there; its end does
  // not remove it.
  if (const char* inherited = std::getenv(kHomeVariable); inherited && *inherited) return;
  const char* base = std::getenv("TMPDIR");
  const std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvtest-home.XXXXXX";
  if (pattern.size() >= sizeof gHome) return;
  std::memcpy(gHome, pattern.c_str(), pattern.size() + 1);
  if (!mkdtemp(gHome)) {
    // Running with the real home would write into it: the process stops instead.
    std::fprintf(stderr, "test: no private home folder could be made in %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    std::_Exit(1);
  }
  gOwner = getpid();
  std::atexit(RemoveHome);
  const std::string home = gHome;
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"XDG_CONFIG_HOME", "/.config"},
                 {"XDG_CACHE_HOME", "/.cache"},
                 {"XDG_DATA_HOME", "/.local/share"},
                 {"XDG_STATE_HOME", "/.local/state"}};
  bool made = MakeFolder(home + "/.local");
  for (const auto& f : folders) {
    made = MakeFolder(home + f.folder) && made;
    setenv(f.variable, (home + f.folder).c_str(), 1);
  }
  setenv("HOME", gHome, 1);
  setenv(kHomeVariable, gHome, 1);
  if (!made) {
    std::fprintf(stderr, "test: the private home %s could not be filled: %s\n", gHome, std::strerror(errno));
    RemoveHome();
    std::_Exit(1);
  }
}

}  // namespace
