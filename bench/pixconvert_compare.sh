#!/usr/bin/env bash
# Whole-run comparison of pixconvert with the tools people use instead, on a
# 1000 x 1000 colour PNG put through floyd-steinberg into a WBMP:
#  - netpbm: pngtopnm | ppmtopgm | pamditherbw -fs | pbmtowbmp, its four
#    processes counted each and summed;
#  - ImageMagick: convert in.png -dither FloydSteinberg -monochrome out.wbmp;
#  - Pillow: Image.open(...).convert('1').save(...), counted as the run of
#    that script less the run of the same interpreter importing PIL.Image
#    and stopping (its start and imports left out);
# on two pictures (below), and a 4000 x 3000 JPEG fitted to 128 x 64.
#
#   bench/pixconvert_compare.sh [build directory]   (default: build/bench)
#
# Instructions are callgrind's for one whole run, start-up and exit
# included; peak memory is the highest resident set of three runs
# (/usr/bin/time). Needs valgrind, netpbm, imagemagick, python3-pil, bc, time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/bench}")
exe=$build/app/pixconvert
python=/usr/bin/python3
for tool in valgrind pngtopnm ppmtopgm pamditherbw pbmtowbmp convert bc /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "pixconvert_compare: $tool is missing (apt-get install valgrind netpbm imagemagick time)" >&2
    exit 1
  }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "pixconvert_compare: no Pillow (apt-get install python3-pil)" >&2; exit 1; }
[[ -x $exe ]] || { echo "pixconvert_compare: no $exe (cmake --workflow --preset bench)" >&2; exit 1; }

# ImageMagick's own program, not a wrapper that may stand first on PATH.
magick=/usr/bin/convert
[[ -x $magick ]] || magick=$(command -v convert)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck source=bench/measure.sh
source "$root/bench/measure.sh"

# The pictures, the same at every run: a plasma fractal (colour noise that
# compresses badly: 5 MB of PNG) and ImageMagick's built-in logo scaled to
# 1000 x 1000 (flat colours and edges: 0.2 MB), then a 4000 x 3000 JPEG.
"$magick" -seed 1 -size 1000x1000 plasma:fractal plasma.png
"$magick" logo: -resize '1000x1000!' logo.png
"$magick" -seed 2 -size 4000x3000 plasma:fractal -quality 90 photo.jpg

cat >pil_full.py <<'PY'
import sys
from PIL import Image
Image.open(sys.argv[1]).convert("1").save("pil.pbm")
PY
cat >pil_start.py <<'PY'
import sys
from PIL import Image
PY

rgba_kb=$((1000 * 1000 * 4 / 1024))
printf '%-12s %-34s %14s %9s\n' picture program instructions "ours/it"
for picture in plasma.png logo.png; do
  ours=$(instructions "$exe" "$picture" ours.wbmp)
  ours_kb=$(peak_kb "$exe" "$picture" ours.wbmp)
  a=$(instructions_into in.ppm pngtopnm "$picture")
  b=$(instructions_into in.pgm ppmtopgm in.ppm)
  c=$(instructions_into in.pbm pamditherbw -fs in.pgm)
  d=$(instructions_into netpbm.wbmp pbmtowbmp in.pbm)
  netpbm=$((a + b + c + d))
  im=$(instructions "$magick" "$picture" -dither FloydSteinberg -monochrome magick.wbmp)
  pil=$(($(instructions "$python" pil_full.py "$picture") - $(instructions "$python" pil_start.py "$picture")))
  # Our bits are Pillow's convert('L').convert('1'), always.
  same=$("$python" -c '
import sys
from PIL import Image
ours = open("ours.wbmp", "rb").read()[6:]
print(ours == Image.open(sys.argv[1]).convert("L").convert("1").tobytes())' "$picture")
  printf '%-12s %-34s %14d %9s\n' "$picture" "pixconvert" "$ours" 1
  printf '%-12s %-34s %14d %9.3f\n' "" "netpbm pipeline (4 processes)" "$netpbm" "$(echo "$ours / $netpbm" | bc -l)"
  printf '%-12s %-34s %14d %9.3f\n' "" "ImageMagick convert" "$im" "$(echo "$ours / $im" | bc -l)"
  printf '%-12s %-34s %14d %9.3f\n' "" "Pillow, less its start" "$pil" "$(echo "$ours / $pil" | bc -l)"
  printf '%-12s peak %d KiB (RGBA + 1 MiB: %d KiB); the bits of Pillow convert(L).convert(1): %s\n' \
    "" "$ours_kb" $((rgba_kb + 1024)) "$same"
done
fit=$(instructions "$exe" photo.jpg fit.wbmp --fit 128x64)
fit_kb=$(peak_kb "$exe" photo.jpg fit.wbmp --fit 128x64)
printf '4000 x 3000 JPEG --fit 128x64: %d instructions, peak %d KiB\n' "$fit" "$fit_kb"
