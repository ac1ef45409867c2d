#!/usr/bin/env bash
# Sets up, builds and runs every test in the AddressSanitizer + UndefinedBehaviorSanitizer build
# (folder build-asan), the one CI runs:
#   scripts/test.sh [--release] [CTest arguments, e.g. -L '^image$']
# --release runs the same tests in the optimised build without sanitizers (folder build), with
# the benchmarks built beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
extra=()
release=
case "${1:-}" in
  --release)
    shift
    release=1
    scripts/setup.sh --bench
    export QV_BUILD_DIR=${QV_BUILD_DIR:-build}
    ;;
  *)
    [ "${1:-}" = "--sanitize" ] && shift  # the default; still accepted
    scripts/setup.sh
    export QV_BUILD_DIR=${QV_BUILD_DIR:-build-asan}
    extra+=(-DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ;;
esac
build_dir=$QV_BUILD_DIR
scripts/build.sh "${extra[@]}"
run=()
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1200x24")
fi
status=0
"${run[@]}" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@" || status=$?
# The libFuzzer targets only link in their own clang build: CI builds them (without running
# them) so that a target that no longer links is seen. QV_SKIP_FUZZ_BUILD=1 leaves it out.
if [ -z "$release" ] && [ -z "${QV_SKIP_FUZZ_BUILD:-}" ] && [ $# -eq 0 ] &&
   command -v clang++ >/dev/null; then
  scripts/fuzz.sh build || status=1
fi
exit $status
