// Loaded before the program in a test: tells on standard error, as the program ends, whether
// GTK's settings and a style sheet provider came into being in the run (a class is made with
// its first object; GTK's settings parse the theme's style sheet when they are made), and how
// many GTK windows were made.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

typedef unsigned long GType;

static int windows;

static void* Find(const char* name) { return dlsym(RTLD_DEFAULT, name); }

static void Report(void) {
  static int reported;
  if (reported) return;
  reported = 1;
  GType (*from_name)(const char*) = (GType (*)(const char*))Find("g_type_from_name");
  void* (*peek)(GType) = (void* (*)(GType))Find("g_type_class_peek");
  if (!from_name || !peek) return;
  static const char* const kClasses[] = {"GtkSettings", "GtkCssProvider"};
  for (size_t i = 0; i < sizeof kClasses / sizeof *kClasses; ++i) {
    const GType type = from_name(kClasses[i]);
    fprintf(stderr, "gtk class probe: %s %s\n", kClasses[i], type && peek(type) ? "made" : "not made");
  }
  fprintf(stderr, "gtk class probe: %d GtkWindow\n", windows);
  fflush(stderr);
}

__attribute__((destructor)) static void AtExit(void) { Report(); }

// A scripted run ends with _exit, which runs no destructor.
void _exit(int status) {
  static void (*real)(int);
  if (!real) real = (void (*)(int))dlsym(RTLD_NEXT, "_exit");
  Report();
  real(status);
  __builtin_unreachable();
}

// GTK makes its windows through GObject's g_object_new, a call from one library to another.
void* g_object_new(GType type, const char* first, ...) {
  static void* (*valist)(GType, const char*, va_list);
  if (!valist) valist = (void* (*)(GType, const char*, va_list))dlsym(RTLD_NEXT, "g_object_new_valist");
  GType (*from_name)(const char*) = (GType (*)(const char*))Find("g_type_from_name");
  int (*is_a)(GType, GType) = (int (*)(GType, GType))Find("g_type_is_a");
  const GType window = from_name ? from_name("GtkWindow") : 0;
  if (window && is_a && is_a(type, window)) ++windows;
  va_list args;
  va_start(args, first);
  void* object = valist(type, first, args);
  va_end(args);
  return object;
}
