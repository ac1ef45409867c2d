// Defaults of the sanitizer runtimes for the test programs of the sanitizer build, compiled into
// them (and only there) so that they hold however a test program is started: by CTest, by hand
// or under a debugger. The runtimes look these functions up at start-up.

// A thread that is still being set up when the process ends: the runtime asks glibc for the new
// thread's stack bounds, which allocates, and frees that memory a moment later. A leak check that
// runs in between cannot see the pointer (the thread's stack is not known yet) and reports it.
// pango starts such threads for every new font pattern and never joins them.
//
// pango's fontconfig back end keeps the fonts it matched in caches that it never frees, and the
// desktop toolkit keeps objects for the life of the process (real-window tests); the library
// frames of their allocation stacks tell those apart from leaks of ours. fontconfig's own
// configuration, loaded on the first match and kept for the process, is allocated inside the
// library itself.
//
// Allocation stacks are walked by frame pointers (the runtime's default), in the display tests
// too: the libgcc unwinder took a third of their processor time. A walk by frame pointers may
// end early in a system library built without them, so it can only match fewer suppressions and
// never hides a leak that the unwinder's stack would show. The one allocation of the toolkit's
// libraries whose stack then lost every frame a suppression could name (GIO's failed move to the
// Trash) is left out of the check where it is made (AKWorkspace::MoveToTrash).
//
// libpgf keeps a few blocks that it allocates while opening some lossy files (levels it skips)
// and never frees them. The HEVC encoder under libheif (x265) keeps a copy of its parameters
// from every encoder it opens after the encoder is closed, and its thread pool asks libnuma for
// each node's processors, which libnuma keeps for the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:__asan::AsanThread::SetThreadStackAndTls\n"
         "leak:FcFontRenderPrepare\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libfontconfig.so.1\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libpgf.so.7\n"
         "leak:libx265.so\n"
         "leak:libnuma.so.1\n"
         // fontconfig's configurations that the print back ends of the toolkit parse and keep.
         "leak:libexpat.so\n";
}

extern "C" const char* __asan_default_options() {
#if defined(QV_FUZZ_REPLAY)
  // The fuzzers run with -malloc_limit_mb=2048: a larger single request fails the replay of the
  // seeds and crashers as well, instead of being granted on a machine with more memory.
  return "max_allocation_size_mb=2048";
#else
  return "";
#endif
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
