#!/usr/bin/env bash
# How many small SVG documents come out right at a pixel size, by three routes at 500 x 500: the
# program's command line (quorvanta -Add <folder> -OutputFormat PNG -Scaling 2 -Width 500 -Height
# 500, under Xvfb in a fresh home), our renderer in-process (bench_svg_at_size, the drawing page
# drawn into the box) and librsvg (rsvg-convert -w 500 -h 500). The documents and their expected
# pictures come from bench/svg_pass_cases.py: shapes, fill rules, strokes, gradients, opacity,
# transforms, use, nested viewports, clips, view boxes and their aspect, each 100 x 100 units,
# the expected picture drawn from the geometry itself. A picture passes within 30 dB of it (over
# white); each route's passes and share are printed, and each document's figure per route.
#
# Usage: bench/bench_svg_pass_rate.sh [path to quorvanta] (default: build/app/quorvanta);
# QV_BENCH_SVG_AT_SIZE names bench_svg_at_size (default build/bench/bench_svg_at_size).
# Needs Xvfb, rsvg-convert, python3 with numpy and PIL (Debian's python3-numpy, python3-pil).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
at_size=${QV_BENCH_SVG_AT_SIZE:-build/bench/bench_svg_at_size}
display=${QV_BENCH_DISPLAY:-:78}
python=/usr/bin/python3

source bench/bench_common.sh
bench_require Xvfb rsvg-convert "$python" "$at_size"
bench_make_work

cases=$work/cases
"$python" bench/svg_pass_cases.py "$cases" 500

Xvfb "$display" -screen 0 1600x1200x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

mkdir -p "$work/cli" "$work/home/run" "$work/home/config" "$work/inprocess" "$work/rsvg"
chmod 700 "$work/home/run"
env DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
  XDG_CACHE_HOME="$work/home/cache" XDG_DATA_HOME="$work/home/data" XDG_RUNTIME_DIR="$work/home/run" \
  ASAN_OPTIONS=detect_leaks=0 "$program" -Add "$cases" -OutputFormat PNG -Scaling 2 -Width 500 \
  -Height 500 -OutputFolder "$work/cli" -Overwrite 1 -SelectAll -Convert -Exit >/dev/null 2>&1 || true
"$at_size" "$cases" "$work/inprocess" 500 || true
for svg in "$cases"/*.svg; do
  rsvg-convert -w 500 -h 500 -o "$work/rsvg/$(basename "$svg" .svg).png" "$svg" || true
done

for route in cli inprocess rsvg; do
  echo "== $route"
  "$python" bench/svg_pass_cases.py --score "$cases" "$work/$route"
done
