#!/usr/bin/env bash
# Times the whole program converting PDF pages to pictures as a user's script runs it, where the
# platform renderer draws each page in a child process under its limits, against pdftoppm -r 72
# and mutool draw -r 72: seconds, processor seconds (user and system of every process), the
# largest resident set of one process (GNU time) and the exit status, medians of the runs.
# Documents, made here:
#   normal: two Letter pages of shapes and text (the limits must cost a normal page nothing);
#   pages-24: twenty-four such pages (one drawing process serves them all);
#   loop-1, loop-8: one and eight pages of 300 x 300 points, each an image whose JBIG2 generic
#     region of 40000 x 40000 pixels is arithmetic coded from two bytes (some 1 KiB a page), so
#     that the decoder runs on far past the end of its data and ends in a blank page.
# The program must fail the looping documents (exit 1) rather than write blank pages.
#
# Usage: bench/bench_pdf_page_limits.sh [path to quorvanta] (default: build/app/quorvanta).
# QV_BENCH_BASELINE names another build of the program (an earlier commit's), timed as
# "baseline"; QV_BENCH_RUNS sets the runs (3); QV_BENCH_SIDE the region's side (40000).
# Needs Xvfb, poppler-utils, mupdf-tools and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
baseline=${QV_BENCH_BASELINE:-}
runs=${QV_BENCH_RUNS:-3}
side=${QV_BENCH_SIDE:-40000}
display=${QV_BENCH_DISPLAY:-:78}

source bench/bench_common.sh
bench_require Xvfb pdftoppm mutool /usr/bin/time python3
bench_make_work

docs=$work/docs
mkdir -p "$docs"
PYTHONPATH=bench python3 - "$docs" "$side" <<'PY'
import struct, sys
from bench_pdf_documents import normal, pdf
folder, side = sys.argv[1], int(sys.argv[2])
be32 = lambda v: struct.pack(">I", v)
segment = lambda n, t, data: be32(n) + bytes([t, 0, 1]) + be32(len(data)) + data
size = be32(side) * 2 + be32(0) * 2
stream = (segment(0, 48, size + b"\0\0\0") +
          segment(1, 38, size + b"\0\0\x03\xff\xfd\xff\x02\xfe\xfe\xfe\0\0") + segment(2, 49, b""))

def looping(pages):
    objects, kids = [b"<< /Type /Catalog /Pages 2 0 R >>", b""], []
    for _ in range(pages):
        image = len(objects) + 1
        objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                       b"/BitsPerComponent 1 /Filter /JBIG2Decode /Length %d >>\nstream\n" % (side, side, len(stream))
                       + stream + b"\nendstream")
        content = b"q 200 0 0 200 50 50 cm /Im0 Do Q"
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(len(objects) + 1)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject "
                       b"<< /Im0 %d 0 R >> >> /Contents %d 0 R >>" % (image, len(objects)))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % pages
    return pdf(objects)

for pages in (1, 8):
    open("%s/loop-%d.pdf" % (folder, pages), "wb").write(looping(pages))

open(folder + "/normal.pdf", "wb").write(normal(2))
open(folder + "/pages-24.pdf", "wb").write(normal(24))
PY

Xvfb "$display" -screen 0 1600x1200x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# "seconds peak-KiB cpu-seconds exit" of the command run under GNU time.
timed() {
  local status=0
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || status=$?
  # GNU time puts a line of its own before the figures when the command fails.
  tail -n 1 "$work/time" | awk -v s="$status" '{printf "%s %s %.2f %s\n", $1, $2, $3 + $4, s}'
}

run_quorvanta() {
  local input=$1 binary=$2 home=$work/home out=$work/out
  rm -rf "$home" "$out"
  mkdir -p "$home/run" "$out"
  chmod 700 "$home/run"
  timed env DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" ASAN_OPTIONS=detect_leaks=0 \
    "$binary" -Add "$input" -OutputFormat PNG -OutputFolder "$out" -Overwrite 1 -SelectAll -Convert -Exit
}
run_pdftoppm() { rm -rf "$work/out" && mkdir -p "$work/out" && timed pdftoppm -r 72 "$1" "$work/out/page"; }
run_mutool() { rm -rf "$work/out" && mkdir -p "$work/out" && timed mutool draw -r 72 -o "$work/out/page%d.ppm" "$1"; }

sides=(quorvanta pdftoppm mutool)
[[ -n $baseline ]] && sides=(quorvanta baseline pdftoppm mutool)
printf '%-8s %-10s %9s %9s %10s %5s\n' document tool seconds cpu-s peak-MiB exit
for doc in normal pages-24 loop-1 loop-8; do
  for tool in "${sides[@]}"; do
    : >"$work/results"
    for ((r = 0; r < runs; r++)); do
      case $tool in
        quorvanta) run_quorvanta "$docs/$doc.pdf" "$program" ;;
        baseline) run_quorvanta "$docs/$doc.pdf" "$baseline" ;;
        pdftoppm) run_pdftoppm "$docs/$doc.pdf" ;;
        mutool) run_mutool "$docs/$doc.pdf" ;;
      esac >>"$work/results"
    done
    seconds=$(awk '{print $1}' "$work/results" | median)
    peak=$(awk '{print $2}' "$work/results" | median)
    cpu=$(awk '{print $3}' "$work/results" | median)
    status=$(awk '{print $4}' "$work/results" | sort -u | paste -sd/)
    printf '%-8s %-10s %9s %9s %10.0f %5s\n' "$doc" "$tool" "$seconds" "$cpu" "$(echo "$peak / 1024" | bc -l)" "$status"
  done
done
