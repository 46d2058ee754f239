#!/usr/bin/env bash
# Whole-run comparison of pixconvert with Pillow, and with the floor of the
# convert module's decoder alone:
#  - a 1000 x 1000 colour PNG (a plasma fractal: noise that compresses
#    badly, 5 MB) and ImageMagick's logo scaled to 1000 x 1000 (flat
#    colours, 0.2 MB), each through floyd-steinberg into a WBMP; Pillow:
#    Image.open(...).convert('1').save(...);
#  - a 4000 x 3000 JPEG (plasma, quality 90) with --fit 128x64; Pillow:
#    Image.open(...), thumbnail((128, 64)), convert('1'), save;
# Pillow counted as the run of its script less the run of the same
# interpreter importing PIL.Image and stopping (its start and imports left
# out). The decode-alone figure is bench/pixconvert_decode: the library's
# decoder reading every row (for the JPEG, asked for the rows the fit
# needs), nothing else. With PEERS=1 the PNG rows are also run through the
# netpbm pipeline (pngtopnm | ppmtopgm | pamditherbw -fs | pbmtowbmp, its
# four processes summed) and ImageMagick's convert -dither FloydSteinberg
# -monochrome.
#
#   bench/pixconvert_compare.sh [build directory]   (default: build/bench)
#
# Instructions are callgrind's for one whole run, start-up and exit
# included; peak memory is the highest resident set of three runs
# (/usr/bin/time). Needs valgrind, imagemagick, python3-pil, bc, time (and
# netpbm with PEERS=1).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/bench}")
exe=$build/app/pixconvert
decode=$build/bench/pixconvert_decode
python=/usr/bin/python3
peers=${PEERS:-0}
tools="valgrind convert bc /usr/bin/time"
[[ $peers == 1 ]] && tools="$tools pngtopnm ppmtopgm pamditherbw pbmtowbmp"
for tool in $tools; do
  command -v "$tool" >/dev/null || {
    echo "pixconvert_compare: $tool is missing (apt-get install valgrind netpbm imagemagick time)" >&2
    exit 1
  }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "pixconvert_compare: no Pillow (apt-get install python3-pil)" >&2; exit 1; }
for program in "$exe" "$decode"; do
  [[ -x $program ]] || { echo "pixconvert_compare: no $program (cmake --workflow --preset bench)" >&2; exit 1; }
done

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
cat >pil_thumbnail.py <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.thumbnail((128, 64))
im.convert("1").save("pil.pbm")
PY
cat >pil_start.py <<'PY'
import sys
from PIL import Image
PY

ratio() { echo "$1 / $2" | bc -l; }

