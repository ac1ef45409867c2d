#!/usr/bin/env bash
# The hostile fixtures of bench/route_bounds.py (a 1 GiB PNG bomb shrunk to 25 % by either method,
# a PDF whose JBIG2 region loops, a page of one huge path, a self-painting pattern) through the
# routes a user takes: the command line (-Exit, no display), the window's batch (the same line
# without -Exit, the window then ended with SIGTERM: how long it took is the last figure), a
# line handed to an open window, File > Combine into a PDF in the window, and the window's
# preview of the file (the line without -Convert, until the page is said or the work is idle). Each row: exit status, seconds, processor seconds (the window's
# helpers while it reaps them), the largest resident process and the largest sum of the
# program's processes, in MiB, sampled every 20 ms.
#
# Usage: bench/bench_route_bounds.sh [path to quorvanta] [runs] [routes] (default:
# build/app/quorvanta). With runs: the hostile pages that many times through each route instead
# (routes: a comma-separated list of "command line", "window batch", "handed-over line", "Combine",
# "preview"; all of them by default), counting the runs in which the JBIG2 file failed with its
# reason within 20 s of processor time and within 600 MiB for the largest process and 1 GiB for
# all, and SIGTERM and SIGINT sent once a page-drawing helper had
# drawn the path's page for a second ended the run within a second.
# Needs Xvfb and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/app/quorvanta}")
display=${QV_BENCH_DISPLAY:-:79}
source bench/bench_common.sh
bench_require Xvfb xdotool python3
bench_make_work
Xvfb "$display" -screen 0 1600x1200x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
PYTHONPATH=bench python3 bench/route_bounds.py "$program" "$work" "$display" ${2:-} ${3:+"$3"}
