#!/usr/bin/env bash
# Times the whole program as a user's script runs it, on real photographs (the JPEGs of Debian's
# mate-backgrounds, 1280 x 1024 to 5640 x 3172), against its peers, every tool interleaved in
# each run; whole processes, start-up included; medians of the runs; peak memory is the largest
# resident set of one process and processor time the user and system time of all processes
# (GNU time). Nine tables (QV_BENCH_TABLES names some of them: "batch small fax bomb big pdf
# pdf72 many crops"):
#   batch: quorvanta -Add <folder> -OutputFormat JPG -Percent 25 -Downscale 1 -Convert -Exit under
#     Xvfb against vipsthumbnail (one process per file, as many at once as the program has
#     workers, one thread each) and ImageMagick's mogrify (one process, held to as many threads);
#   one small file: the same command line over one 640 x 400 photograph against one vipsthumbnail;
#   a fax page: the same over a blank 11200 x 10000 page in CCITT Group 4 (1.3 KiB, 112 Mpx),
#     which a bilevel page shrunk while read never holds at full size, against one vipsthumbnail;
#   a PNG bomb: the same over one opaque 16384 x 16384 RGBA PNG of one colour (1 MiB, 268 Mpx, 1 GiB
#     decoded), whose rows a shrink takes one by one, against one vipsthumbnail, `vips resize` and
#     ImageMagick's convert (its policy's limits raised for this one picture, held to the threads);
#   a big photograph: the same over one 4:2:0 JPEG of 100 Mpx (the largest photograph enlarged
#     by libvips, quality 90) against one vipsthumbnail and `vips resize`;
#   a PDF page: quorvanta -Add page.pdf -OutputFormat PNG over one Letter page of shapes and text
#     (drawn at 300 dpi in a fresh home) against mutool draw and pdftoppm into PNG at the same
#     resolution, checked against mutool's picture;
#   the same PDF page at 72 dpi (pdf72): the program's home then starts from a settings file
#     asking for that resolution, made once by an untimed run;
#   many small files: the batch's command line over 1,000 small JPEGs (the photographs shrunk
#     to 400 to 800 pixels wide, each copied to 1,000 names) against vipsthumbnail given whole
#     lists (the files of one box size cut into one share per worker, a process per share, as
#     many at once as workers), with files per second and the cores kept busy; the PSNR is
#     checked on every 50th file;
#   distinct crops: the batch's command line at 50 % over 1,000 distinct 640 x 480 crops of the
#     photographs (tiles of each at four scales, on four offset grids) against vipsthumbnail
#     given whole lists as above; besides files per second and cores busy, one more run of the
#     program under perf counts how often its main thread woke (each wake takes a worker's core
#     when the workers fill the cores) and how often its workers were switched out while ready.
# Every tool's outputs of its first run are checked: their count, size and PSNR against a full
# decode shrunk by ImageMagick's Lanczos-3 to the output's own size.
# -Downscale 1 asks for the smoothing shrink, the work the peers do; QV_BENCH_DOWNSCALE=0 times
# the stored default (sharp square pixels) instead.
#
# Usage: bench/bench_command_line_convert.sh [path to quorvanta] (default: build/app/quorvanta,
# the release build). QV_BENCH_BASELINE names another build of the program (an earlier commit's),
# timed in both tables as "baseline", interleaved with the others. QV_BENCH_CPUS (a taskset list)
# pins every tool to those cores, the workers of every side one a core. QV_BENCH_STRESS=N keeps N
# busy-loop processes (stress) in a session of their own on the same cores while the tools run:
# the share of the cores each side takes beside other work, and at the end the share as many busy
# loops as workers are given in the benchmark's session. QV_BENCH_COLD=1 drops the sources from the page cache before
# every run of every tool, so that each reads them from the disk. QV_BENCH_PDF names a one-page PDF
# the PDF tables time instead of their generated page. Needs Xvfb, ImageMagick,
# libvips-tools, GNU time and mate-backgrounds (QV_BENCH_PHOTOS names another folder of JPEG
# photographs).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorvanta}
baseline=${QV_BENCH_BASELINE:-}
runs=${QV_BENCH_RUNS:-5}
display=${QV_BENCH_DISPLAY:-:77}
photo_dir=${QV_BENCH_PHOTOS:-/usr/share/backgrounds/mate}
# QV_BENCH_CPUS (a taskset list, e.g. 2,3) pins every tool to those cores.
cpus=${QV_BENCH_CPUS:-}
pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")
# The workers the program's batch takes: the processors this process may run on, at most 16.
threads=$("${pin[@]}" nproc)
(( threads > 16 )) && threads=16

