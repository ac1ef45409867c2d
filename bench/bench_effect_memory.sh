#!/usr/bin/env bash
# Peak memory of the whole program converting a 2550 x 3300 picture to PNG with one effect, or
# from another source format with nothing to do, beside libvips' `vips` command doing the same
# work, interleaved in each run on the same cores (taskset), medians of the runs: the largest
# resident set (GNU time) and the processor time (user and system). Pictures: a real page (the
# shared-mime-info reference's page 5 drawn by mutool at 300 dpi) and a photograph (the
# largest of mate-backgrounds enlarged). Cases:
#   resize 99 %  -Percent 99 -Downscale 1       vips resize to the same sides (Lanczos-3 both)
#   half turn    -Rotation 4                    vips rot d180
#   flip h / v   -Flip 1 / -Flip 2              vips flip horizontal / vertical
#   brighter     Brightness +30 % (no option    vips maplut through the table of our brightness
#                of its own: a settings file)   curve, read off our output of a ramp of 256 greys
#   ppm, tiff, bmp, png source, nothing to do   vips copy
# Every output is checked: both tools' files have the same size, identical pixels (a resize:
# within 40 dB of each other by ImageMagick's PSNR), and ours the source's pixels where nothing
# was to do.
#
# Usage: bench/bench_effect_memory.sh [path to quorvanta] (default: build/app/quorvanta).
# QV_BENCH_RUNS (3), QV_BENCH_CPUS (the cores, 4,5). Needs ImageMagick, libvips-tools,
# mupdf-tools, GNU time, bc.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
runs=${QV_BENCH_RUNS:-3}
cpus=${QV_BENCH_CPUS:-4,5}
threads=$(taskset -c "$cpus" nproc)
source bench/bench_common.sh
bench_require convert compare vips mutool /usr/bin/time bc taskset
bench_make_work
mkdir -p "$work/in"
spec=/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf
[[ -r $spec ]] || { echo "missing: $spec (shared-mime-info)" >&2; exit 1; }
mutool draw -q -r 300 -c rgb -o "$work/in/page.png" "$spec" 5 2>/dev/null
largest=$(find /usr/share/backgrounds/mate -iname '*.jpg' -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2)
convert "$largest" -resize '2550x3300!' "$work/in/photo.png"
for picture in page photo; do
  convert "$work/in/$picture.png" "$work/in/$picture.ppm"
  convert "$work/in/$picture.png" -type TrueColor -compress lzw "$work/in/$picture.tif"
  convert "$work/in/$picture.png" -type TrueColor "BMP3:$work/in/$picture.bmp"
done

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# "peak-KiB user+system" of the command run under GNU time on the cores.
timed() {
  taskset -c "$cpus" /usr/bin/time -f "%M %U %S" -o "$work/time" "$@" >/dev/null 2>&1 ||
    { echo "failed: $*" >&2; exit 1; }
  awk '{print $1, $2 + $3}' "$work/time"
}

