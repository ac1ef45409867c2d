#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (folder build-fuzz) and runs one or all of them:
#   scripts/fuzz.sh [target] [seconds per target, default 60]
# Each target starts from a working copy of fuzz/corpus/<target>; new findings land in
# build-fuzz/findings/<target>/ (minimise one with: build-fuzz/fuzz/fuzz_<target> -minimize_crash=1 <file>).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz
target=${1:-}
seconds=${2:-60}
build_dir=${QV_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_FUZZ=ON >/dev/null
if [ -n "$target" ]; then
  cmake --build "$build_dir" -j "$(nproc)" --target "fuzz_$target"
  targets=("$target")
else
  cmake --build "$build_dir" -j "$(nproc)"
  targets=()
  for f in "$build_dir"/fuzz/fuzz_*; do
    [ -x "$f" ] && targets+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
fi
for t in "${targets[@]}"; do
  work="$build_dir/corpus/$t"
  findings="$build_dir/findings/$t"
  mkdir -p "$work" "$findings"
  [ -d "fuzz/corpus/$t" ] && cp -n "fuzz/corpus/$t"/* "$work"/ 2>/dev/null || true
  echo "fuzz: $t for ${seconds}s"
  "$build_dir/fuzz/fuzz_$t" "$work" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$findings/" -print_final_stats=1 2>&1 | tail -n 12
done
