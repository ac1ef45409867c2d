// Loaded before the program in a test: fails the run when the environment changes while
// fontconfig loads its configuration, which reads the environment from a thread of its own.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static atomic_int loading;

static void Check(const char* change, const char* name) {
  if (!atomic_load(&loading)) return;
  fprintf(stderr, "environment guard: %s %s while fontconfig loaded\n", change, name);
  abort();
}

int FcInit(void) {
  static int (*real)(void);
  if (!real) real = (int (*)(void))dlsym(RTLD_NEXT, "FcInit");
  fputs("environment guard: fontconfig loading\n", stderr);
  atomic_fetch_add(&loading, 1);
  // Long enough that a change made beside the loading falls inside it on any machine.
  usleep(300000);
  const int loaded = real();
  atomic_fetch_sub(&loading, 1);
  return loaded;
}

int setenv(const char* name, const char* value, int overwrite) {
  static int (*real)(const char*, const char*, int);
  if (!real) real = (int (*)(const char*, const char*, int))dlsym(RTLD_NEXT, "setenv");
  Check("setenv", name);
  return real(name, value, overwrite);
}

int unsetenv(const char* name) {
  static int (*real)(const char*);
  if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unsetenv");
  // Removing what is not there changes nothing.
  if (getenv(name)) Check("unsetenv", name);
  return real(name);
}

int putenv(char* assignment) {
  static int (*real)(char*);
  if (!real) real = (int (*)(char*))dlsym(RTLD_NEXT, "putenv");
  Check("putenv", assignment);
  return real(assignment);
}
