#!/usr/bin/env bash
# What a script pays to start and leave the program: processor time (user + system, GNU time)
# and peak memory (largest resident set) of a scripted run converting one 640 x 400 JPEG
# photograph to PNG with no display at all (DISPLAY and WAYLAND_DISPLAY unset), interleaved in
# each round with `mutool draw -r 72` of a one-page PDF and `vipsthumbnail` of the same JPEG to
# PNG at its own size; medians of the rounds. Every tool's output of the first round is checked
# (size, and the PSNR of ours and vipsthumbnail's against ImageMagick's decode). Last, the
# libraries our run initialised (LD_DEBUG=libs) are counted, and those of a desktop named. "load"
# times the program proper answering --version: starting and leaving with nothing done, which is
# the loading of its libraries.
#
# Usage: bench/bench_scripted_startup.sh [path to quorvanta] (default: build/app/quorvanta, the
# release build). QV_BENCH_BASELINE names another build of the program (an earlier commit's),
# timed as "baseline" in the same rounds (under an Xvfb of its own: earlier builds needed a display); QV_BENCH_RUNS the rounds (default 9). Needs
# ImageMagick, mupdf-tools, libvips-tools, GNU time and python3 (the PDF page is made by
# bench/bench_pdf_documents.py).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
baseline=${QV_BENCH_BASELINE:-}
runs=${QV_BENCH_RUNS:-9}
source bench/bench_common.sh
bench_require convert compare identify mutool vipsthumbnail /usr/bin/time python3
bench_make_work
# A baseline from before scripted runs went without a display needs one: an Xvfb of its own.
baseline_display=
if [[ -n $baseline ]]; then
  command -v Xvfb >/dev/null || { echo "missing: Xvfb (for the baseline)" >&2; exit 1; }
  exec 3<> <(:)
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 10 number <&3 || { echo "Xvfb did not start" >&2; exit 1; }
  baseline_display=:$number
fi
mkdir -p "$work/in" "$work/out" "$work/times"
photo=$(find /usr/share/backgrounds /usr/share/wallpapers /usr/share/pixmaps -name '*.jpg' 2>/dev/null | head -1 || true)
if [[ -n $photo ]]; then
  convert "$photo" -resize 640x400! -quality 90 "$work/in/small.jpg"
else
  convert -size 640x400 plasma:fractal -quality 90 "$work/in/small.jpg"
fi
PYTHONPATH=bench python3 -c 'import sys, bench_pdf_documents as d; open(sys.argv[1], "wb").write(d.normal(1))' \
  "$work/in/page.pdf"

# Each program has a home of its own, kept from round to round as a user's is.
home_for() {
  local home=$work/home-$1
  mkdir -p "$home/config" "$home/cache" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  echo "$home"
}
# Runs a command with no display (the baseline with its Xvfb), appending "cpu-seconds peak-KiB"
# to the tool's record.
timed() {
  local name=$1 home display=()
  shift
  home=$(home_for "$name")
  [[ $name == baseline ]] && display=(DISPLAY="$baseline_display")
  env -u DISPLAY -u WAYLAND_DISPLAY "${display[@]}" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    /usr/bin/time -o "$work/times/last" -f "%U %S %M" "$@" >/dev/null 2>"$work/times/$name.err" || {
    echo "$name failed:" >&2
    cat "$work/times/$name.err" >&2
    exit 1
  }
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/times/last" >>"$work/times/$name"
}
run_ours() { # name program
  rm -rf "$work/out/$1" && mkdir -p "$work/out/$1"
  timed "$1" "$2" -Add "$work/in/small.jpg" -OutputFormat PNG -OutputFolder "$work/out/$1" -Overwrite 1 \
    -SelectAll -Convert -Exit
}
run_mutool() { timed mutool mutool draw -q -r 72 -o "$work/out/page.png" "$work/in/page.pdf"; }
run_vips() { timed vipsthumbnail vipsthumbnail "$work/in/small.jpg" -s 640x400 -o "$work/out/vips.png"; }

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{ print $1 }'; }
check_outputs() {
  convert "$work/in/small.jpg" "$work/reference.png"
  for name in quorvanta ${baseline:+baseline}; do
    local output=$work/out/$name/small.png
    [[ $(identify -format '%m %w %h' "$output") == "PNG 640 400" ]] || { echo "$name: wrong output" >&2; exit 1; }
    echo "  $name PSNR against ImageMagick's decode: $(psnr "$output" "$work/reference.png") dB"
  done
  [[ $(identify -format '%m %w %h' "$work/out/vips.png") == "PNG 640 400" ]] || { echo "vipsthumbnail: wrong output" >&2; exit 1; }
  echo "  vipsthumbnail PSNR against ImageMagick's decode: $(psnr "$work/out/vips.png" "$work/reference.png") dB"
  [[ $(identify -format '%m %w %h' "$work/out/page.png") == "PNG 612 792" ]] || { echo "mutool: wrong output" >&2; exit 1; }
}

