#!/usr/bin/env bash
# Times `veltrax-cli process` on a large hyperspectral cast against the same job in R's
# data.table (bench/datatable_process.R) and in pandas (bench/pandas_process.py), side by side
# in one run, and the phases of the command on their own (process_phases).
#
# Usage: bench/run_process_bench.sh
#
# Targets: veltrax-cli at most 1.3 s wall (on a quiet machine), at least 5 times faster than
# data.table and 10 times faster than pandas, peak memory under 1.5 times the samples held as
# doubles. Every run writes to a path where no file is, so no run pays for deleting the
# previous one's output.
#
# Environment (all optional):
#   VELTRAX_BUILD_DIR      build folder with cli/veltrax-cli and bench/process_phases
#                          (default build/release; build it with
#                          `cmake --preset release && cmake --build build/release`)
#   VELTRAX_BENCH_DATA     where the generated files are kept between runs (default build/bench-data)
#   VELTRAX_BENCH_SAMPLES  samples in the cast (default 200000)
#   VELTRAX_BENCH_RUNS     runs of veltrax-cli; the fastest counts (default 3)
#   VELTRAX_BENCH_R        0 skips the data.table run
#   VELTRAX_BENCH_PANDAS   0 skips the pandas run, which takes a minute or more
#   RSCRIPT                Rscript with data.table (default Rscript; `scripts/setup.sh --bench`
#                          installs r-base-core and r-cran-data.table)
#   VELTRAX_BENCH_STRICT   1 exits with status 1 when a target is missed
#   VELTRAX_BENCH_KEEP     1 keeps both processed outputs
#   PYTHON                 interpreter with pandas (default: the first of python3, /usr/bin/python3
#                          that has it; `scripts/setup.sh --bench` installs it)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTRAX_BUILD_DIR:-$root/build/release}
data=${VELTRAX_BENCH_DATA:-$root/build/bench-data}
samples=${VELTRAX_BENCH_SAMPLES:-200000}
runs=${VELTRAX_BENCH_RUNS:-3}
wavelengths=86
cli=$build/cli/veltrax-cli
phases=$build/bench/process_phases
# Heavy runs yield to whatever else the machine is doing (builds, tests).
nice_cmd=(nice -n 10)

for exe in "$cli" "$phases"; do
  if [[ ! -x $exe ]]; then
    echo "$exe not found; build first: cmake --preset release && cmake --build build/release" >&2
    echo "(or set VELTRAX_BUILD_DIR to another build folder)" >&2
    exit 2
  fi
done
timer=$build/bench/run_timed
if [[ ! -x $timer ]]; then
  echo "$timer not found; build the release tree: cmake --preset release && cmake --build build/release" >&2
  exit 2
fi

run_r=${VELTRAX_BENCH_R:-1}
rscript=${RSCRIPT:-Rscript}
if [[ $run_r != 0 ]] && ! "$rscript" -e 'suppressPackageStartupMessages(library(data.table))' >/dev/null 2>&1; then
  echo "No Rscript with data.table found; run scripts/setup.sh --bench, or set RSCRIPT" >&2
  exit 2
fi

run_pandas=${VELTRAX_BENCH_PANDAS:-1}
python=${PYTHON:-}
if [[ $run_pandas != 0 && -z $python ]]; then
  for p in python3 /usr/bin/python3; do
    if command -v "$p" >/dev/null && "$p" -c 'import pandas' 2>/dev/null; then
      python=$p
      break
    fi
  done
  if [[ -z $python ]]; then
    echo "No python3 with pandas found; run scripts/setup.sh --bench, or set PYTHON" >&2
    exit 2
  fi
fi

mkdir -p "$data"
input=$data/vxh_${samples}.txt
ctd=$data/vxh_${samples}_ctd.csv
out_cli=$data/processed_cli.txt
out_pandas=$data/processed_pandas.txt
out_r=$data/processed_datatable.txt
small=$data/vxh_check.txt
small_ctd=$data/vxh_check_ctd.csv
stats=$(mktemp)
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  rm -f "$stats" "$data/check_cli.txt" "$data/check_datatable.txt"
  if [[ ${VELTRAX_BENCH_KEEP:-0} != 1 ]]; then rm -f "$out_cli" "$out_pandas" "$out_r"; fi
}
trap cleanup EXIT

if [[ ! -s $input || ! -s $ctd ]]; then
  echo "Generating $samples samples x $wavelengths wavelengths into $data ..."
  "${nice_cmd[@]}" "$cli" generate --model vxh --samples "$samples" --rate 4 --wavelengths "$wavelengths" \
    -o "$input" --ctd "$ctd"
fi
# Both contenders start with the files in the page cache.
cat "$input" "$ctd" >/dev/null

