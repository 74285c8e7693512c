#!/usr/bin/env bash
# The CTD time lag estimate, cast splitting and binning on a 200,000-sample hyperspectral cast
# (86 wavelengths per channel): Google Benchmark of each step (profile_bench), the whole
# `veltrax-cli process --ctd-lag auto --cast down --bin-depth 1` under /usr/bin/time, and the same
# steps in numpy and pandas (bench/pandas_profile.py), whose bins are checked against ours.
#
# Usage: bench/run_profile_bench.sh
#
# Environment (all optional):
#   VELTRAX_BUILD_DIR      build folder with cli/veltrax-cli and bench/profile_bench (default
#                          build/release: `cmake --preset release && cmake --build build/release
#                          --target veltrax-cli profile_bench`)
#   VELTRAX_BENCH_DATA     where the generated files are kept between runs (default build/bench-data)
#   VELTRAX_BENCH_SAMPLES  samples in the cast (default 200000)
#   VELTRAX_BENCH_PANDAS   0 skips the numpy and pandas run
#   PYTHON                 interpreter with pandas (default /usr/bin/python3; scripts/setup.sh --bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTRAX_BUILD_DIR:-$root/build/release}
data=${VELTRAX_BENCH_DATA:-$root/build/bench-data}
samples=${VELTRAX_BENCH_SAMPLES:-200000}
python=${PYTHON:-/usr/bin/python3}
cli=$build/cli/veltrax-cli
bench=$build/bench/profile_bench
nice_cmd=(nice -n 10)
lag=-3500

for exe in "$cli" "$bench"; do
  if [[ ! -x $exe ]]; then
    echo "$exe not found; build first: cmake --preset release && cmake --build build/release --target veltrax-cli profile_bench" >&2
    exit 2
  fi
done

mkdir -p "$data"
casts=40
input=$data/vxh_${samples}_casts${casts}.txt
ctd=$data/vxh_${samples}_casts${casts}_ctd.csv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 40 casts to 120 dbar at 4 Hz, about 20 minutes each, as at a station profiled for 14 hours.
if [[ ! -s $input || ! -s $ctd ]]; then
  echo "Generating $samples samples x 86 wavelengths, $casts casts, into $data (CTD clock ${lag} ms off) ..."
  "${nice_cmd[@]}" "$cli" generate --model vxh --samples "$samples" --rate 4 --wavelengths 86 --casts "$casts" \
    -o "$input" --ctd "$ctd" --ctd-lag "$lag"
fi
cat "$input" "$ctd" >/dev/null

echo
echo "== profile_bench (targets: auto lag < 1 s, splitting casts < 0.1 s, binning with medians < 0.5 s) =="
"${nice_cmd[@]}" "$bench" "$input" "$ctd"

echo
echo "== veltrax-cli, the whole command =="
timed() {
  local label=$1
  shift
  "${nice_cmd[@]}" /usr/bin/time -f "%e s wall, %M KiB max RSS" -o "$work/time" "$@" >"$work/out"
  echo "$label: $(cat "$work/time")"
  sed 's/^/  /' "$work/out"
}
timed "process --ctd-lag auto --cast down --bin-depth 1" "$cli" process "$input" --ctd "$ctd" --ctd-lag auto \
  --temp ctd --saln ctd --scat baseline --cast down --bin-depth 1 -o "$work/profile.dat"
timed "process (no lag, casts or bins), for reference" "$cli" process "$input" --ctd "$ctd" \
  --temp ctd --saln ctd --scat baseline -o "$work/corrected.dat"

if [[ ${VELTRAX_BENCH_PANDAS:-1} != 0 ]]; then
  echo
  echo "== numpy and pandas (loading not timed) =="
  "$cli" process "$input" --ctd "$ctd" --ctd-lag "$lag" --temp ctd --saln ctd --scat baseline -o "$work/corrected.dat"
  "$cli" process "$work/corrected.dat" --bin-depth 1 -o "$work/vx_binned.dat" >/dev/null
  "${nice_cmd[@]}" "$python" "$root/bench/pandas_profile.py" "$input" "$ctd" "$work/corrected.dat" "$work/vx_binned.dat"
fi