echo "scripted 640 x 400 JPEG to PNG without a display, $runs rounds, tools interleaved:"
for ((round = 0; round < runs; ++round)); do
  run_ours quorvanta "$program"
  timed quorvanta-load "${program%/*}/quorvanta-main" --version
  run_mutool
  if [[ -n $baseline ]]; then
    run_ours baseline "$baseline"
    timed baseline-load "${baseline%/*}/quorvanta-main" --version
  fi
  run_vips
  ((round == 0)) && check_outputs
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A cpu mem
for name in quorvanta mutool vipsthumbnail ${baseline:+baseline} quorvanta-load ${baseline:+baseline-load}; do
  cpu[$name]=$(awk '{ print $1 }' "$work/times/$name" | median)
  mem[$name]=$(awk '{ print $2 / 1024 }' "$work/times/$name" | median)
  printf '  %-14s processor %6.3f s   peak memory %6.1f MiB\n' "$name" "${cpu[$name]}" "${mem[$name]}"
done
for peer in mutool vipsthumbnail ${baseline:+baseline}; do
  printf '  quorvanta / %-14s processor %5.2fx   memory %5.2fx\n' "$peer" \
    "$(echo "${cpu[quorvanta]} / ${cpu[$peer]}" | bc -l)" "$(echo "${mem[quorvanta]} / ${mem[$peer]}" | bc -l)"
done
if [[ -n $baseline ]]; then
  printf '  quorvanta-load / baseline-load processor %5.2fx   memory %5.2fx\n' \
    "$(echo "${cpu[quorvanta-load]} / ${cpu[baseline-load]}" | bc -l)" \
    "$(echo "${mem[quorvanta-load]} / ${mem[baseline-load]}" | bc -l)"
fi

# What a run loads: every library whose initialiser ran, in every process of the run.
count_loads() { # name program
  local loads=$work/loads-$1 home
  mkdir -p "$loads"
  rm -rf "$work/out/$1" && mkdir -p "$work/out/$1"
  home=$(home_for "$1")
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" LD_DEBUG=libs LD_DEBUG_OUTPUT="$loads/ld" \
    "$2" -Add "$work/in/small.jpg" -OutputFormat PNG -OutputFolder "$work/out/$1" -Convert -Exit \
    >/dev/null 2>&1
  local initialised desktop
  initialised=$(cat "$loads"/ld* | grep -o 'calling init: [^ ]*' | sort -u)
  echo "  libraries initialised by the $1 scripted run: $(grep -c . <<<"$initialised")"
  desktop=$(grep -oE 'lib(gtk-3|gdk-3|atk-bridge-2\.0|X11|epoxy|rsvg-2)\.so[^ ]*' <<<"$initialised" | sort -u | tr '\n' ' ')
  echo "  of them for a desktop: ${desktop:-none}"
}
count_loads quorvanta "$program"
[[ -z $baseline ]] || count_loads baseline "$baseline"
