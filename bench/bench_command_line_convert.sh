#!/usr/bin/env bash
# Times the whole program as a user's script runs it: quorvanta -Add <32 photographs of 12 MP>
# -OutputFormat JPG -Percent 25 -Downscale 1 -Convert -Exit under Xvfb, against vipsthumbnail over
# the same files (one process per file, as many at once as the program has workers, one thread each) and
# ImageMagick's mogrify (one process, its own threads). Whole processes, start-up included;
# medians of 5 runs; peak memory is the largest resident set of one process and processor time
# the user and system time of all processes (GNU time).
# -Downscale 1 asks for the smoothing shrink, the work the peers do (the stored default, sharp
# square pixels, samples one pixel in 16 from a full-size decode); QV_BENCH_DOWNSCALE=0 times
# that default instead.
#
# Usage: bench/bench_command_line_convert.sh [path to quorvanta] (default: build/app/quorvanta,
# the release build). Needs Xvfb, ImageMagick, libvips-tools and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
runs=${QV_BENCH_RUNS:-5}
display=${QV_BENCH_DISPLAY:-:77}
threads=$(nproc)
(( threads > 16 )) && threads=16  # the program's batch uses at most 16 workers

for tool in Xvfb convert vipsthumbnail mogrify /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[[ -x $program ]] || { echo "no program at $program (scripts/build.sh builds it)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# 32 photographic pictures of 4000 x 3000, made once and kept for later runs.
photos=${XDG_CACHE_HOME:-$HOME/.cache}/quorvanta-bench/photos-12mp
mkdir -p "$photos"
for i in $(seq -w 1 32); do
  [[ -s $photos/photo$i.jpg ]] && continue
  convert -size 4000x3000 -seed "$i" plasma:fractal -blur 0x1 -quality 90 "$photos/photo$i.jpg"
done

Xvfb "$display" -screen 0 1600x1200x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# One timed run: "seconds peak-KiB processor-seconds" of the command.
timed() { /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }

run_quorvanta() {
  local home=$work/home out=$work/out
  rm -rf "$home" "$out"
  mkdir -p "$home/run" "$out"
  chmod 700 "$home/run"
  env DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" ASAN_OPTIONS=detect_leaks=0 \
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$program" -Add "$photos" -OutputFormat JPG -Percent 25 \
    -Downscale "${QV_BENCH_DOWNSCALE:-1}" -JPEG_Quality 85 -OutputFolder "$out" -Overwrite 1 -SelectAll -Convert -Exit >/dev/null 2>&1
  [[ $(ls "$out" | wc -l) == 32 ]] || { echo "quorvanta wrote $(ls "$out" | wc -l) files" >&2; exit 1; }
  cat "$work/time"
}

run_vips() {
  local out=$work/out
  rm -rf "$out"
  mkdir -p "$out"
  # 25 % of 4000 x 3000.
  VIPS_CONCURRENCY=1 /usr/bin/time -f "%e %M %U %S" -o "$work/time" \
    sh -c 'ls "$1"/*.jpg | xargs -P "$2" -I{} vipsthumbnail {} --size 1000x750 -o "$3/%s.jpg[Q=85]"' \
    _ "$photos" "$threads" "$out" >/dev/null 2>&1
  cat "$work/time"
}

run_mogrify() {
  local out=$work/out
  rm -rf "$out"
  mkdir -p "$out"
  timed mogrify -path "$out" -resize 25% -quality 85 "$photos"/*.jpg
}

report() {
  local name=$1 fn=$2 seconds=() peaks=() cpus=()
  for _ in $(seq "$runs"); do
    read -r s k u y < <($fn)
    seconds+=("$s")
    peaks+=("$k")
    cpus+=("$(echo "$u + $y" | bc -l)")
  done
  local s k c
  s=$(printf '%s\n' "${seconds[@]}" | median)
  k=$(printf '%s\n' "${peaks[@]}" | median)
  c=$(printf '%s\n' "${cpus[@]}" | median)
  printf '%-14s %6.2f s  %6.1f files/s  peak %6.0f MiB  processor %5.0f ms per file\n' "$name" "$s" \
    "$(echo "32 / $s" | bc -l)" "$(echo "$k / 1024" | bc -l)" "$(echo "$c * 1000 / 32" | bc -l)"
}

echo "32 photographs of 4000 x 3000 -> JPEG at 25 %, $threads parallel, medians of $runs, load: $(cut -d' ' -f1-3 /proc/loadavg)"
report quorvanta run_quorvanta
report vipsthumbnail run_vips
report mogrify run_mogrify
