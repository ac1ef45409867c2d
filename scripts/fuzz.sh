#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (folder build-fuzz) and runs them:
#   scripts/fuzz.sh [target[,target...]|all] [seconds per target, default 60] [libFuzzer options]
#   scripts/fuzz.sh build   only builds every target (CI checks that they link)
# QV_FUZZ_PARALLEL=N runs N targets at a time (default 1; each takes one core).
# Each target starts from a working copy of fuzz/corpus/<target> and fuzz/crashers/<target>,
# with fuzz/dict/<target>.dict when there is one, under the limits of the project's fuzzing:
# 2 GiB of memory, 10 s per input. Findings land in build-fuzz/findings/<target>/, the whole log
# in build-fuzz/logs/<target>.log; a summary line per target gives the executions and the
# coverage reached. Minimise a finding with
#   build-fuzz/fuzz/fuzz_<target> -minimize_crash=1 -runs=100000 <file>
# and keep the result in fuzz/crashers/<target>/. The exit status is 1 when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz
selection=${1:-all}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
extra=("$@")
build_dir=${QV_FUZZ_BUILD_DIR:-build-fuzz}
parallel=${QV_FUZZ_PARALLEL:-1}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_FUZZ=ON >/dev/null
targets=()
if [ "$selection" = build ]; then
  cmake --build "$build_dir" -j "$jobs"
  exit 0
elif [ "$selection" = all ]; then
  cmake --build "$build_dir" -j "$jobs"
  for f in "$build_dir"/fuzz/fuzz_*; do
    [ -x "$f" ] && targets+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
else
  IFS=, read -r -a targets <<<"$selection"
  cmake --build "$build_dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"
fi

# Runs one target and prints its summary line; its status is 1 when it found something.
run_target() {
  local t=$1
  local work="$build_dir/corpus/$t" findings="$build_dir/findings/$t" log="$build_dir/logs/$t.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  for seeds in "fuzz/corpus/$t" "fuzz/crashers/$t"; do
    [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  done
  local options=(-max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10
                 -artifact_prefix="$findings/" -print_final_stats=1)
  [ -f "fuzz/dict/$t.dict" ] && options+=(-dict="fuzz/dict/$t.dict")
  local before after executed status
  before=$(find "$findings" -type f | wc -l)
  "$build_dir/fuzz/fuzz_$t" "$work" "${options[@]}" ${extra[@]+"${extra[@]}"} >"$log" 2>&1 || true
  after=$(find "$findings" -type f | wc -l)
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  echo "fuzz: $t: ${executed:-?} executions, ${status:-no coverage line}, $((after - before)) new findings"
  if [ "$after" -gt "$before" ]; then
    grep -E 'ERROR|runtime error|fuzz: ' "$log" | head -n 5 || true
    return 1
  fi
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $parallel at a time"
found=0
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || found=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || found=1
  running=$((running - 1))
done
exit $found