# Runs a command under bench/run_timed (wall time to the microsecond); sets wall and cpu (user +
# system, s) and rss (KiB).
timed() {
  "${nice_cmd[@]}" "$timer" "$stats" "$@"
  wall=$(awk '$1 == "wall:" { printf "%.3f", $2 }' "$stats")
  cpu=$(awk '$1 == "user:" || $1 == "system:" { s += $2 } END { printf "%.2f", s }' "$stats")
  rss=$(awk '$1 == "max_rss_kib:" { print $2 }' "$stats")
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

held_bytes=$((samples * 2 * wavelengths * 8))
echo
echo "Input: $(basename "$input") ($(calc '%.1f' "$(stat -c %s "$input") / 1e6") MB), $samples samples, $wavelengths wavelengths per channel"
echo "Samples as doubles: $samples x $((2 * wavelengths)) x 8 bytes = $held_bytes bytes ($(calc '%.1f' "$held_bytes / 1048576") MiB)"

echo
echo "== veltrax-cli process --ctd --temp ctd --saln ctd --scat baseline ($runs runs) =="
best_wall=
best_cpu=
best_rss=0
for ((r = 1; r <= runs; r++)); do
  rm -f "$out_cli"
  timed "$cli" process "$input" -o "$out_cli" --ctd "$ctd" --temp ctd --saln ctd --scat baseline
  echo "run $r: wall $wall s, CPU $cpu s, max RSS $(calc '%.1f' "$rss / 1024") MiB"
  if [[ -z $best_wall ]] || awk "BEGIN { exit !($wall < $best_wall) }"; then best_wall=$wall; best_cpu=$cpu; fi
  if ((rss > best_rss)); then best_rss=$rss; fi
done
cli_wall=$best_wall
cli_cpu=$best_cpu
cli_rss=$best_rss
rss_multiple=$(calc '%.2f' "$cli_rss * 1024 / $held_bytes")
echo "veltrax-cli: best wall $cli_wall s (CPU $cli_cpu s), max RSS $(calc '%.1f' "$cli_rss / 1024") MiB = ${rss_multiple}x the samples as doubles (target < 1.5x)"

echo
echo "== phases (process_phases) =="
"${nice_cmd[@]}" "$phases" "$input" "$ctd" "$data/processed_phases.txt"

status=0
if awk "BEGIN { exit !($rss_multiple >= 1.5) }"; then
  echo "MISSED: peak RSS is ${rss_multiple}x the samples as doubles (target < 1.5x)"
  status=1
fi
if awk "BEGIN { exit !($cli_wall > 1.3) }"; then
  echo "MISSED: wall time $cli_wall s (target <= 1.3 s on a quiet machine)"
  status=1
fi

if [[ $run_r != 0 ]]; then
  echo
  echo "== R data.table ($("$rscript" -e 'cat(R.version.string, "data.table", as.character(packageVersion("data.table")))' 2>/dev/null)) =="
  # Both must compute the same numbers: checked first on a small cast, value by value.
  if [[ ! -s $small || ! -s $small_ctd ]]; then
    "$cli" generate --model vxh --samples 2000 --rate 4 --wavelengths "$wavelengths" -o "$small" --ctd "$small_ctd" >/dev/null
  fi
  "$cli" process "$small" -o "$data/check_cli.txt" --ctd "$small_ctd" --temp ctd --saln ctd --scat baseline
  if "$rscript" "$root/bench/datatable_process.R" "$small" -o "$data/check_datatable.txt" --ctd "$small_ctd" \
    --check "$data/check_cli.txt" | grep '^check:'; then
    echo "outputs agree"
  else
    echo "outputs: data.table and veltrax-cli DIFFER"
    status=1
  fi
  rm -f "$out_r"
  timed "$rscript" "$root/bench/datatable_process.R" "$input" -o "$out_r" --ctd "$ctd"
  r_wall=$wall
  echo "data.table: wall $wall s (CPU $cpu s), max RSS $(calc '%.1f' "$rss / 1024") MiB = $(calc '%.2f' "$rss * 1024 / $held_bytes")x the samples as doubles"
  r_speedup=$(calc '%.1f' "$r_wall / $cli_wall")
fi

if [[ $run_pandas != 0 ]]; then
  echo
  echo "== pandas ($python, pandas $("$python" -c 'import pandas; print(pandas.__version__)')) =="
  rm -f "$out_pandas"
  timed "$python" "$root/bench/pandas_process.py" "$input" -o "$out_pandas" --ctd "$ctd"
  echo "pandas: wall $wall s (CPU $cpu s), max RSS $(calc '%.1f' "$rss / 1024") MiB = $(calc '%.2f' "$rss * 1024 / $held_bytes")x the samples as doubles"

  # The comparison is only fair if both wrote the same numbers; headers differ, data lines must not.
  if cmp -s <(awk 'body { sub(/\t$/, ""); print } /^Time\(ms\)/ { body = 1 }' "$out_cli") <(tail -n +2 "$out_pandas"); then
    echo "outputs: data lines identical"
  else
    echo "outputs: data lines DIFFER between veltrax-cli and pandas"
    status=1
  fi

  pandas_speedup=$(calc '%.1f' "$wall / $cli_wall")
fi

echo
echo "veltrax-cli: $cli_wall s wall"
if [[ $run_r != 0 ]]; then
  echo "data.table:  $r_wall s wall; veltrax-cli is ${r_speedup}x faster (target >= 5x)"
  if awk "BEGIN { exit !($r_speedup < 5) }"; then
    echo "MISSED: speed target against data.table"
    status=1
  fi
fi
if [[ $run_pandas != 0 ]]; then
  echo "pandas:      $wall s wall; veltrax-cli is ${pandas_speedup}x faster (target >= 10x)"
  if awk "BEGIN { exit !($pandas_speedup < 10) }"; then
    echo "MISSED: speed target against pandas"
    status=1
  fi
fi

if [[ ${VELTRAX_BENCH_STRICT:-0} == 1 ]]; then exit "$status"; fi
exit 0