source bench/bench_common.sh
bench_require Xvfb convert compare identify vips vipsthumbnail mogrify mutool pdftoppm /usr/bin/time bc
bench_make_work

photos=$work/photos
small=$work/small
fax=$work/fax
bomb=$work/bomb
big=$work/big
pdf=$work/pdf
many=$work/many
tables=${QV_BENCH_TABLES:-batch small fax bomb big pdf pdf72 many}
many_count=${QV_BENCH_MANY:-1000}
crops=$work/crops
crops_count=${QV_BENCH_CROPS:-1000}
# The resolution the program draws a PDF page at in a fresh home, which its peers are given too.
pdf_dpi=${QV_BENCH_PDF_DPI:-300}
# The resolution of a table's PDF page: the pdf72 table's, or the pdf table's.
table_dpi() { if [[ $1 == pdf72 ]]; then echo 72; else echo "$pdf_dpi"; fi; }
mkdir -p "$photos" "$small" "$fax" "$bomb" "$big" "$pdf" "$many" "$crops"
mapfile -t found < <(find "$photo_dir" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort)
(( ${#found[@]} > 0 )) || { echo "no photographs under $photo_dir (apt-get install mate-backgrounds)" >&2; exit 1; }
i=0
for f in "${found[@]}"; do
  i=$((i + 1))
  cp "$f" "$photos/photo$(printf %02d "$i").jpg"
done
count=${#found[@]}
convert "${found[0]}" -resize 640x400 -quality 90 "$small/small.jpg"
if [[ " $tables " == *" big "* ]]; then
  # The largest photograph enlarged to some 100 Mpx.
  largest=$(for f in "$photos"/*.jpg; do echo "$(( $(vipsheader -f width "$f") * $(vipsheader -f height "$f") )) $f"; done |
    sort -n | tail -n 1 | cut -d' ' -f2)
  scale=$(echo "sqrt(100000000 / ($(vipsheader -f width "$largest") * $(vipsheader -f height "$largest")))" | bc -l)
  # Chroma halved both ways, as cameras write it (libvips' own choice at quality 90 keeps it whole).
  vips resize "$largest" "$big/big.jpg[Q=90,subsample-mode=on]" "$scale"
fi
if [[ " $tables " == *" many "* ]]; then
  # A few small photographs of different sizes, each copied to its share of the names.
  sizes=(400 480 560 640 720 800)
  n=0
  for f in "${found[@]}"; do
    width=${sizes[$((n % ${#sizes[@]}))]}
    convert "$f" -resize "${width}x" -quality 90 "$work/many-$n.jpg"
    n=$((n + 1))
    (( n == 12 )) && break
  done
  for ((k = 0; k < many_count; k++)); do
    cp "$work/many-$((k % n)).jpg" "$many/small$(printf %04d "$k").jpg"
  done
fi
if [[ " $tables " == *" crops "* ]]; then
  # Every whole 640 x 480 tile of each photograph at 100, 85, 70 and 50 %, on grids offset by half
  # a tile each way: no two alike.
  tiles=$work/tiles
  mkdir -p "$tiles"
  n=0
  for f in "${found[@]}"; do
    for scale in 100 85 70 50; do
      n=$((n + 1))
      convert "$f" -resize "$scale%" -write mpr:s +delete \
        \( mpr:s -crop 640x480 \) \( mpr:s -crop +320+0 +repage -crop 640x480 \) \
        \( mpr:s -crop +0+240 +repage -crop 640x480 \) \( mpr:s -crop +320+240 +repage -crop 640x480 \) \
        +repage -quality 90 "$tiles/t$(printf %03d "$n")-%03d.jpg"
    done
  done
  identify -ping -format '%i %w %h\n' "$tiles"/*.jpg | awk '$2 != 640 || $3 != 480 { print $1 }' | xargs -r rm
  # Spread over the photographs, not one photograph's tiles after another's.
  mapfile -t tiled < <(find "$tiles" -name '*.jpg' | sort | awk '{ print (NR * 7919) % 1000003, $0 }' | sort -n | cut -d' ' -f2)
  (( ${#tiled[@]} >= crops_count )) || { echo "only ${#tiled[@]} distinct crops" >&2; exit 1; }
  for ((k = 0; k < crops_count; k++)); do mv "${tiled[$k]}" "$crops/crop$(printf %04d "$k").jpg"; done
  rm -rf "$tiles"
fi
# Each row one vertical-mode code of a single bit, then the end of the facsimile block.
python3 - "$fax/fax.tif" <<'PY'
import struct, sys
w, h = 11200, 10000
codes = b"\xff" * ((h + 7) // 8) + b"\x00\x10\x01"
entries = [(256, 4, w), (257, 4, h), (258, 3, 1), (259, 3, 4), (262, 3, 0),
           (273, 4, 8 + 2 + 8 * 12 + 4), (278, 4, h), (279, 4, len(codes))]
out = b"II*\0" + struct.pack("<IH", 8, len(entries))
for tag, kind, value in entries:
    out += struct.pack("<HHI", tag, kind, 1) + struct.pack("<HH" if kind == 3 else "<I", *((value, 0) if kind == 3 else (value,)))
open(sys.argv[1], "wb").write(out + struct.pack("<I", 0) + codes)
PY

# Every row filtered "Up" after the first: all zeros, which deflate to a thousandth.
python3 - "$bomb/bomb.png" <<'PY'
import struct, sys, zlib
side = 16384
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
packer = zlib.compressobj(9)
first = b"\x00" + b"\x30\x60\x90\xff" * side
rest = b"\x02" + bytes(4 * side)
data = packer.compress(first) + b"".join(packer.compress(rest) for _ in range(side - 1)) + packer.flush()
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
open(sys.argv[1], "wb").write(png + chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
# One Letter page of shapes and a line of text in a standard font, or the one-page PDF that
# QV_BENCH_PDF names (a real page: bench/make_real_pdf_set.sh, one page cut out with qpdf).
if [[ -n ${QV_BENCH_PDF:-} ]]; then
  cp "$QV_BENCH_PDF" "$pdf/page.pdf"
else
  PYTHONPATH=bench python3 -c 'import sys, bench_pdf_documents as d; open(sys.argv[1], "wb").write(d.normal(1))' \
    "$pdf/page.pdf"
fi
# ImageMagick's own policy refuses the bomb: a copy whose limits let it through, for its figures.
bench_magick_policy "$work/magick"

Xvfb "$display" -screen 0 1600x1200x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# "seconds peak-KiB user system" of the command run under GNU time; with $perf_out set, the
# command's task switches are recorded there (perf), and the time taken is not the run's own.
timed() {
  [[ -n ${perf_out:-} ]] && set -- perf record -q -e sched:sched_switch -o "$perf_out" -- "$@"
  "${pin[@]}" /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}

# quorvanta (or the program named second) over a folder or file into $work/out.
# The program's command line (its options after the program) in a fresh private home.
run_program() {
  local binary=$1 home=$work/home out=$work/out
  shift
  rm -rf "$home" "$out"
  mkdir -p "$home/run" "$home/config" "$out"
  chmod 700 "$home/run"
  # A table's own settings (seeded: a settings file) take the place of a fresh home's.
  [[ -n ${seeded:-} ]] && cp "$seeded" "$home/config/com.ostrelsoftware.quorvanta.plist"
  timed env DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" ASAN_OPTIONS=detect_leaks=0 \
    "$binary" "$@" -OutputFolder "$out" -Overwrite 1 -SelectAll -Convert -Exit
}
run_quorvanta() {
  run_program "${2:-$program}" -Add "$1" -OutputFormat JPG -Percent 25 -Downscale "${QV_BENCH_DOWNSCALE:-1}" \
    -JPEG_Quality 85
}
batch_quorvanta() { run_quorvanta "$photos"; }
small_quorvanta() { run_quorvanta "$small/small.jpg"; }
batch_baseline() { run_quorvanta "$photos" "$baseline"; }
small_baseline() { run_quorvanta "$small/small.jpg" "$baseline"; }
big_baseline() { run_quorvanta "$big/big.jpg" "$baseline"; }
many_baseline() { run_quorvanta "$many" "$baseline"; }
pdf_baseline() { run_program "$baseline" -Add "$pdf/page.pdf" -OutputFormat PNG; }
fax_quorvanta() { run_quorvanta "$fax/fax.tif"; }
bomb_quorvanta() { run_quorvanta "$bomb/bomb.png"; }
big_quorvanta() { run_quorvanta "$big/big.jpg"; }
many_quorvanta() { run_quorvanta "$many"; }
crops_quorvanta() {
  run_program "${1:-$program}" -Add "$crops" -OutputFormat JPG -Percent 50 -Downscale "${QV_BENCH_DOWNSCALE:-1}" \
    -JPEG_Quality 85
}
crops_baseline() { crops_quorvanta "$baseline"; }
pdf_quorvanta() { run_program "$program" -Add "$pdf/page.pdf" -OutputFormat PNG; }
pdf_mutool() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  timed mutool draw -r "${1:-$pdf_dpi}" -o "$work/out/page.png" "$pdf/page.pdf"
}
pdf_pdftoppm() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  timed pdftoppm -r "${1:-$pdf_dpi}" -png -singlefile "$pdf/page.pdf" "$work/out/page"
}
# The settings a run in a fresh home writes, asking for PDF pages at $1 dots per inch (a scripted
# run stores no options of its own: the resolution and the first vector file's 300 dpi are set
# here).
settings_for_dpi() {
  local file=$work/settings-$1.plist
  if [[ ! -s $file ]]; then
    run_program "$program" -Add "$pdf/page.pdf" -OutputFormat PNG >/dev/null
    awk -v dpi="$1" '/<key>Options\/(DPI|First DPI)<\/key>/ { skip = 2 } skip > 0 { skip--; next }
      { print } /^<dict>$/ && !n++ {
        printf "\t<key>Options/DPI</key>\n\t<string>%d</string>\n", dpi
        printf "\t<key>Options/First DPI</key>\n\t<string>0</string>\n" }
      END { if (n != 1) exit 1 }' "$work/home/config/com.ostrelsoftware.quorvanta.plist" >"$file" ||
      { echo "no settings dictionary in the program's settings" >&2; exit 1; }
  fi
  echo "$file"
}
pdf72_quorvanta() { seeded=$(settings_for_dpi 72) pdf_quorvanta; }
pdf72_baseline() { seeded=$(settings_for_dpi 72) pdf_baseline; }
pdf72_mutool() { pdf_mutool 72; }
pdf72_pdftoppm() { pdf_pdftoppm 72; }

# vipsthumbnail into a box of a quarter of each side (read before the clock starts), one
# process per file, one thread each.
run_vips() {
  local folder=$1 out=$work/out
  rm -rf "$out"
  mkdir -p "$out"
  local sizes=$work/sizes-$(basename "$folder")
  if [[ ! -s $sizes ]]; then
    for f in "$folder"/*; do
      echo "$f $(( ($(vipsheader -f width "$f") + 2) / 4 ))x$(( ($(vipsheader -f height "$f") + 2) / 4 ))"
    done >"$sizes"
  fi
  VIPS_CONCURRENCY=1 timed xargs -P "$threads" -L 1 \
    sh -c 'vipsthumbnail "$2" --size "$3" -o "$1/%s.jpg[Q=85]"' _ "$out" <"$sizes"
}
batch_vips() { run_vips "$photos"; }
small_vips() { run_vips "$small"; }
fax_vips() { run_vips "$fax"; }
bomb_vips() { run_vips "$bomb"; }
big_vips() { run_vips "$big"; }
# Many small files as vipsthumbnail is best given them: every file of one box size in one list,
# each list cut into one share per worker, and one process per share (as many at once as
# workers), so that its start-up is paid per share, not per file. $1 the folder, $2 the divisor
# of each side.
shared_vips() {
  local folder=$1 divisor=$2 out=$work/out name=${1##*/}
  local lists=$work/$name-lists sizes=$work/sizes-$name
  rm -rf "$out"
  mkdir -p "$out"
  if [[ ! -s $sizes ]]; then
    # One process reads every header: two per file took minutes on a busy machine.
    identify -ping -format '%i %w %h\n' "$folder"/* |
      awk -v d="$divisor" '{ printf "%s %dx%d\n", $1, int(($2 + d / 2) / d), int(($3 + d / 2) / d) }' >"$sizes"
  fi
  if [[ ! -d $lists ]]; then
    mkdir -p "$lists"
    awk -v dir="$lists" -v shares="$threads" '{ n[$2]++; print $1 > (dir "/" $2 "." (n[$2] % shares)) }' "$sizes"
    local share box
    for share in "$lists"/*; do
      box=${share##*/}
      echo "${box%.*} $share"
    done >"$work/$name-shares"
  fi
  VIPS_CONCURRENCY=1 timed xargs -P "$threads" -L 1 \
    sh -c 'xargs -a "$3" vipsthumbnail --size "$2" -o "$1/%s.jpg[Q=85]"' _ "$out" <"$work/$name-shares"
}
many_vips() { shared_vips "$many" 4; }
crops_vips() { shared_vips "$crops" 2; }
big_vips_resize() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  VIPS_CONCURRENCY=$threads timed vips resize "$big/big.jpg" "$work/out/big.jpg[Q=85]" 0.25
}
bomb_vips_resize() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  VIPS_CONCURRENCY=$threads timed vips resize "$bomb/bomb.png" "$work/out/bomb.jpg[Q=85]" 0.25
}
bomb_convert() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  MAGICK_CONFIGURE_PATH=$work/magick MAGICK_THREAD_LIMIT=$threads timed \
    /usr/bin/convert "$bomb/bomb.png" -resize 25% -quality 85 "$work/out/bomb.jpg"
}

