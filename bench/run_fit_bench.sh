#!/usr/bin/env bash
# Times the fitted temperature on a large hyperspectral cast: the fit alone (fit_bench, on every
# core; target under 1 s), the whole `veltrax-cli process --temp fit`, and the same fit in numpy
# (bench/numpy_fit.py), whose fitted temperatures are checked against the command's.
#
# Usage: bench/run_fit_bench.sh
#
# Environment (all optional):
#   VELTRAX_BUILD_DIR      build folder with cli/veltrax-cli and bench/fit_bench (default build/release)
#   VELTRAX_BENCH_DATA     where the generated files are kept between runs (default build/bench-data)
#   VELTRAX_BENCH_SAMPLES  samples in the cast (default 200000)
#   VELTRAX_BENCH_STRICT   1 exits with status 1 when the target is missed
#   PYTHON                 interpreter with numpy and pandas (default /usr/bin/python3, with the
#                          Debian packages `scripts/setup.sh --bench` installs)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTRAX_BUILD_DIR:-$root/build/release}
data=${VELTRAX_BENCH_DATA:-$root/build/bench-data}
samples=${VELTRAX_BENCH_SAMPLES:-200000}
wavelengths=86
cli=$build/cli/veltrax-cli
bench=$build/bench/fit_bench
nice_cmd=(nice -n 10)

for exe in "$cli" "$bench"; do
  if [[ ! -x $exe ]]; then
    echo "$exe not found; build first: cmake --preset release && cmake --build build/release" >&2
    exit 2
  fi
done
if [[ ! -x /usr/bin/time ]]; then
  echo "/usr/bin/time not found; scripts/setup.sh --bench installs it" >&2
  exit 2
fi
python=${PYTHON:-/usr/bin/python3}
if ! "$python" -c 'import numpy, pandas' 2>/dev/null; then
  echo "$python lacks numpy or pandas; run scripts/setup.sh --bench, or set PYTHON" >&2
  exit 2
fi

mkdir -p "$data"
input=$data/vxh_fit_${samples}.txt
ctd=$data/vxh_fit_${samples}_ctd.csv
out=$data/processed_fit.txt
stats=$(mktemp)
json=$(mktemp)
# shellcheck disable=SC2317  # called by the trap
cleanup() { rm -f "$stats" "$json" "$out"; }
trap cleanup EXIT

if [[ ! -s $input || ! -s $ctd ]]; then
  echo "Generating $samples samples x $wavelengths wavelengths, tubes up to 3 degrees warmer, into $data ..."
  "${nice_cmd[@]}" "$cli" generate --model vxh --samples "$samples" --rate 4 --wavelengths "$wavelengths" \
    --tube-warming 3 -o "$input" --ctd "$ctd"
fi
cat "$input" "$ctd" >/dev/null
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

echo
echo "== the fit alone (fit_bench, $(nproc) cores) =="
"${nice_cmd[@]}" "$bench" "$input" "$ctd" --benchmark_out="$json" --benchmark_out_format=json
fit_s=$("$python" -c '
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
print(next(r["real_time"] for r in runs if r["name"].startswith("BM_FitEverySample")) / 1000.0)' "$json")

echo
echo "== veltrax-cli process --ctd --temp fit --saln ctd =="
"${nice_cmd[@]}" /usr/bin/time -v -o "$stats" "$cli" process "$input" -o "$out" --ctd "$ctd" --temp fit --saln ctd
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$stats")
rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$stats")
echo "veltrax-cli: wall $wall s (load, merge, fit, write), max RSS $(calc '%.1f' "$rss / 1024") MiB"

echo
echo "== numpy ($python, numpy $("$python" -c 'import numpy; print(numpy.__version__)')) =="
numpy_out=$("${nice_cmd[@]}" "$python" "$root/bench/numpy_fit.py" "$input" --ctd "$ctd" --compare "$out")
echo "$numpy_out"
numpy_s=$(awk '/^fit:/ { print $2 }' <<<"$numpy_out")

echo
echo "fit of $samples samples: veltrax $(calc '%.3f' "$fit_s") s, numpy $numpy_s s: $(calc '%.1f' "$numpy_s / $fit_s")x faster (target: under 1 s)"
status=0
if awk "BEGIN { exit !($fit_s >= 1.0) }"; then
  echo "MISSED: the fit took $fit_s s"
  status=1
fi
if [[ ${VELTRAX_BENCH_STRICT:-0} == 1 ]]; then exit "$status"; fi
exit 0
