#!/usr/bin/env bash
# Processor time (user + system, every process a test starts included: its X server, session
# bus, xdotool, ImageMagick) of each CTest entry, most first, and of them all:
#   bench/test_cpu_by_entry.sh [build folder, default build-asan] [CTest selection, default -L x11]
# e.g. QV_CPU_JOBS=4 taskset -c 2-7 bench/test_cpu_by_entry.sh build-asan -L x11 -R '^app\.'
# Each entry runs under a subreaper of its own, so that the X servers the tests start and leave
# to end on their own (orphans) are still counted; QV_CPU_JOBS entries run side by side (default
# 1). Processor time, unlike time on the clock, says much even on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
shift || true
[ $# -eq 0 ] && set -- -L x11
out=${QV_CPU_OUT:-$build/test_cpu_by_entry.txt}
: >"$out.tmp"
one_entry() {
  local build=$1 n=$2 out=$3 name line
  name=$(ctest --test-dir "$build" -N -I "$n,$n" | sed -n 's/^ *Test *#[0-9]*: //p')
  line=$(/usr/bin/python3 - "$build" "$n" <<'PY'
import ctypes, os, subprocess, sys, time
# PR_SET_CHILD_SUBREAPER: orphaned descendants come back here, so their time is counted.
ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)
build, n = sys.argv[1], sys.argv[2]
start = time.monotonic()
rc = subprocess.run(["ctest", "--test-dir", build, "-I", f"{n},{n}", "--output-on-failure"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
wall = time.monotonic() - start
while True:
    try:
        os.wait()
    except ChildProcessError:
        break
r = os.times()
print(f"{r.children_user + r.children_system:.2f} {r.children_user:.2f} {r.children_system:.2f} {wall:.1f} {rc}")
PY
)
  echo "$line $name" | tee -a "$out.tmp"
}
export -f one_entry
# The entries' numbers as CTest lists them with the selection.
ctest --test-dir "$build" -N "$@" | sed -n 's/^ *Test *#\([0-9]*\): .*/\1/p' |
  xargs -P "${QV_CPU_JOBS:-1}" -I{} bash -c 'one_entry "$0" {} "$1"' "$build" "$out"
sort -rn "$out.tmp" >"$out"
rm -f "$out.tmp"
awk '{cpu += $1; u += $2; s += $3; if ($5 != 0) failed++} END {printf "entries %d, CPU %.0f s (user %.0f, system %.0f), failed %d\n", NR, cpu, u, s, failed}' "$out"
echo "cpu user system wall status name, most first: $out"