batch_mogrify() {
  local out=$work/out
  rm -rf "$out"
  mkdir -p "$out"
  MAGICK_THREAD_LIMIT=$threads timed mogrify -path "$out" -resize 25% -quality 85 "$photos"/*.jpg
}

# Checks the outputs in $work/out against their sources in $1: "files KiB-per-file least-PSNR
# mean-PSNR"; every output is counted and measured, its PSNR taken on every $2-th (default 1); a
# PDF page's against mutool's drawing at $3 dots per inch.
check_outputs() {
  local sources=$1 every=${2:-1} dpi=${3:-$pdf_dpi} out=$work/out n=0 checked=0 kib=0 least=99 sum=0
  for source in "$sources"/*; do
    local name output
    name=$(basename "${source%.*}")
    output=$out/$name.jpg
    [[ $source == *.pdf ]] && output=$out/$name.png
    [[ -s $output ]] || { echo "missing output $output" >&2; return 1; }
    n=$((n + 1))
    kib=$(echo "$kib + $(stat -c %s "$output") / 1024" | bc -l)
    (( (n - 1) % every == 0 )) || continue
    local size psnr
    size=$(identify -format '%wx%h' "$output")
    if [[ $source == *.pdf ]]; then
      # A page is judged against mutool's drawing of it at the same size.
      mutool draw -r "$dpi" -o "$work/reference.png" "$source" 2>/dev/null
      # Drawn at another resolution, it is not the page asked for (a page of fractional points
      # may round a pixel apart).
      local reference
      reference=$(identify -format '%w %h' "$work/reference.png")
      (( ${reference% *} - ${size%x*} <= 1 && ${size%x*} - ${reference% *} <= 1 &&
         ${reference#* } - ${size#*x} <= 1 && ${size#*x} - ${reference#* } <= 1 )) ||
        { echo "$output is $size, not the page at $dpi dpi" >&2; return 1; }
      convert "$work/reference.png" -resize "$size!" "$work/reference.ppm"
    else
      # ImageMagick refuses a page past its resource limits (the fax page): libvips's Lanczos-3 then.
      convert "$source" -filter Lanczos -resize "$size!" "$work/reference.ppm" 2>/dev/null ||
        vips thumbnail "$source" "$work/reference.ppm" "${size%x*}" --height "${size#*x}" --size force
    fi
    psnr=$(compare -metric PSNR "$work/reference.ppm" "$output" null: 2>&1 || true)
    [[ $psnr == inf* ]] && psnr=99
    checked=$((checked + 1))
    sum=$(echo "$sum + $psnr" | bc -l)
    least=$(echo "if ($psnr < $least) $psnr else $least" | bc -l)
  done
  printf '%d %.1f %.2f %.2f\n' "$n" "$(echo "$kib / $n" | bc -l)" "$least" "$(echo "$sum / $checked" | bc -l)"
}

# Drops the files' pages from the page cache (theirs alone, no privilege needed): each tool then
# reads its sources from the disk.
evict_pages() {
  find "$1" -type f -print0 | xargs -0 python3 -c '
import os, sys
for name in sys.argv[1:]:
    fd = os.open(name, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)'
}

declare -A seconds peaks cpus checks
measure() {  # table tool function sources files
  local key="$1 $2" fn=$3 sources=$4 files=$5
  local s k u y
  [[ -n ${QV_BENCH_COLD:-} ]] && evict_pages "$sources"
  read -r s k u y < <($fn)
  seconds[$key]+="$s "
  peaks[$key]+="$k "
  cpus[$key]+="$(echo "$u + $y" | bc -l) "
  if [[ -z ${checks[$key]:-} ]]; then
    checks[$key]=$(check_outputs "$sources" "$([[ $1 == many || $1 == crops ]] && echo 50 || echo 1)" "$(table_dpi "$1")")
    local n=${checks[$key]%% *}
    (( n == files )) || { echo "$key wrote $n files of $files" >&2; exit 1; }
  fi
}

report() {  # table tool files
  local key="$1 $2" files=$3 s k c n kib least mean
  s=$(printf '%s\n' ${seconds[$key]} | median)
  k=$(printf '%s\n' ${peaks[$key]} | median)
  c=$(printf '%s\n' ${cpus[$key]} | median)
  read -r n kib least mean <<<"${checks[$key]}"
  printf '  %-14s %6.2f s  peak %6.0f MiB  processor %5.0f ms per file  %7.1f KiB per file  PSNR %.2f dB (least %.2f)' \
    "$2" "$s" "$(echo "$k / 1024" | bc -l)" "$(echo "$c * 1000 / $files" | bc -l)" "$kib" "$mean" "$least"
  # Files a second, and how many cores the run kept busy on the average.
  (( files > 1 )) && printf '  %.1f files/s, %.2f cores busy' "$(echo "$files / $s" | bc -l)" "$(echo "$c / $s" | bc -l)"
  printf '\n'
}

ratio() {  # table tool peer
  local a="$1 $2" b="$1 $3"
  local sa sb ka kb ca cb
  sa=$(printf '%s\n' ${seconds[$a]} | median)
  sb=$(printf '%s\n' ${seconds[$b]} | median)
  ka=$(printf '%s\n' ${peaks[$a]} | median)
  kb=$(printf '%s\n' ${peaks[$b]} | median)
  ca=$(printf '%s\n' ${cpus[$a]} | median)
  cb=$(printf '%s\n' ${cpus[$b]} | median)
  printf '  %s/%s: time %.2fx, processor %.2fx, peak memory %.2fx\n' "$2" "$3" "$(echo "$sa / $sb" | bc -l)" \
    "$(echo "$ca / $cb" | bc -l)" "$(echo "$ka / $kb" | bc -l)"
}

echo "$count photographs under $photo_dir -> JPEG at 25 %, $threads workers on every side${cpus:+ (cores $cpus)}," \
  "medians of $runs interleaved runs, load: $(cut -d' ' -f1-3 /proc/loadavg)"
# The tools of a table take turns at going first: on a busy machine the program's run straight
# after another of its runs took a tenth longer, whichever build it was.
batch_steps=("batch quorvanta batch_quorvanta $photos $count" "batch vipsthumbnail batch_vips $photos $count"
             "batch mogrify batch_mogrify $photos $count")
small_steps=("small quorvanta small_quorvanta $small 1" "small vipsthumbnail small_vips $small 1")
fax_steps=("fax quorvanta fax_quorvanta $fax 1" "fax vipsthumbnail fax_vips $fax 1")
bomb_steps=("bomb quorvanta bomb_quorvanta $bomb 1" "bomb vipsthumbnail bomb_vips $bomb 1"
            "bomb vips-resize bomb_vips_resize $bomb 1" "bomb convert bomb_convert $bomb 1")
big_steps=("big quorvanta big_quorvanta $big 1" "big vipsthumbnail big_vips $big 1"
           "big vips-resize big_vips_resize $big 1")
pdf_steps=("pdf quorvanta pdf_quorvanta $pdf 1" "pdf mutool pdf_mutool $pdf 1" "pdf pdftoppm pdf_pdftoppm $pdf 1")
pdf72_steps=("pdf72 quorvanta pdf72_quorvanta $pdf 1" "pdf72 mutool pdf72_mutool $pdf 1"
             "pdf72 pdftoppm pdf72_pdftoppm $pdf 1")
many_steps=("many quorvanta many_quorvanta $many $many_count" "many vipsthumbnail many_vips $many $many_count")
crops_steps=("crops quorvanta crops_quorvanta $crops $crops_count" "crops vipsthumbnail crops_vips $crops $crops_count")
if [[ -n $baseline ]]; then
  batch_steps+=("batch baseline batch_baseline $photos $count")
  small_steps+=("small baseline small_baseline $small 1")
  big_steps+=("big baseline big_baseline $big 1")
  pdf_steps+=("pdf baseline pdf_baseline $pdf 1")
  pdf72_steps+=("pdf72 baseline pdf72_baseline $pdf 1")
  many_steps+=("many baseline many_baseline $many $many_count")
  crops_steps+=("crops baseline crops_baseline $crops $crops_count")
fi
stress_pid=
if [[ -n ${QV_BENCH_STRESS:-} ]]; then
  # A group of its own: its workers go with it.
  "${pin[@]}" setsid stress -c "$QV_BENCH_STRESS" >/dev/null 2>&1 &
  stress_pid=$!
  trap '[[ -n $stress_pid ]] && kill -- "-$stress_pid" 2>/dev/null; bench_cleanup' EXIT
  echo "beside $QV_BENCH_STRESS busy-loop processes on the same cores"
fi
for run in $(seq "$runs"); do
  for table in $tables; do
    steps=${table}_steps
    declare -n list=$steps
    for ((i = 0; i < ${#list[@]}; i++)); do
      # shellcheck disable=SC2086  # the step's words are the measure's arguments
      measure ${list[(run + i) % ${#list[@]}]}
    done
    unset -n list
  done
done
# "main-wakes worker-switches" of one run of a table's program step: how often its main thread
# went to sleep (each sleep ends in a wake), and how often its other threads were switched out
# while ready to run.
task_switches() {
  perf_out=$work/perf.data "$@" >/dev/null
  perf script -i "$work/perf.data" -F comm,pid,tid,trace 2>/dev/null | awk '
    $1 ~ /^quorvanta/ { split($2, ids, "/"); main = ids[1] }
    { split($2, ids, "/"); pid[NR] = ids[1]; tid[NR] = ids[2]; state[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        if (pid[i] != main) continue
        match(state[i], /prev_state=[A-Z+]*/)
        s = substr(state[i], RSTART + 11, RLENGTH - 11)
        if (tid[i] == main && s !~ /^R/) wakes++
        if (tid[i] != main && s ~ /^R/) switched++
      }
      printf "%d %d\n", wakes, switched
    }'
  rm -f "$work/perf.data"
}
if [[ " $tables " == *" batch "* ]]; then
  echo "batch of $count:"
  report batch quorvanta "$count"
  report batch vipsthumbnail "$count"
  report batch mogrify "$count"
  ratio batch quorvanta vipsthumbnail
  ratio batch quorvanta mogrify
  if [[ -n $baseline ]]; then
    report batch baseline "$count"
    ratio batch quorvanta baseline
  fi
