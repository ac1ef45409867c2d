#!/usr/bin/env bash
# How soon SIGTERM ends a run that is reading a PDF whose content streams inflate to gigabytes:
# the command line's own run, and a window that a line was handed to (the signal sent once the
# program has the file open). Each case RUNS times, a fresh home each run; prints the seconds from
# the signal to the end of the process, and its status.
#   bench/bench_stop_signals.sh [PROGRAM] (default build/app/quorvanta; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
runs=${RUNS:-5}
source bench/bench_common.sh
bench_require python3 Xvfb bc
bench_make_work
# Three pages, each a content stream of 256 MiB of zeros deflated twice.
PYTHONPATH=bench python3 - "$work/bomb.pdf" <<'PY'
import sys, zlib
from bench_pdf_documents import pdf
c = zlib.compressobj(1)
inner = b"".join(c.compress(bytes(1 << 20)) for _ in range(256)) + c.flush()
outer = zlib.compress(inner, 9)
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"]
for i in range(3):
    objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents %d 0 R >>" % (len(objs) + 2))
    objs.append(b"<< /Filter [/FlateDecode /FlateDecode] /Length %d >>\nstream\n" % len(outer) + outer + b"\nendstream")
open(sys.argv[1], "wb").write(pdf(objs))
PY

fresh_home() {
  home=$(mktemp -d "$work/home.XXXX")
  mkdir -p "$home/out" "$home/run"
  chmod 700 "$home/run"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
    XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$home/run
}

# Waits until pid or one of its children has the bomb mapped (our PDF reader maps what it opens).
wait_reading() {
  local pid=$1 i child
  for ((i = 0; i < 6000; ++i)); do
    for child in "$pid" $(pgrep -P "$pid" || true); do
      grep -q "$work/bomb.pdf" "/proc/$child/maps" 2>/dev/null && return 0
    done
    sleep 0.01
  done
  return 1
}

# stop PID: SIGTERM now, prints the seconds until pid ended and its status.
stop() {
  local pid=$1 t0 t1 rc=0
  t0=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid" || rc=$?
  t1=$(date +%s.%N)
  printf '%.3f s, status %d\n' "$(echo "$t1 - $t0" | bc)" "$rc"
}

command_line() {
  fresh_home
  "$program" -Add "$work/bomb.pdf" -OutputFormat PNG -OutputFolder "$HOME/out" -SelectAll \
    -Convert -Exit 2>"$HOME/err" &
  local pid=$!
  wait_reading "$pid" || { echo "never opened the file"; kill -KILL "$pid"; return; }
  stop "$pid"
}

handed_over() {
  fresh_home
  "$program" 2>"$HOME/window.err" &
  local window=$! i
  # The window listens once its socket is there.
  for ((i = 0; i < 3000; ++i)); do
    [[ -n $(find "$XDG_RUNTIME_DIR" -type s 2>/dev/null) ]] && break
    sleep 0.01
  done
  "$program" -Add "$work/bomb.pdf" -OutputFormat PNG -OutputFolder "$HOME/out" -SelectAll \
    -Convert -Exit 2>"$HOME/err" &
  local line=$!
  wait_reading "$window" || { echo "never opened the file"; kill -KILL "$window" "$line"; return; }
  stop "$window"
  wait "$line" || true
}

echo "command line:"
for ((r = 0; r < runs; ++r)); do command_line; done
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for ((i = 0; i < 500; ++i)); do [[ -s $work/display ]] && break; sleep 0.01; done
export DISPLAY=:$(cat "$work/display")
echo "a line handed to an open window:"
for ((r = 0; r < runs; ++r)); do handed_over; done
