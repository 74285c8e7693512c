#!/usr/bin/env bash
# Times `veltrax-cli underway` on a generated day of a ship's flow-through record at 4 Hz
# (345,600 samples, 86 wavelengths per channel, about 550 MB of text) with its switch log, NMEA
# and TSG files, against the same job in numpy/pandas (bench/pandas_underway.py), side by side
# in one run; the two tables of bins are compared value by value first.
#
# Usage: bench/run_underway_bench.sh
#
# Targets: veltrax-cli under 2 s wall and at least 5 times faster than pandas; peak memory within
# 1.5 times the samples held as doubles (the record's own size: one day in memory), and two days
# given as two daily files within 1.2 times the memory of one.
#
# Environment (all optional):
#   VELTRAX_BUILD_DIR      build folder with cli/veltrax-cli and bench/run_timed (default build/release;
#                          `cmake --preset release && cmake --build build/release`)
#   VELTRAX_BENCH_DATA     where the generated files are kept between runs (default build/bench-data)
#   VELTRAX_BENCH_RUNS     runs of veltrax-cli; the fastest counts (default 3)
#   VELTRAX_BENCH_STRICT   1 exits with status 1 when a target is missed
#   PYTHON                 interpreter with pandas (default: the first of python3, /usr/bin/python3 that
#                          has it; `scripts/setup.sh --bench` installs it)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTRAX_BUILD_DIR:-$root/build/release}
data=${VELTRAX_BENCH_DATA:-$root/build/bench-data}/underway
runs=${VELTRAX_BENCH_RUNS:-3}
cli=$build/cli/veltrax-cli
timer=$build/bench/run_timed
nice_cmd=(nice -n 10)
samples=345600
wavelengths=86

for exe in "$cli" "$timer"; do
  if [[ ! -x $exe ]]; then
    echo "$exe not found; build first: cmake --preset release && cmake --build build/release" >&2
    exit 2
  fi
done
python=${PYTHON:-}
if [[ -z $python ]]; then
  for p in python3 /usr/bin/python3; do
    if command -v "$p" >/dev/null && "$p" -c 'import pandas' 2>/dev/null; then
      python=$p
      break
    fi
  done
  [[ -n $python ]] || { echo "No python3 with pandas found; run scripts/setup.sh --bench, or set PYTHON" >&2; exit 2; }
fi

mkdir -p "$data"
input=$data/day.txt
log=$data/valve.csv
nmea=$data/ship.nmea
tsg=$data/tsg.csv
out_cli=$data/bins_cli.csv
out_pandas=$data/bins_pandas.csv
stats=$(mktemp)
trap 'rm -f "$stats" "$out_cli" "$out_pandas"' EXIT

if [[ ! -s $input || ! -s $log || ! -s $nmea || ! -s $tsg ]]; then
  echo "Generating a day at 4 Hz ($samples samples x $wavelengths wavelengths) into $data ..."
  "${nice_cmd[@]}" "$cli" generate --underway --duration 86400 --rate 4 --wavelengths "$wavelengths" \
    -o "$input" --switch-log "$log" --nmea "$nmea" --tsg "$tsg"
fi
cat "$input" "$log" "$nmea" "$tsg" >/dev/null  # both start with the files in the page cache