fi
if [[ " $tables " == *" small "* ]]; then
  echo "one small file (640 x 400):"
  report small quorvanta 1
  report small vipsthumbnail 1
  ratio small quorvanta vipsthumbnail
  if [[ -n $baseline ]]; then
    report small baseline 1
    ratio small quorvanta baseline
    ratio small baseline vipsthumbnail
  fi
fi
if [[ " $tables " == *" fax "* ]]; then
  echo "one fax page (11200 x 10000, Group 4):"
  report fax quorvanta 1
  report fax vipsthumbnail 1
  ratio fax quorvanta vipsthumbnail
fi
if [[ " $tables " == *" bomb "* ]]; then
  echo "one PNG bomb (16384 x 16384 RGBA, $(( $(stat -c %s "$bomb/bomb.png") / 1024 )) KiB):"
  report bomb quorvanta 1
  report bomb vipsthumbnail 1
  report bomb vips-resize 1
  report bomb convert 1
  ratio bomb quorvanta vipsthumbnail
  ratio bomb quorvanta convert
fi
if [[ " $tables " == *" big "* ]]; then
  echo "one big photograph ($(vipsheader -f width "$big/big.jpg") x $(vipsheader -f height "$big/big.jpg")," \
    "$(( $(stat -c %s "$big/big.jpg") / 1048576 )) MiB):"
  for tool in quorvanta vipsthumbnail vips-resize ${baseline:+baseline}; do report big "$tool" 1; done
  ratio big quorvanta vipsthumbnail
  ratio big quorvanta vips-resize
  [[ -n $baseline ]] && ratio big quorvanta baseline