# case: name, our options, vips operation and its arguments after the output, source extension,
# effect settings (Name=value;...) of a settings file the home starts from
cases=(
  "resize-99|-Percent 99 -Downscale 1|resize|0.99|png|"
  "half-turn|-Rotation 4|rot|d180|png|"
  "flip-h|-Flip 1|flip|horizontal|png|"
  "flip-v|-Flip 2|flip|vertical|png|"
  "brighter||maplut|$work/lut.png|png|Enable Brightness=1;BrightnessValue=0.3"
  "ppm||||ppm|"
  "tiff||||tif|"
  "bmp||||bmp|"
  "png||||png|"
)
# The effects of a settings file apply on the command line when the last run's are reused.
settings_file() {  # settings
  local key value pair
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
  printf '\t<key>Options/ReuseLastEfx</key>\n\t<string>1</string>\n'
  IFS=';' read -ra pairs <<<"$1"
  for pair in "${pairs[@]}"; do
    key=${pair%%=*} value=${pair#*=}
    printf '\t<key>Options/%s</key>\n\t<string>%s</string>\n' "$key" "$value"
  done
  printf '</dict>\n</plist>\n'
}
ours() {  # picture options extension settings
  local home=$work/home
  rm -rf "$home" "$work/ours" && mkdir -p "$home/run" "$home/config" "$work/ours" &&
    chmod 700 "$home/run"
  [[ -n ${4:-} ]] && settings_file "$4" >"$home/config/com.ostrelsoftware.quorvanta.plist"
  # shellcheck disable=SC2086
  timed env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$program" -Add "$work/in/$1.$3" \
    -OutputFormat PNG -OutputFolder "$work/ours" -Overwrite 1 -ProhibitLargerOutput 0 $2 \
    -SelectAll -Convert -Exit
}
# The brighter case's table: our output of a ramp of every grey level (a PPM, so that nothing
# but the effect changes it), one entry a level.
make_lut() {
  local settings=$1
  { printf 'P6\n256 1\n255\n'; for i in $(seq 0 255); do printf "\\$(printf %03o "$i")%.0s" 1 2 3; done; } \
    >"$work/in/ramp.ppm"
  ours ramp "" ppm "$settings" >/dev/null
  convert "$work/ours/ramp.png" -colorspace sRGB -type TrueColor "PNG24:$work/lut.png"
  [[ $(compare -metric AE "$work/in/ramp.ppm" "$work/lut.png" null: 2>&1 || true) != 0 ]] ||
    { echo "the settings file changed no grey level" >&2; exit 1; }
}
theirs() {  # picture operation argument extension
  rm -rf "$work/theirs" && mkdir -p "$work/theirs"
  if [[ $2 == resize ]]; then
    # The scales that give the sides ours gives (a percent of a side, the fraction dropped).
    local w h
    w=$(identify -format '%w' "$work/in/$1.$4")
    h=$(identify -format '%h' "$work/in/$1.$4")
    VIPS_CONCURRENCY=$threads timed vips resize "$work/in/$1.$4" "$work/theirs/$1.png" \
      "$(echo "t = $w * 99 / 100; scale = 12; (t + 0.25) / $w" | bc)" \
      --vscale "$(echo "t = $h * 99 / 100; scale = 12; (t + 0.25) / $h" | bc)"
  elif [[ -n $2 ]]; then
    VIPS_CONCURRENCY=$threads timed vips "$2" "$work/in/$1.$4" "$work/theirs/$1.png" "$3"
  else
    VIPS_CONCURRENCY=$threads timed vips copy "$work/in/$1.$4" "$work/theirs/$1.png"
  fi
}
check() {  # picture name extension resize
  local a=$work/ours/$1.png b=$work/theirs/$1.png
  [[ $(identify -format '%wx%h' "$a") == $(identify -format '%wx%h' "$b") ]] ||
    { echo "$2 $1: sizes differ" >&2; exit 1; }
  if [[ $4 == resize ]]; then
    local db
    db=$(compare -metric PSNR "$a" "$b" null: 2>&1 || true)
    [[ $db == inf* ]] || (($(echo "$db >= 40" | bc -l))) || { echo "$2 $1: $db dB" >&2; exit 1; }
  else
    [[ $(compare -metric AE "$a" "$b" null: 2>&1 || true) == 0 ]] ||
      { echo "$2 $1: pixels differ from libvips'" >&2; exit 1; }
  fi
}

declare -A peaks cpu
echo "Peak memory to PNG, cores $cpus ($threads threads for each tool), medians of $runs" \
  "interleaved runs, load: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  for picture in page photo; do
    for entry in "${cases[@]}"; do
      IFS='|' read -r name options operation argument extension settings <<<"$entry"
      [[ $operation == maplut && ! -s $argument ]] && make_lut "$settings"
      for side in $(if ((run % 2)); then echo ours theirs; else echo theirs ours; fi); do
        if [[ $side == ours ]]; then
          read -r k c < <(ours "$picture" "$options" "$extension" "$settings")
        else
          read -r k c < <(theirs "$picture" "$operation" "$argument" "$extension")
        fi
        peaks[$side $picture $name]+="$k "
        cpu[$side $picture $name]+="$c "
      done
      check "$picture" "$name" "$extension" "$operation"
    done
  done
done
value() { printf '%s\n' $1 | median; }
printf '%-7s %-10s %10s %10s %7s %10s %10s\n' picture case "ours MiB" "vips MiB" ratio "ours cpu" "vips cpu"
for picture in page photo; do
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    o=$(value "${peaks[ours $picture $name]}") t=$(value "${peaks[theirs $picture $name]}")
    printf '%-7s %-10s %10.1f %10.1f %6.2fx %9.2fs %9.2fs\n' "$picture" "$name" \
      "$(echo "$o / 1024" | bc -l)" "$(echo "$t / 1024" | bc -l)" "$(echo "$o / $t" | bc -l)" \
      "$(value "${cpu[ours $picture $name]}")" "$(value "${cpu[theirs $picture $name]}")"
  done
done
