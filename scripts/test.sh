#!/usr/bin/env bash
# Sets up, builds and runs every test in the AddressSanitizer + UndefinedBehaviorSanitizer build
# (folder build-asan), the one CI runs:
#   scripts/test.sh [--release | --tsan] [--repeat N [--load]] [CTest arguments, e.g. -L '^image$']
# --release runs the same tests in the optimised build without sanitizers (folder build), with
# the benchmarks built beside them.
# --tsan builds the window, job and service tests with ThreadSanitizer (folder build-tsan) and runs
# them (CTest arguments given replace that choice of tests); on demand only, CI does not run it.
# --repeat N runs the chosen tests N times in a row (a test that fails now and then shows up), each
# run's whole output in <build folder>/repeat/run-<i>.log, and ends with each failing test's name,
# in how many runs it failed and the first lines of its first failure; it fails when any run did.
# --load with it keeps every core busy (stress -c <cores>, started and stopped here) during runs
# 1, 4, 7, ... (every third run, from the first), the others on a quiet machine.
# Without --repeat, CTest runs each test once (as CI does) and its summary is the last word.
set -euo pipefail
cd "$(dirname "$0")/.."
extra=()
release=
tsan=
# The tests of the ThreadSanitizer run: windows, conversion jobs and services (no display needed).
# Not the keyring's: the Secret Service client runs GIO's D-Bus threads, which hand memory to one
# another under GLib's own locks (bare futexes, built without ThreadSanitizer), and calls none of
# our code on them.
tsan_targets=(gui-windows_tests conversion_tests services_tests)
tsan_tests=(-L '^(gui-windows|conversion|services)$' -LE x11 -E '^services\.PrivateKeyring\.')
repeat=
load=
# The choice of build and the repeat options come first, in any order.
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat)
      if ! [[ "${2:-}" =~ ^[1-9][0-9]*$ ]]; then
        echo "test: --repeat takes a count of runs" >&2
        exit 2
      fi
      repeat=$2
      shift 2
      ;;
    --load) load=1; shift ;;
    --release | --tsan | --sanitize) options+=("$1"); shift ;;
    *) break ;;
  esac
done
if [ -n "$load" ] && [ -z "$repeat" ]; then
  echo "test: --load goes with --repeat N" >&2
  exit 2
fi
if [ ${#options[@]} -gt 1 ]; then
  echo "test: one of --release, --tsan and --sanitize" >&2
  exit 2
fi
case "${options[0]:-}" in
  --release)
    release=1
    scripts/setup.sh --bench
    export QV_BUILD_DIR=${QV_BUILD_DIR:-build}
    ;;
  --tsan)
    tsan=1
    scripts/setup.sh
    export QV_BUILD_DIR=${QV_BUILD_DIR:-build-tsan}
    ;;
  *)
    # --sanitize: the default; still accepted
    scripts/setup.sh
    extra+=(-DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF)
    # The sanitizer build is compiled by clang 14 (QV_SANITIZE_COMPILER=gcc: by gcc, in folder
    # build-asan-gcc). Most of this build is code at -O0 (the tests, the control code), which clang
    # compiles in half of gcc's processor time; the tests spend about the same processor time in
    # either build, and clang's UndefinedBehaviorSanitizer checks more (calls through function
    # pointers of another type, float-to-integer overflow).
    case "${QV_SANITIZE_COMPILER:-clang}" in
      clang)
        export QV_BUILD_DIR=${QV_BUILD_DIR:-build-asan}
        scripts/setup.sh --fuzz  # clang and its sanitizer runtimes
        extra+=(-DCMAKE_C_COMPILER="$(command -v clang-14)" -DCMAKE_CXX_COMPILER="$(command -v clang++-14)")
        ;;
      gcc) export QV_BUILD_DIR=${QV_BUILD_DIR:-build-asan-gcc} ;;
      *) echo "test: QV_SANITIZE_COMPILER is clang or gcc" >&2; exit 2 ;;
    esac
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ;;
esac
build_dir=$QV_BUILD_DIR
if [ -n "$tsan" ]; then
  QV_BUILD_TARGETS="${tsan_targets[*]}" scripts/build.sh -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF
  if [ $# -eq 0 ]; then set -- "${tsan_tests[@]}"; fi
else
  scripts/build.sh "${extra[@]}"
fi
run=()
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1200x24")
fi
status=0
# Every fuzz target is built into the sanitizer build's fuzz_replay, whose tests (label fuzz)
# replay each target's corpus and crashers. QV_FUZZ_BUILD=1 also builds the clang libFuzzer
# executables of scripts/fuzz.sh (a second build of every library, left out by default); before
# the tests, so that CTest's summary stays the last word.
if [ -z "$release" ] && [ -z "$tsan" ] && [ -n "${QV_FUZZ_BUILD:-}" ] && [ $# -eq 0 ]; then
  mkdir -p build-fuzz
  if ! scripts/fuzz.sh build >build-fuzz/build.log 2>&1; then
    tail -n 40 build-fuzz/build.log
    echo "test: the fuzz targets did not build (whole log in build-fuzz/build.log)"
    status=1
  fi
fi
# Two slots a core: a test without windows takes two (QV_PLAIN_TEST_PROCESSORS), so those keep
# to one a core, while the tests with windows, half their time waiting, run two to a core.
ctest_run=("${run[@]}" ctest --test-dir "$build_dir" --output-on-failure -j "$((2 * $(nproc)))" "$@")
if [ -z "$repeat" ]; then
  "${ctest_run[@]}" || status=$?
  exit $status
fi
scripts/repeat_tests.sh "$repeat" "${load:-0}" "$build_dir" "${ctest_run[@]}" || status=$?
exit $status
