// Defaults of ThreadSanitizer for the test programs of the ThreadSanitizer build (build-tsan,
// scripts/test.sh --tsan), compiled into them so that they hold however a test is started. The
// runtime looks these functions up at start-up. Every suppression names its reason.

extern "C" const char* __tsan_default_suppressions() {
  return "";
}

// A report fails the test (exit status 66); the second stack of a lock-order report is kept.
extern "C" const char* __tsan_default_options() { return "second_deadlock_stack=1:exitcode=66"; }
