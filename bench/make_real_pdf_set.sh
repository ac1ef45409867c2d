#!/usr/bin/env bash
# Gathers real documents for bench_pdf_render (QV_BENCH_PDF_FOLDER) into a folder: the manuals in
# PDF that Debian's documentation packages ship (r-doc-pdf, asymptote-doc, gnuplot-doc,
# octave-doc; apt-get install them first), cut to a few pages each with qpdf so that a round
# stays short: TeX text in Type 1 fonts, a Quartz export in TrueType, an office export, vector
# plots, shadings and embedded JPEG and flate pictures. Files that are missing are skipped.
#
# Usage: bench/make_real_pdf_set.sh FOLDER, then
#   QV_BENCH_PDF_FOLDER=FOLDER QV_BENCH_REAL_ONLY=1 build/bench/bench_pdf_render
set -euo pipefail
out=${1:?usage: $0 FOLDER}
mkdir -p "$out"
doc=/usr/share/doc R=/usr/share/R/doc/manual
# name, source, pages
while read -r name source pages; do
  [[ -r $source ]] || { echo "skipped $name: no $source" >&2; continue; }
  if [[ $pages == all ]]; then
    cp "$source" "$out/$name.pdf"
  else
    qpdf --empty --pages "$source" "$pages" -- "$out/$name.pdf" || echo "skipped $name" >&2
  fi
done <<LIST
01-matplotlib /usr/share/matplotlib/mpl-data/images/matplotlib.pdf all
02-office-err /usr/lib/libreoffice/share/xpdfimport/xpdfimport_err.pdf all
04-quartz-mie $doc/libimage-exiftool-perl/html/MIE1.1-20070121.pdf 1-8
05-mime-spec $doc/shared-mime-info/shared-mime-info-spec.pdf 1-8
06-libtasn1 $doc/libtasn1-doc/libtasn1.pdf 1-8
07-r-intro $R/R-intro.pdf 1-8
08-r-exts $R/R-exts.pdf 40-47
09-r-refman $R/refman.pdf 100-107
10-octave-cover $doc/octave/octave.pdf 1-4
11-octave-refcard $doc/octave/refcard-a4.pdf 1-3
12-asy-refcard $doc/asymptote/asyRefCard.pdf 1-3
13-asy-images $doc/asymptote/asymptote.pdf 135-138
14-asy-figures $doc/asymptote/asymptote.pdf 160-166
15-asy-cad $doc/asymptote/CAD.pdf 1-7
16-asy-latex $doc/asymptote/asy-latex.pdf 1-8
17-asy-graphs $doc/asymptote/asymptote.pdf 20-27
18-gnuplot $doc/gnuplot/gnuplot.pdf 1-8
19-liboctave $doc/octave/liboctave.pdf 1-8
20-r-faq $R/R-FAQ.pdf 1-8
LIST
# The office suite's own CV template, exported (03-office-cv), when the suite is installed.
template=/usr/lib/libreoffice/share/template/common/personal/CV.ott
if [[ -x /usr/bin/soffice && -r $template ]]; then
  work=$(mktemp -d)
  cp "$template" "$work/03-office-cv.ott"
  soffice "-env:UserInstallation=file://$work/profile" --headless --convert-to pdf --outdir "$out" \
    "$work/03-office-cv.ott" >/dev/null 2>&1 || echo "skipped 03-office-cv" >&2
  rm -rf "$work"
fi
ls "$out"
