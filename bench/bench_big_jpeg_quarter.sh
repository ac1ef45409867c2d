#!/usr/bin/env bash
# Times the whole program shrinking one 100 Mpx JPEG to 25 % as a user's script runs it, against
# vipsthumbnail (the same box, the same threads), every tool interleaved in each run on the same
# cores (taskset), medians of the runs: seconds, processor time (user and system), the largest
# resident set (GNU time). Pictures: the largest photograph of mate-backgrounds enlarged by
# ImageMagick to some 100 Mpx, once with sides that divide by 4 (12972 x 7296) and once with sides
# that do not (12971 x 7295), each written by cjpeg at quality 90 with 4:4:4 and with 4:2:0
# sampling; outputs JPEG (quality 85) and PNG.
# Every output is checked: its size (ours: a quarter of each side, as the resize computes it; the
# peer's within a pixel of it), and its PSNR against ImageMagick's Lanczos-3 shrink of the full
# picture to the same size.
#
# Usage: bench/bench_big_jpeg_quarter.sh [path to quorvanta] (default: build/app/quorvanta).
# QV_BENCH_RUNS (3), QV_BENCH_CPUS (the cores, 2,3), QV_BENCH_BASELINE (an earlier build, timed
# as "baseline"), QV_BENCH_OUTPUTS ("jpg png"). Needs Xvfb, ImageMagick, libjpeg-turbo-progs,
# libvips-tools, GNU time, mate-backgrounds.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
baseline=${QV_BENCH_BASELINE:-}
runs=${QV_BENCH_RUNS:-3}
cpus=${QV_BENCH_CPUS:-2,3}
outputs=${QV_BENCH_OUTPUTS:-jpg png}
threads=$(taskset -c "$cpus" nproc)
source bench/bench_common.sh
bench_require Xvfb convert compare identify cjpeg vipsthumbnail vipsheader /usr/bin/time bc taskset
bench_make_work
mkdir -p "$work/in" "$work/ref"

# ImageMagick's own policy refuses pictures this large: a copy whose limits let them through.
bench_magick_policy "$work/magick"
export MAGICK_CONFIGURE_PATH=$work/magick

largest=$(find /usr/share/backgrounds/mate -iname '*.jpg' -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2)
[[ -n $largest ]] || { echo "no photographs (apt-get install mate-backgrounds)" >&2; exit 1; }
pictures=()
for sides in 12972x7296 12971x7295; do
  convert "$largest" -resize "$sides!" "$work/in/big.ppm"
  for sampling in 1x1 2x2; do
    name=$([[ $sampling == 1x1 ]] && echo 444 || echo 420)-$sides
    cjpeg -quality 90 -sample "$sampling" "$work/in/big.ppm" >"$work/in/$name.jpg"
    pictures+=("$name")
  done
  rm -f "$work/in/big.ppm"
done

# The display for the program, on a number the server picks.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# "seconds peak-KiB user system" of the command run under GNU time on the cores.
timed() { taskset -c "$cpus" /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }

run_program() {  # binary picture extension
  local home=$work/home
  rm -rf "$home" "$work/out"
  mkdir -p "$home/run" "$work/out"
  chmod 700 "$home/run"
  timed env DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    "$1" -Add "$work/in/$2.jpg" -OutputFormat "${3^^}" -Percent 25 -Downscale 1 -JPEG_Quality 85 \
    -OutputFolder "$work/out" -Overwrite 1 -ProhibitLargerOutput 0 -SelectAll -Convert -Exit
}
quorvanta() { run_program "$program" "$1" "$2"; }
baseline() { run_program "$baseline" "$1" "$2"; }
# Into the box of a quarter of each side, as the peer is used for thumbnails.
vipsthumbnail() {
  local w h
  w=$(vipsheader -f width "$work/in/$1.jpg")
  h=$(vipsheader -f height "$work/in/$1.jpg")
  rm -rf "$work/out" && mkdir -p "$work/out"
  local options=""
  [[ $2 == jpg ]] && options="[Q=85]"
  VIPS_CONCURRENCY=$threads timed /usr/bin/vipsthumbnail "$work/in/$1.jpg" --size "$((w / 4))x$((h / 4))" \
    -o "$work/out/%s.$2$options"
}

