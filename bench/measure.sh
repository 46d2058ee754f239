# The measures both whole-run comparisons take (compare.sh,
# pixconvert_compare.sh), sourced by them; each runs in the script's
# working directory and leaves its files there.

# instructions COMMAND...: instructions of one whole run under callgrind.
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

# peak_kb COMMAND...: the highest peak resident set of three runs, in KiB
# (the figure moves by a page or two from run to run).
peak_kb() {
  local run peak=0 kb
  for run in 1 2 3; do
    /usr/bin/time -f %M -o time.out "$@" >/dev/null 2>&1
    kb=$(tail -n 1 time.out)
    ((kb > peak)) && peak=$kb
  done
  echo "$peak"
}
