#!/usr/bin/env bash
# Whole-run comparison of pixconvert with the tools people use instead, on a
# 1000 x 1000 colour PNG put through floyd-steinberg into a WBMP:
#  - netpbm: pngtopnm | ppmtopgm | pamditherbw -fs | pbmtowbmp, its four
#    processes counted each and summed;
#  - ImageMagick: convert in.png -dither FloydSteinberg -monochrome out.wbmp;
#  - Pillow: Image.open(...).convert('1').save(...), counted as the run of
#    that script less the run of the same interpreter importing PIL.Image
#    and stopping (its start and imports left out);
# and a 4000 x 3000 JPEG fitted to 128 x 64.
#
#   bench/pixconvert_compare.sh [build directory]   (default: build/bench)
#
# Instructions are callgrind's for one whole run, start-up and exit
# included; peak memory is the highest resident set of three runs
# (/usr/bin/time). Needs valgrind, netpbm, imagemagick, python3-pil, time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/bench}")
exe=$build/app/pixconvert
python=/usr/bin/python3
for tool in valgrind pngtopnm ppmtopgm pamditherbw pbmtowbmp convert /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "pixconvert_compare: $tool is missing (apt-get install valgrind netpbm imagemagick time)" >&2
    exit 1
  }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "pixconvert_compare: no Pillow (apt-get install python3-pil)" >&2; exit 1; }
[[ -x $exe ]] || { echo "pixconvert_compare: no $exe (cmake --workflow --preset bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.log
  awk '/^summary:/ { print $2 }' cg.out
}
# instructions_into OUT COMMAND...: the same with standard output into OUT.
instructions_into() {
  local out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >"$out" 2>cg.log
  awk '/^summary:/ { print $2 }' cg.out
}
peak_kb() {
  local run peak=0 kb
  for run in 1 2 3; do
    /usr/bin/time -f %M -o time.out "$@" >/dev/null 2>&1
    kb=$(tail -n 1 time.out)
    ((kb > peak)) && peak=$kb
  done
  echo "$peak"
}

# The pictures: a plasma fractal, colour everywhere, the same at every run.
convert -seed 1 -size 1000x1000 plasma:fractal in.png
convert -seed 2 -size 4000x3000 plasma:fractal -quality 90 photo.jpg

ours=$(instructions "$exe" in.png ours.wbmp)
ours_kb=$(peak_kb "$exe" in.png ours.wbmp)

a=$(instructions_into in.ppm pngtopnm in.png)
b=$(instructions_into in.pgm ppmtopgm in.ppm)
c=$(instructions_into in.pbm pamditherbw -fs in.pgm)
d=$(instructions_into netpbm.wbmp pbmtowbmp in.pbm)
netpbm=$((a + b + c + d))

magick=$(instructions convert in.png -dither FloydSteinberg -monochrome magick.wbmp)

cat >pil_full.py <<'PY'
from PIL import Image
Image.open("in.png").convert("1").save("pil.wbmp", "WBMP") if "WBMP" in Image.SAVE else Image.open("in.png").convert("1").save("pil.pbm")
PY
cat >pil_start.py <<'PY'
from PIL import Image
PY
pil=$(($(instructions "$python" pil_full.py) - $(instructions "$python" pil_start.py)))

fit=$(instructions "$exe" photo.jpg fit.wbmp --fit 128x64)
fit_kb=$(peak_kb "$exe" photo.jpg fit.wbmp --fit 128x64)

# Pillow's grey is ours: its convert('L') then convert('1') must give our bits.
"$python" - <<'PY'
from PIL import Image
ours = open("ours.wbmp", "rb").read()[6:]
theirs = Image.open("in.png").convert("L").convert("1").tobytes()
print("same bits as Pillow's convert('L').convert('1'):", ours == theirs)
PY

rgba_kb=$((1000 * 1000 * 4 / 1024))
printf '%-44s %14s %8s\n' "1000 x 1000 colour PNG, floyd-steinberg" "instructions" "ours/it"
printf '%-44s %14d %8s\n' "pixconvert" "$ours" "1"
printf '%-44s %14d %8.3f\n' "netpbm pipeline (4 processes)" "$netpbm" "$(echo "$ours / $netpbm" | bc -l)"
printf '%-44s %14d %8.3f\n' "ImageMagick convert" "$magick" "$(echo "$ours / $magick" | bc -l)"
printf '%-44s %14d %8.3f\n' "Pillow, less the interpreter's start" "$pil" "$(echo "$ours / $pil" | bc -l)"
printf 'pixconvert peak resident set: %d KiB (RGBA bytes + 1 MiB: %d KiB)\n' "$ours_kb" $((rgba_kb + 1024))
printf '4000 x 3000 JPEG --fit 128x64: %d instructions, peak %d KiB\n' "$fit" "$fit_kb"