printf '%-12s %-34s %14s %9s %10s\n' picture program instructions "ours/it" "peak KiB"
for picture in plasma.png logo.png; do
  ours=$(instructions "$exe" "$picture" ours.wbmp)
  ours_kb=$(peak_kb "$exe" "$picture" ours.wbmp)
  alone=$(instructions "$decode" "$picture")
  alone_kb=$(peak_kb "$decode" "$picture")
  pil=$(($(instructions "$python" pil_full.py "$picture") - $(instructions "$python" pil_start.py "$picture")))
  # Our bits are Pillow's convert('1') of the picture as RGB.
  same=$("$python" -c '
import sys
from PIL import Image
ours = open("ours.wbmp", "rb").read()[6:]
print(ours == Image.open(sys.argv[1]).convert("RGB").convert("1").tobytes())' "$picture")
  printf '%-12s %-34s %14d %9s %10d\n' "$picture" "pixconvert" "$ours" 1 "$ours_kb"
  printf '%-12s %-34s %14d %9.3f %10d\n' "" "its decoder alone" "$alone" "$(ratio "$ours" "$alone")" "$alone_kb"
  printf '%-12s %-34s %14d %9.3f\n' "" "Pillow, less its start" "$pil" "$(ratio "$ours" "$pil")"
  if [[ $peers == 1 ]]; then
    a=$(instructions_into in.ppm pngtopnm "$picture")
    b=$(instructions_into in.pgm ppmtopgm in.ppm)
    c=$(instructions_into in.pbm pamditherbw -fs in.pgm)
    d=$(instructions_into netpbm.wbmp pbmtowbmp in.pbm)
    netpbm=$((a + b + c + d))
    im=$(instructions "$magick" "$picture" -dither FloydSteinberg -monochrome magick.wbmp)
    printf '%-12s %-34s %14d %9.3f\n' "" "netpbm pipeline (4 processes)" "$netpbm" "$(ratio "$ours" "$netpbm")"
    printf '%-12s %-34s %14d %9.3f\n' "" "ImageMagick convert" "$im" "$(ratio "$ours" "$im")"
  fi
  printf '%-12s the bits of Pillow convert(RGB).convert(1): %s\n' "" "$same"
done
fit=$(instructions "$exe" photo.jpg fit.wbmp --fit 128x64)
fit_kb=$(peak_kb "$exe" photo.jpg fit.wbmp --fit 128x64)
# The rows the fit needs: 4000 x 3000 into 128 x 64 is 85 x 64.
alone=$(instructions "$decode" photo.jpg 85x64)
alone_kb=$(peak_kb "$decode" photo.jpg 85x64)
delivered=$("$decode" photo.jpg 85x64)
pil=$(($(instructions "$python" pil_thumbnail.py photo.jpg) - $(instructions "$python" pil_start.py photo.jpg)))
printf '%-12s %-34s %14d %9s %10d\n' "photo.jpg" "pixconvert --fit 128x64" "$fit" 1 "$fit_kb"
printf '%-12s %-34s %14d %9.3f %10d\n' "" "its decoder alone ($delivered)" "$alone" "$(ratio "$fit" "$alone")" "$alone_kb"
printf '%-12s %-34s %14d %9.3f\n' "" "Pillow thumbnail + convert(1)" "$pil" "$(ratio "$fit" "$pil")"

# Small files declaring huge pictures (the oracle test holds their peak
# memory under 64 MB; their time is measured here): wall seconds and peak
# of one run each, --fit 128x64.
"$python" - <<'PY'
import io, struct, zlib
from PIL import Image

def jpeg_declaring(w, h, progressive):
    out = io.BytesIO()
    Image.effect_noise((8, 8), 64).save(out, "JPEG", quality=20, progressive=progressive)
    data = bytearray(out.getvalue())
    sof = data.find(b"\xff\xc2" if progressive else b"\xff\xc0")
    data[sof + 5:sof + 9] = struct.pack(">HH", h, w)
    return data

def gif_of(w, h, frames):
    frame = b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + b"\x00\x02\x02\x44\x01\x00"
    return b"GIF89a" + struct.pack("<HH", w, h) + b"\x80\x00\x00\x00\x00\x00\xff\xff\xff" + frame * frames + b"\x3b"

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

scans = jpeg_declaring(1000, 1000, True)
at = scans.find(b"\xff\xda")
scans[-2:-2] = bytes(scans[at:at + 2 + struct.unpack(">H", scans[at + 2:at + 4])[0]]) * 100000
# 16384 x 16384 RGBA of 16-bit samples: a gradient row, then rows "Up".
w = 16384
first = b"\0" + b"".join(struct.pack(">HHHH", (x * 4) & 0xFFFF, (x * 7) & 0xFFFF, 0x8000, 0xFFFF) for x in range(w))
up = b"\2" + bytes(8 * w)
a, b, c = (zlib.compressobj(1, zlib.DEFLATED, -15) for _ in range(3))
adler = zlib.adler32(first)
for _ in range(w - 1):
    adler = zlib.adler32(up, adler)
idat = (b"\x78\x01" + a.compress(first) + a.flush(zlib.Z_FULL_FLUSH)
        + (b.compress(up) + b.flush(zlib.Z_FULL_FLUSH)) * (w - 1) + c.flush() + struct.pack(">I", adler))
files = {
    "screen.gif": gif_of(16384, 16384, 1),
    "baseline.jpg": jpeg_declaring(16384, 16384, False),
    "progressive.jpg": jpeg_declaring(16384, 16384, True),
    "scans.jpg": scans,
    "frames.gif": gif_of(16, 16, 10000),
    "bomb.png": b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 100, 100, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(64 << 20), 9)) + chunk(b"IEND", b""),
    "real.png": b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, w, 16, 6, 0, 0, 0))
                + chunk(b"IDAT", idat) + chunk(b"IEND", b""),
}
for name, data in files.items():
    open(name, "wb").write(data)
PY
printf '\n%-16s %9s %10s %7s  %s\n' file bytes seconds "peak KiB" status
for file in screen.gif baseline.jpg progressive.jpg scans.jpg frames.gif bomb.png real.png; do
  status=0
  /usr/bin/time -f '%e %M' -o time.out "$exe" "$file" out.wbmp --fit 128x64 2>err.txt >/dev/null || status=$?
  read -r seconds kb < <(tail -n 1 time.out)
  printf '%-16s %9d %10s %7s  %s %s\n' "$file" "$(stat -c %s "$file")" "$seconds" "$kb" "$status" "$(cut -c1-90 err.txt)"
done
