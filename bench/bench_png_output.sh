#!/usr/bin/env bash
# Times the whole program writing a large PNG as a user's script runs it, against libvips
# (`vips copy`, level 6) and ImageMagick's convert (libpng at level 6, truecolour), every tool
# interleaved in each run on the same cores (taskset), medians of the runs: seconds, processor
# time (user and system of all processes), the largest resident set (GNU time) and the file's
# size. Pictures:
#   page: a Letter page of shapes and text drawn by mutool at 300 dpi (2550 x 3300 RGB);
#   text, manual: real documents' pages drawn the same way, a page of dense proportional text
#   (shared-mime-info's reference, page 5) and a manual's page of headings and monospaced
#   text (libtasn1's manual, page 10), from Debian's documentation packages (left out when
#   missing);
#   photo: the largest photograph of mate-backgrounds enlarged to 2550 x 3300.
# Every output is checked: pngcheck passes it and ImageMagick finds its pixels equal to the
# input's. "start-up" is the program on a 1 x 1 PNG: its cost before any picture.
#
# Usage: bench/bench_png_output.sh [path to quorvanta] (default: build/app/quorvanta).
# QV_BENCH_RUNS (5), QV_BENCH_CPUS (the cores, 2,3), QV_BENCH_BASELINE (an earlier build, timed
# as "baseline"). Needs Xvfb, ImageMagick, libvips-tools, mupdf-tools, pngcheck, GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
baseline=${QV_BENCH_BASELINE:-}
runs=${QV_BENCH_RUNS:-5}
cpus=${QV_BENCH_CPUS:-2,3}
display=${QV_BENCH_DISPLAY:-:79}
threads=$(taskset -c "$cpus" nproc)
source bench/bench_common.sh
bench_require Xvfb convert compare vips mutool pngcheck /usr/bin/time bc taskset
bench_make_work
mkdir -p "$work/in"
PYTHONPATH=bench python3 -c 'import sys, bench_pdf_documents as d; open(sys.argv[1], "wb").write(d.normal(1))' \
  "$work/page.pdf"
mutool draw -q -r 300 -c rgb -o "$work/in/page.png" "$work/page.pdf" 1
pictures=(page)
while read -r name document page; do
  [[ -r $document ]] || { echo "left out $name: no $document" >&2; continue; }
  mutool draw -q -r 300 -c rgb -o "$work/in/$name.png" "$document" "$page" 2>/dev/null
  pictures+=("$name")
done <<LIST
text /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf 5
manual /usr/share/doc/libtasn1-doc/libtasn1.pdf 10
LIST
pictures+=(photo)
largest=$(find /usr/share/backgrounds/mate -iname '*.jpg' -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2)
# Written at level 1, which on this enlarged photograph is smaller than level 6: the program
# keeps the larger output (it refuses one by default).
convert "$largest" -resize '2550x3300!' -define png:compression-level=1 "$work/in/photo.png"
convert -size 1x1 xc:white "$work/in/tiny.png"

Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# "seconds peak-KiB user system" of the command run under GNU time on the cores.
timed() { taskset -c "$cpus" /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }

run_program() {  # binary picture
  local home=$work/home
  rm -rf "$home" "$work/out"
  mkdir -p "$home/run" "$work/out"
  chmod 700 "$home/run"
  timed env DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    "$1" -Add "$work/in/$2.png" -OutputFormat PNG -OutputFolder "$work/out" -Overwrite 1 -ProhibitLargerOutput 0 \
    -SelectAll -Convert -Exit
}
quorvanta() { run_program "$program" "$1"; }
baseline() { run_program "$baseline" "$1"; }
libvips() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  VIPS_CONCURRENCY=$threads timed vips copy "$work/in/$1.png" "$work/out/$1.png[compression=6]"
}
libpng() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  MAGICK_THREAD_LIMIT=$threads timed convert "$work/in/$1.png" -define png:compression-level=6 "PNG24:$work/out/$1.png"
}

declare -A seconds peaks cpus sizes
tools=(quorvanta libvips libpng)
[[ -n $baseline ]] && tools+=(baseline)
measure() {  # tool picture
  local key="$1 $2" s k u y out=$work/out/$2.png
  read -r s k u y < <($1 "$2")
  [[ -s $out ]] || { echo "$key wrote no file" >&2; exit 1; }
  pngcheck -q "$out" >/dev/null || { echo "$key: pngcheck fails its file" >&2; exit 1; }
  local differ
  differ=$(compare -metric AE "$work/in/$2.png" "$out" null: 2>&1 || true)
  [[ $differ == 0 ]] || { echo "$key: $differ pixels differ from the input" >&2; exit 1; }
  seconds[$key]+="$s "
  peaks[$key]+="$k "
  cpus[$key]+="$(echo "$u + $y" | bc -l) "
  sizes[$key]=$(stat -c %s "$out")
}
value() { printf '%s\n' $1 | median; }

echo "PNG output, cores $cpus ($threads threads for every tool), medians of $runs interleaved runs," \
  "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  for picture in "${pictures[@]}"; do
    for ((i = 0; i < ${#tools[@]}; i++)); do measure "${tools[(run + i) % ${#tools[@]}]}" "$picture"; done
  done
  measure quorvanta tiny
done
for picture in "${pictures[@]}" tiny; do
  echo "$picture ($(identify -format '%wx%h' "$work/in/$picture.png")):"
  for tool in "${tools[@]}"; do
    key="$tool $picture"
    [[ -n ${seconds[$key]:-} ]] || continue
    printf '  %-10s %6.2f s  processor %6.0f ms  peak %6.1f MiB  file %8.1f KiB\n' "$tool" \
      "$(value "${seconds[$key]}")" "$(echo "$(value "${cpus[$key]}") * 1000" | bc -l)" \
      "$(echo "$(value "${peaks[$key]}") / 1024" | bc -l)" "$(echo "${sizes[$key]} / 1024" | bc -l)"
  done
  [[ $picture == tiny ]] && continue
  for peer in libvips libpng; do
    a="quorvanta $picture" b="$peer $picture"
    printf '  quorvanta/%s: processor %.2fx, peak memory %.2fx, file %.3fx\n' "$peer" \
      "$(echo "$(value "${cpus[$a]}") / $(value "${cpus[$b]}")" | bc -l)" \
      "$(echo "$(value "${peaks[$a]}") / $(value "${peaks[$b]}")" | bc -l)" \
      "$(echo "${sizes[$a]} / ${sizes[$b]}" | bc -l)"
  done
done
