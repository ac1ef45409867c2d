// The text engine keeps the fonts it matched in caches that fontconfig and pango's fontconfig
// back end never free; LeakSanitizer would take them for leaks of the targets that lay out text.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:FcFontRenderPrepare\nleak:libpangoft2-1.0.so\n";
}
