#!/usr/bin/env bash
# Writing NetCDF beside writing the text file, on a large hyperspectral cast (netcdf_bench;
# target: NetCDF no slower), the same NetCDF written from numpy arrays by the netCDF4 Python
# binding and by xarray (bench/netcdf_numpy.py), and the peak memory of a batch of three files
# beside that of one (target: the same, within 10%).
#
# Usage: bench/run_netcdf_bench.sh
#
# Environment (all optional):
#   VELTRAX_BUILD_DIR      build folder with cli/veltrax-cli and bench/netcdf_bench
#                          (default build/release; `cmake --preset release && cmake --build
#                          build/release --target veltrax-cli netcdf_bench`)
#   VELTRAX_BENCH_DATA     where the generated files are kept between runs (default build/bench-data)
#   VELTRAX_BENCH_SAMPLES  samples in the cast (default 200000)
#   VELTRAX_BENCH_STRICT   1 exits with status 1 when a target is missed
#   PYTHON                 interpreter with numpy and netCDF4 (default /usr/bin/python3, with the
#                          Debian packages `scripts/setup.sh --bench` installs)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTRAX_BUILD_DIR:-$root/build/release}
data=${VELTRAX_BENCH_DATA:-$root/build/bench-data}
samples=${VELTRAX_BENCH_SAMPLES:-200000}
wavelengths=86
cli=$build/cli/veltrax-cli
bench=$build/bench/netcdf_bench
nice_cmd=(nice -n 10)

for exe in "$cli" "$bench"; do
  if [[ ! -x $exe ]]; then
    echo "$exe not found; build first: cmake --preset release && cmake --build build/release --target veltrax-cli netcdf_bench" >&2
    exit 2
  fi
done
if [[ ! -x /usr/bin/time ]]; then
  echo "/usr/bin/time not found; scripts/setup.sh --bench installs it" >&2
  exit 2
fi
python=${PYTHON:-/usr/bin/python3}
if ! "$python" -c 'import numpy, netCDF4' 2>/dev/null; then
  echo "$python lacks numpy or netCDF4; run scripts/setup.sh --bench, or set PYTHON" >&2
  exit 2
fi

mkdir -p "$data"
input=$data/vxh_${samples}.txt
ctd=$data/vxh_${samples}_ctd.csv
work=$(mktemp -d "$data/netcdf-bench.XXXXXX")
stats=$(mktemp)
# shellcheck disable=SC2317  # called by the trap
cleanup() { rm -rf "$work" "$stats"; }
trap cleanup EXIT

if [[ ! -s $input || ! -s $ctd ]]; then
  echo "Generating $samples samples x $wavelengths wavelengths into $data ..."
  "${nice_cmd[@]}" "$cli" generate --model vxh --samples "$samples" --rate 4 --wavelengths "$wavelengths" \
    -o "$input" --ctd "$ctd"
fi
cat "$input" "$ctd" >/dev/null
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
status=0

echo
echo "== writing the processed cast: text and NetCDF (netcdf_bench, medians of 2 x 3 writes) =="
"${nice_cmd[@]}" "$bench" "$input" "$ctd" "$work" --benchmark_format=console | tee "$work/bench.txt"
text_ms=$(awk '/BM_WriteText.*_median/ { print $2 }' "$work/bench.txt")
nc_ms=$(awk '/BM_WriteNetcdf.*_median/ { print $2 }' "$work/bench.txt")
echo "text: $text_ms ms, NetCDF: $nc_ms ms"
if awk "BEGIN { exit !($nc_ms > $text_ms) }"; then
  echo "MISSED: writing NetCDF is slower than writing the text file"
  status=1
fi

# Runs a command under /usr/bin/time -v; sets wall (s) and rss (KiB).
timed() {
  "${nice_cmd[@]}" /usr/bin/time -v -o "$stats" "$@"
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$stats")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$stats")
}
opts=(--ctd "$ctd" --temp ctd --saln ctd --scat baseline)

echo
echo "== veltrax-cli process, one file and a batch of three =="
timed "$cli" process "$input" -o "$work/one.nc" "${opts[@]}"
one_rss=$rss
echo "one file:  wall $wall s, max RSS $(calc '%.1f' "$rss / 1024") MiB"
for k in 1 2 3; do ln -s "$input" "$work/cast$k.txt"; done
timed "$cli" process "$work/cast1.txt" "$work/cast2.txt" "$work/cast3.txt" --outdir "$work/batch" \
  --format netcdf "${opts[@]}" >/dev/null
echo "three files: wall $wall s, max RSS $(calc '%.1f' "$rss / 1024") MiB"
ratio=$(calc '%.2f' "$rss / $one_rss")
echo "peak memory of the batch: ${ratio}x that of one file (target <= 1.10)"
if awk "BEGIN { exit !($ratio > 1.10) }"; then
  echo "MISSED: the batch holds more than one file's data at a time"
  status=1
fi

echo
echo "== the same arrays written from numpy ($python, netCDF4 $("$python" -c 'import netCDF4; print(netCDF4.__version__)')) =="
"${nice_cmd[@]}" "$python" "$root/bench/netcdf_numpy.py" "$work/one.nc" "$work"

if [[ ${VELTRAX_BENCH_STRICT:-0} == 1 ]]; then exit "$status"; fi
exit 0
