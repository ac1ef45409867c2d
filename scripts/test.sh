#!/usr/bin/env bash
# Sets up, builds and runs every test. `scripts/test.sh --sanitize` does the same in an
# ASan + UBSan build (folder build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  export QV_BUILD_DIR=${QV_BUILD_DIR:-build-asan}
  extra+=(-DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
build_dir=${QV_BUILD_DIR:-build}
scripts/build.sh "${extra[@]}"
run=()
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1200x24")
fi
"${run[@]}" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
