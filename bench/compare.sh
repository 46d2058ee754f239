#!/usr/bin/env bash
# Whole-run comparison of each program with its nearest netpbm peer:
#  - pixquill with wbmptopbm -plain (it too renders a one-bit image as text);
#  - quillpix with pbmtowbmp reading the same picture as a plain PBM (P1),
#    the shell pipe a user would otherwise write.
#
#   bench/compare.sh [build directory]     (default: build/bench)
#
# For a 1000 x 1000 and a 16 x 16 image it counts the instructions of one
# whole run of each program with callgrind (start-up and exit included, and
# repeatable on a busy machine), measures the peak resident set with
# /usr/bin/time, checks that both programs made the same output, and prints
# the ratios ours / netpbm's. Needs valgrind, netpbm and time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/bench}")
exe=$build/app/pixquill
reverse=$build/app/quillpix
for tool in valgrind wbmptopbm pbmnoise pbmtowbmp pnmtoplainpnm /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "compare: $tool is missing (apt-get install valgrind netpbm time)" >&2
    exit 1
  }
done
for program in "$exe" "$reverse"; do
  [[ -x $program ]] || { echo "compare: no $program (cmake --workflow --preset bench)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck source=bench/measure.sh
source "$root/bench/measure.sh"

# same_picture WBMP TEXT: whether TEXT is the picture wbmptopbm sees in WBMP.
# Plain PBM writes 1 for black, which the text picture shows as "#".
same_picture() {
  cmp -s <(wbmptopbm -plain "$1" | tail -n +3 | tr -d ' \n' | tr 01 '.#') \
         <(tr -d '\n' <"$2")
}

# row NAME OURS PEER TARGET OURS_KB PEER_KB BIG: one line of a table, with
# the memory bound (1536 KiB) judged on the 1000 x 1000 line only.
row() {
  awk -v name="$1" -v a="$2" -v b="$3" -v t="$4" -v c="$5" -v d="$6" -v big="$7" 'BEGIN {
    printf "%-9s %14d %14d %7.3f %6s %11d %10d %7.3f%s\n", name, a, b, a / b,
      (a / b <= t ? "ok" : "MISSED"), c, d, c / d,
      (big ? (c <= 1536 ? "  ok" : "  MISSED (1536 KB)") : "")
  }'
}

# Targets: instructions at most 0.25 x the peer's for 1000 x 1000 and 0.6 x
# for 16 x 16; peak memory at most 1.5 MB (1536 KiB) for 1000 x 1000.
declare -A target=([1000]=0.25 [16]=0.6)
printf '%-9s %14s %14s %7s %6s %11s %10s %7s\n' image pixquill wbmptopbm ratio target \
  'pixquill KB' 'netpbm KB' ratio
for side in 1000 16; do
  # A fixed seed keeps the picture, and so the figures, the same every run.
  pbmnoise -randomseed=1 "$side" "$side" | pbmtowbmp >"in$side.wbmp"

  ours=$(instructions "$exe" "in$side.wbmp" out.txt)
  same_picture "in$side.wbmp" out.txt || { echo "compare: pictures differ at $side" >&2; exit 1; }
  peer=$(instructions wbmptopbm -plain "in$side.wbmp")
  ours_kb=$(peak_kb "$exe" "in$side.wbmp" out.txt)
  peer_kb=$(peak_kb wbmptopbm -plain "in$side.wbmp")
  row "${side}x$side" "$ours" "$peer" "${target[$side]}" "$ours_kb" "$peer_kb" $((side == 1000))
done

# quillpix: the text picture pixquill drew back to WBMP, against pbmtowbmp
# on the same picture as P1. Targets: at most 0.1 x the instructions for
# 1000 x 1000 and 0.6 x for 16 x 16; peak memory as above.
declare -A reverse_target=([1000]=0.1 [16]=0.6)
echo
printf '%-9s %14s %14s %7s %6s %11s %10s %7s\n' image quillpix pbmtowbmp ratio target \
  'quillpix KB' 'netpbm KB' ratio
for side in 1000 16; do
  pbmnoise -randomseed=1 "$side" "$side" | pnmtoplainpnm >"in$side.pbm"
  pbmtowbmp "in$side.pbm" >"peer$side.wbmp"
  "$exe" "peer$side.wbmp" "in$side.txt" >/dev/null

  ours=$(instructions "$reverse" "in$side.txt" out.wbmp)
  cmp -s out.wbmp "peer$side.wbmp" || { echo "compare: WBMP files differ at $side" >&2; exit 1; }
  peer=$(instructions pbmtowbmp "in$side.pbm")
  ours_kb=$(peak_kb "$reverse" "in$side.txt" out.wbmp)
  peer_kb=$(peak_kb pbmtowbmp "in$side.pbm")
  row "${side}x$side" "$ours" "$peer" "${reverse_target[$side]}" "$ours_kb" "$peer_kb" $((side == 1000))
done