declare -A seconds peaks cpus psnrs
tools=(quorvanta vipsthumbnail)
[[ -n $baseline ]] && tools+=(baseline)
measure() {  # tool picture extension
  local key="$1 $2 $3" s k u y out=$work/out/$2.$3
  read -r s k u y < <($1 "$2" "$3")
  [[ -s $out ]] || { echo "$key wrote no file" >&2; exit 1; }
  local w h size expected
  w=$(identify -ping -format '%w' "$work/in/$2.jpg")
  h=$(identify -ping -format '%h' "$work/in/$2.jpg")
  expected="$((w / 4))x$((h / 4))"
  size=$(identify -ping -format '%wx%h' "$out")
  if [[ $1 == vipsthumbnail ]]; then
    local ow=${size%x*} oh=${size#*x}
    (( ${ow} - w / 4 <= 1 && w / 4 - ${ow} <= 1 && ${oh} - h / 4 <= 1 && h / 4 - ${oh} <= 1 )) ||
      { echo "$key: $size, not about $expected" >&2; exit 1; }
  else
    [[ $size == "$expected" ]] || { echo "$key: $size, not $expected" >&2; exit 1; }
  fi
  if [[ -z ${psnrs[$key]:-} ]]; then
    local reference=$work/ref/$2-$size.ppm psnr
    [[ -s $reference ]] || convert "$work/in/$2.jpg" -filter Lanczos -resize "$size!" "$reference"
    psnr=$(compare -metric PSNR "$reference" "$out" null: 2>&1 || true)
    [[ $psnr =~ ^[0-9.]+$ ]] || { echo "$key: no PSNR ($psnr)" >&2; exit 1; }
    psnrs[$key]=$psnr
  fi
  seconds[$key]+="$s "
  peaks[$key]+="$k "
  cpus[$key]+="$(echo "$u + $y" | bc -l) "
}
value() { printf '%s\n' $1 | median; }

echo "100 Mpx JPEG to 25 %, cores $cpus ($threads threads for every tool), medians of $runs interleaved" \
  "runs, load: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  for picture in "${pictures[@]}"; do
    for extension in $outputs; do
      for ((i = 0; i < ${#tools[@]}; i++)); do
        measure "${tools[(run + i) % ${#tools[@]}]}" "$picture" "$extension"
      done
    done
  done
done
for picture in "${pictures[@]}"; do
  for extension in $outputs; do
    echo "$picture ($(( $(stat -c %s "$work/in/$picture.jpg") / 1048576 )) MiB) to ${extension^^}:"
    for tool in "${tools[@]}"; do
      key="$tool $picture $extension"
      printf '  %-13s %6.2f s  processor %6.0f ms  peak %6.1f MiB  PSNR %.2f dB\n' "$tool" \
        "$(value "${seconds[$key]}")" "$(echo "$(value "${cpus[$key]}") * 1000" | bc -l)" \
        "$(echo "$(value "${peaks[$key]}") / 1024" | bc -l)" "${psnrs[$key]}"
    done
    a="quorvanta $picture $extension" b="vipsthumbnail $picture $extension"
    printf '  quorvanta/vipsthumbnail: time %.2fx, processor %.2fx, peak memory %.2fx\n' \
      "$(echo "$(value "${seconds[$a]}") / $(value "${seconds[$b]}")" | bc -l)" \
      "$(echo "$(value "${cpus[$a]}") / $(value "${cpus[$b]}")" | bc -l)" \
      "$(echo "$(value "${peaks[$a]}") / $(value "${peaks[$b]}")" | bc -l)"
  done
done