timed() {
  "${nice_cmd[@]}" "$timer" "$stats" "$@"
  wall=$(awk '$1 == "wall:" { printf "%.3f", $2 }' "$stats")
  cpu=$(awk '$1 == "user:" || $1 == "system:" { s += $2 } END { printf "%.2f", s }' "$stats")
  rss=$(awk '$1 == "max_rss_kib:" { print $2 }' "$stats")
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

held=$((samples * 2 * wavelengths * 8))
echo
echo "Input: $(basename "$input") ($(calc '%.1f' "$(stat -c %s "$input") / 1e6") MB), $samples samples, $wavelengths wavelengths per channel; $(nproc) cores"
job=(underway "$input" --switch-log "$log" --nmea "$nmea" --tsg "$tsg" --flush 120 --bin 60 --scat proportional)
echo "Command: veltrax-cli ${job[*]} -o OUT.csv"

echo
echo "== veltrax-cli underway ($runs runs) =="
best=
best_rss=0
for ((r = 1; r <= runs; r++)); do
  rm -f "$out_cli"
  timed "$cli" "${job[@]}" -o "$out_cli" 2>/dev/null
  echo "run $r: wall $wall s, CPU $cpu s, max RSS $(calc '%.1f' "$rss / 1024") MiB"
  if [[ -z $best ]] || awk "BEGIN { exit !($wall < $best) }"; then best=$wall; fi
  if ((rss > best_rss)); then best_rss=$rss; fi
done
rss_multiple=$(calc '%.2f' "$best_rss * 1024 / $held")

# The same job with quality flags: every sample's tests, the spectral ones on each total sample's
# particulate spectra, and the bins' flags (no target of its own; it stays within the job's).
echo
echo "== veltrax-cli underway --qc ($runs runs) =="
best_qc=
for ((r = 1; r <= runs; r++)); do
  rm -f "$out_cli"
  timed "$cli" "${job[@]}" --qc -o "$out_cli" 2>/dev/null
  echo "run $r: wall $wall s, CPU $cpu s, max RSS $(calc '%.1f' "$rss / 1024") MiB"
  if [[ -z $best_qc ]] || awk "BEGIN { exit !($wall < $best_qc) }"; then best_qc=$wall; fi
done
rm -f "$out_cli"
timed "$cli" "${job[@]}" -o "$out_cli" 2>/dev/null  # the table pandas is compared with, without flags

echo
echo "== numpy/pandas ($python, pandas $("$python" -c 'import pandas; print(pandas.__version__)')) =="
rm -f "$out_pandas"
timed "$python" "$root/bench/pandas_underway.py" "$input" --switch-log "$log" --nmea "$nmea" --tsg "$tsg" \
  --flush 120 --bin 60 -o "$out_pandas"
echo "pandas: wall $wall s (CPU $cpu s), max RSS $(calc '%.1f' "$rss / 1024") MiB"
status=0
if "$python" "$root/bench/pandas_underway.py" --compare "$out_cli" "$out_pandas"; then
  echo "outputs: the same bins and values"
else
  echo "outputs: veltrax-cli and pandas DIFFER"
  status=1
fi
pandas_wall=$wall
speedup=$(calc '%.1f' "$pandas_wall / $best")

# A cruise in daily files: two days take the memory of one, each file read in turn.
input2=$data/day2.txt
if [[ ! -s $input2 ]]; then
  "${nice_cmd[@]}" "$cli" generate --underway --duration 86400 --rate 4 --wavelengths "$wavelengths" \
    --start-time 2027-01-02T00:00:00Z --seed 2 -o "$input2"
fi
echo
echo "== two days as two files, one after the other =="
rm -f "$out_cli"
timed "$cli" underway "$input" "$input2" --filtered-every 60 --filtered-for 10 --flush 120 -o "$out_cli" 2>/dev/null
two_rss=$rss
echo "two days: wall $wall s, max RSS $(calc '%.1f' "$two_rss / 1024") MiB = $(calc '%.2f' "$two_rss / $best_rss")x one day's"

echo
echo "veltrax-cli: $best s wall (target < 2 s); max RSS ${rss_multiple}x the samples as doubles (target < 1.5x)"
echo "pandas:      $pandas_wall s wall; veltrax-cli is ${speedup}x faster (target >= 5x)"
echo "with --qc:   $best_qc s wall, $(calc '%.2f' "$best_qc / $best")x the job without flags (target < 2 s)"
awk "BEGIN { exit !($best_qc >= 2) }" && { echo "MISSED: wall time with --qc"; status=1; }
awk "BEGIN { exit !($best >= 2) }" && { echo "MISSED: wall time"; status=1; }
awk "BEGIN { exit !($speedup < 5) }" && { echo "MISSED: speed against pandas"; status=1; }
awk "BEGIN { exit !($rss_multiple >= 1.5) }" && { echo "MISSED: peak memory"; status=1; }
awk "BEGIN { exit !($two_rss > 1.2 * $best_rss) }" && { echo "MISSED: two daily files took more memory than one"; status=1; }
if [[ ${VELTRAX_BENCH_STRICT:-0} == 1 ]]; then exit $status; fi
exit 0