fi
for table in pdf pdf72; do
  [[ " $tables " == *" $table "* ]] || continue
  echo "one PDF page (Letter, $(table_dpi "$table") dpi) to PNG:"
  for tool in quorvanta mutool pdftoppm ${baseline:+baseline}; do report "$table" "$tool" 1; done
  ratio "$table" quorvanta mutool
  ratio "$table" quorvanta pdftoppm
  [[ -n $baseline ]] && ratio "$table" quorvanta baseline
done
if [[ " $tables " == *" many "* ]]; then
  echo "many small files ($many_count JPEGs, 400 to 800 pixels wide):"
  for tool in quorvanta vipsthumbnail ${baseline:+baseline}; do report many "$tool" "$many_count"; done
  ratio many quorvanta vipsthumbnail
  [[ -n $baseline ]] && ratio many quorvanta baseline
fi
if [[ " $tables " == *" crops "* ]]; then
  echo "distinct crops ($crops_count JPEGs, 640 x 480) to 50 %:"
  for tool in quorvanta vipsthumbnail ${baseline:+baseline}; do report crops "$tool" "$crops_count"; done
  ratio crops quorvanta vipsthumbnail
  [[ -n $baseline ]] && ratio crops quorvanta baseline
  if command -v perf >/dev/null; then
    for tool in quorvanta ${baseline:+baseline}; do
      read -r wakes switched < <(task_switches "crops_$tool")
      printf '  %-14s main thread woke %d times (once per %.1f files), workers switched out while ready %d times\n' \
        "$tool" "$wakes" "$(echo "$crops_count / ($wakes + 0.0001)" | bc -l)" "$switched"
    done
  fi
fi
if [[ -n $stress_pid ]]; then
  # What the scheduler gives a program with one busy thread a worker beside the other work: the
  # same busy loops, as many as the workers, in this session. A program with more threads ready
  # than cores (vipsthumbnail runs about a dozen a process) is given more than this.
  fair=$( { /usr/bin/time -f '%e %U %S' "${pin[@]}" stress -c "$threads" -t 3 >/dev/null; } 2>&1 | tail -n 1)
  read -r fair_s fair_u fair_sys <<<"$fair"
  printf '  %d busy-loop processes of this session (one a worker): %.2f cores busy\n' \
    "$threads" "$(echo "($fair_u + $fair_sys) / $fair_s" | bc -l)"
  kill -- "-$stress_pid" 2>/dev/null || true
  stress_pid=
fi
