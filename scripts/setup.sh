#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent: apt-get runs only
# when something is missing, and `apt-get update` only once in that case.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config ccache lld
  libgtest-dev libgmock-dev libbenchmark-dev
  # dbus-run-session: each test that opens real windows runs on a session bus of its own.
  dbus-daemon
  libglib2.0-dev libcairo2-dev libpango1.0-dev libgtk-3-dev
  # The window tests look windows up over an X connection of their own.
  libxcb1-dev
  libfreetype-dev libfontconfig-dev zlib1g-dev
  # OpenSSL's headers; its libraries are bound at run time when TLS, a signature or a PDF cipher
  # first needs them (never linked by the program).
  libssl-dev libssl3
  libavutil-dev libswscale-dev
  # SMTP passwords kept in the desktop's Secret Service.
  libsecret-1-dev
  libjpeg62-turbo-dev libavcodec-dev libavif-dev
  # libheif's declarations for the bound entry points; libpgf for the PGF component built over it;
  # libtiff's for the tests that write camera files; the libraries the system image route binds.
  libheif-dev libpgf-dev libtiff-dev libpng-dev libopenexr-dev
  # The PDF renderer that draws PDF and AI pages into pixels.
  libpoppler-glib-dev
  fonts-dejavu-core fonts-liberation fonts-urw-base35
  xvfb xauth
  zip unzip p7zip-full
  # Codec libraries the program binds at run time (never linked).
  libtiff6 libjpeg62-turbo zlib1g libraw20 libavif15 libheif1 libfreetype6
  libpng16-16 libopenexr-3-1-30 libwebp7 libwebpmux3 libwebpdemux2
  libavcodec59 libavformat59 libavfilter8 libavutil57 libswscale6 libswresample4
  liblcms2-2 libjbig2dec0 libopenjp2-7 libdeflate0
  # Headers of the run-time bindings' declarations; the PDF tests make ICC profiles with lcms2.
  liblcms2-dev libjbig2dec0-dev libopenjp2-7-dev libdeflate-dev
  # DOCX packages are zipped in process by libzip, bound when the first is written.
  libzip-dev libzip4
  # Outline tracing of raster images into SVG, in process (linked).
  libpotrace-dev libpotrace0
  # The desktop icon theme that stands in for the toolbar's pictures, and the loader that draws
  # its scalable icons.
  adwaita-icon-theme librsvg2-common
)
# Independent tools that the tests compare against.
tool_packages=(
  imagemagick ffmpeg libxml2-utils openssl python3 chromium
  tzdata locales
  fontconfig
  qpdf poppler-utils ghostscript jbig2dec libopenjp2-tools libtiff-tools libjpeg-turbo-progs
  librsvg2-bin
  # Writers' ICC files: copies of sRGB in other bytes, and spaces near it (Rec. 709's curve).
  colord-data
  # Checks the desktop entry that the per-user installation writes.
  desktop-file-utils
  # A second PDF renderer that the page-rendering benchmark compares with.
  mupdf-tools
  # PDFs written by an office suite's export (embedded TrueType and Type 1 subsets) for the PDF
  # page tests; Liberation 2 is the TrueType family its documents ask for.
  libreoffice-writer-nogui fonts-liberation2
  # The photographic formats: pngcheck, exrheader, exiftool (djpeg/cjpeg, tiffinfo and
  # opj_decompress come with the packages above).
  pngcheck openexr libimage-exiftool-perl
  # Icon files listed and unpacked by an independent reader (icotool).
  icoutils
  # ILBM pictures written and shown by an independent implementation.
  netpbm
  # A second reader of the built-in codecs' formats (BMP, DDS, PSD); PSD layers composited by
  # an independent reader.
  python3-pil python3-psd-tools
  # Font programs with chosen cmap subtables, glyph names and encodings for the PDF font tests.
  python3-fonttools
  # DjVu pages are converted by ddjvu (and made by c44/djvm in the tests); HEIF/AVIF readers.
  djvulibre-bin libheif-examples libavif-bin
  # Animated PNG and WebP files checked and made by independent tools.
  webp apngdis apngasm
  # Real windows under Xvfb: keys and clicks, screenshots (imagemagick's import), a second
  # clipboard client, GTK 3 forms (a dialog, the widget gallery) to compare the windows' look with.
  xdotool xclip zenity gtk-3-examples
  # A window manager under Xvfb, to see the windows framed and placed as on a desktop.
  openbox
  # Every core kept busy while tests repeat (scripts/test.sh --repeat N --load).
  stress
  # The accessibility bus and its Python client, through which the tests read and drive the
  # windows as a screen reader does.
  at-spi2-core python3-pyatspi
  # A real SMTP server on loopback (STARTTLS, implicit TLS, AUTH) for the mail client's tests.
  python3-aiosmtpd
  # An independent sendmail whose deliveries the mail tests compare with the client's own.
  msmtp
  # A Secret Service on a private session bus for the SMTP password tests.
  gnome-keyring dbus
  # Documents read back by independent readers: DOCX (python3-docx, pandoc), RTF (unrtf), and
  # ASCII art compared with another converter (jp2a).
  python3-docx pandoc unrtf jp2a
  # The tracing programs the in-process outline tracing is compared with.
  potrace
  # Photographs the projected-size tests encode.
  mate-backgrounds
  # Loads the machine while a test that failed only on a busy one is run again and again
  # (`stress --cpu 4 & ctest --repeat until-fail:20 ...`).
  stress
)

# libFuzzer comes with clang's runtime (scripts/fuzz.sh; scripts/test.sh with QV_FUZZ_BUILD=1).
fuzz_packages=(clang libclang-rt-14-dev)

# Re-training the shipped networks (tools/nn/README.md); never needed to build or test.
# The wallpapers give natural photographs to train on (plasma, lomiri, ukui) and to hold out
# (mate, and the five-picture set cut from lomiri's; its page of text comes from libtasn1-doc
# through pdftoppm). The drawn pages of text and line art come from pango and cairo in the
# installed fonts.
training_packages=(python3-torch python3-skimage python3-scipy python3-numpy plasma-workspace-wallpapers
  mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 ukui-wallpapers
  libtasn1-doc poppler-utils python3-gi-cairo gir1.2-pango-1.0 fonts-dejavu-core
  fonts-dejavu-extra fonts-liberation fonts-liberation2 fonts-lato fonts-urw-base35)

# Peers the benchmarks compare with, linked into benchmarks only (scripts/test.sh --release).
bench_packages=(libvips-dev libmagickwand-6.q16-dev librsvg2-dev libgraphicsmagick1-dev
  libvips-tools imagemagick graphicsmagick
  # A small GTK 3 program that bench_startup starts beside the converter.
  gtk-3-examples
  # Peak memory of the processes a benchmark compares (GNU time).
  time
  # The small page of embedded TrueType text that the PDF render benchmark's start-up figures
  # draw (pango-view).
  pango1.0-tools)

want=("${build_packages[@]}")
case "${1:-}" in
  --build-only) ;;
  --fuzz) want+=("${fuzz_packages[@]}") ;;
  --training) want+=("${training_packages[@]}") ;;
  --bench) want+=("${tool_packages[@]}" "${bench_packages[@]}") ;;
  *) want+=("${tool_packages[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
