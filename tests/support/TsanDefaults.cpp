// Defaults of ThreadSanitizer for the test programs of the ThreadSanitizer build (build-tsan,
// scripts/test.sh --tsan), compiled into them so that they hold however a test is started. The
// runtime looks these functions up at start-up. Every suppression names its reason.

// fontconfig and harfbuzz are built without ThreadSanitizer, so the synchronisation inside them
// is invisible to it: fontconfig publishes its configuration and its locks with its own
// compare-and-swap (a pango thread, "[pango] FcInit", loads the configuration that the main
// thread then reads), and pango hands one cached shaping buffer, which harfbuzz fills, from
// thread to thread under a GLib lock, a bare futex. Neither library calls back into our code, so
// a report is suppressed only where one of its accesses is made inside them.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so.1\n"
         "race:libharfbuzz.so.0\n";
}

// A report fails the test (exit status 66); the second stack of a lock-order report is kept.
extern "C" const char* __tsan_default_options() { return "second_deadlock_stack=1:exitcode=66"; }
