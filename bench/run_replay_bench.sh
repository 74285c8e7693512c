#!/usr/bin/env bash
# Times `veltrax-cli replay` on a large hyperspectral capture against the same decoding in numpy
# (bench/numpy_decode.py), and the replay with the raw text writer.
#
# Usage: bench/run_replay_bench.sh
#
# Environment (all optional):
#   VELTRAX_BUILD_DIR      build folder with cli/veltrax-cli (default build/release; build it with
#                          `cmake --preset release && cmake --build build/release`)
#   VELTRAX_CLI            the veltrax-cli to time (default: the one in VELTRAX_BUILD_DIR)
#   VELTRAX_BENCH_DATA     where the generated files are kept between runs (default build/bench-data)
#   VELTRAX_BENCH_PACKETS  packets in the capture (default 200000)
#   VELTRAX_BENCH_RUNS     runs of each contender; the fastest counts (default 3)
#   VELTRAX_BENCH_NUMPY    0 skips the numpy runs
#   VELTRAX_BENCH_STRICT   1 exits with status 1 when a target is missed
#   VELTRAX_BENCH_KEEP     1 keeps the raw text file written by the last replay -o run
#   VELTRAX_BENCH_IDLE     seconds the machine idles before one more decode-only run with the
#                          capture cached (default 10; 0 skips it)
#   PYTHON                 interpreter with numpy (default: the first of python3, /usr/bin/python3
#                          that has it)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELTRAX_BUILD_DIR:-$root/build/release}
data=${VELTRAX_BENCH_DATA:-$root/build/bench-data}
packets=${VELTRAX_BENCH_PACKETS:-200000}
runs=${VELTRAX_BENCH_RUNS:-3}
idle=${VELTRAX_BENCH_IDLE:-10}
if ! [[ $idle =~ ^[0-9]+$ ]]; then
  echo "VELTRAX_BENCH_IDLE must be a whole number of seconds, not '$idle'" >&2
  exit 2
fi
wavelengths=86
cli=${VELTRAX_CLI:-$build/cli/veltrax-cli}
# Heavy runs yield to whatever else the machine is doing (builds, tests).
nice_cmd=(nice -n 10)

if [[ ! -x $cli ]]; then
  echo "$cli not found; build first: cmake --preset release && cmake --build build/release" >&2
  echo "(or set VELTRAX_BUILD_DIR to another build folder)" >&2
  exit 2
fi
timer=$build/bench/run_timed
if [[ ! -x $timer ]]; then
  echo "$timer not found; build the release tree: cmake --preset release && cmake --build build/release" >&2
  exit 2
fi

run_numpy=${VELTRAX_BENCH_NUMPY:-1}
python=${PYTHON:-}
if [[ $run_numpy != 0 && -z $python ]]; then
  for p in python3 /usr/bin/python3; do
    if command -v "$p" >/dev/null && "$p" -c 'import numpy' 2>/dev/null; then
      python=$p
      break
    fi
  done
  if [[ -z $python ]]; then
    echo "No python3 with numpy found; install python3-numpy, or set PYTHON" >&2
    exit 2
  fi
fi

mkdir -p "$data"
dev=$data/vxh_replay_${wavelengths}.dev
capture=$data/vxh_replay_${packets}.bin
tiny=$data/vxh_replay_tiny.bin
check_bin=$data/vxh_replay_check.bin
raw=$data/replay_raw.txt
stats=$(mktemp)
scratch=$(mktemp -d)
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  rm -rf "$stats" "$scratch"
  if [[ ${VELTRAX_BENCH_KEEP:-0} != 1 ]]; then rm -f "$raw"; fi
}
trap cleanup EXIT

if [[ ! -s $dev ]]; then
  # The generator writes the meter's device file beside a few samples, which are not needed.
  "${nice_cmd[@]}" "$cli" generate --model vxh --samples 10 --wavelengths "$wavelengths" \
    -o "$scratch/gen.txt" --dev "$dev" >/dev/null
fi
if [[ ! -s $capture ]]; then
  echo "Simulating $packets packets x $wavelengths wavelengths into $capture ..."
  "${nice_cmd[@]}" "$cli" simulate --dev "$dev" -o "$capture" --packets "$packets" >/dev/null
fi
# The baseline: what the program holds before any sample (code, device file, buffers).
[[ -s $tiny ]] || "${nice_cmd[@]}" "$cli" simulate --dev "$dev" -o "$tiny" --packets 10 >/dev/null
# A small capture with every fault the simulator knows, for the numpy decoder's agreement check.
[[ -s $check_bin ]] || "${nice_cmd[@]}" "$cli" simulate --dev "$dev" -o "$check_bin" --packets 2000 --seed 7 \
  --faults noise=0.05,checksum=0.02,pad=0.02,truncate=0.02,count=0.02,drop=0.02 >/dev/null
# Cold runs start with the capture out of the page cache, as the first run after a cruise's
# files are copied would: its pages are dropped (dd iflag=nocache, no root needed) and fincore
# shows what stayed. Warm runs read it from the cache.
evict() {
  sync "$capture"
  dd if="$capture" iflag=nocache count=0 status=none
}
cached() {
  if command -v fincore >/dev/null; then fincore -nb -o RES "$capture" | awk '{ printf "%.0f%%", 100 * $1 / '"$(stat -c %s "$capture")"' }'; else echo "?"; fi
}
warm() { cat "$capture" >/dev/null; }

# Runs a command under bench/run_timed (wall time to the microsecond), its output in
# $scratch/out; sets wall, cpu (user + system, s), sys (system, s) and rss (KiB).
timed() {
  "${nice_cmd[@]}" "$timer" "$stats" "$@" >"$scratch/out"
  wall=$(awk '$1 == "wall:" { printf "%.3f", $2 }' "$stats")
  cpu=$(awk '$1 == "user:" || $1 == "system:" { s += $2 } END { printf "%.3f", s }' "$stats")
  sys=$(awk '$1 == "system:" { printf "%.3f", $2 }' "$stats")
  rss=$(awk '$1 == "max_rss_kib:" { print $2 }' "$stats")
}
lt() { awk "BEGIN { exit !($1 < $2) }"; }
# Best of $runs: sets best_wall, best_cpu, best_rss (the largest peak seen) and keeps the last
# output. CPU time is reported too: on a shared machine it varies less than wall time.
best_of() {
  best_wall=
  best_cpu=
  best_rss=0
  for ((r = 1; r <= runs; r++)); do
    timed "$@"
    echo "run $r: wall $wall s, cpu $cpu s (system $sys s), max RSS $(calc '%.1f' "$rss / 1024") MiB"
    if [[ -z $best_wall ]] || lt "$wall" "$best_wall"; then best_wall=$wall; fi
    if [[ -z $best_cpu ]] || lt "$cpu" "$best_cpu"; then best_cpu=$cpu; fi
    if ((rss > best_rss)); then best_rss=$rss; fi
  done
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
field() { awk -F': ' -v k="$1" '$1 == k { print $2 }' "$scratch/out"; }

bytes=$(stat -c %s "$capture")
mb=$(calc '%.1f' "$bytes / 1e6")
# What the sample store keeps per sample after the replay: the time, a and c as doubles, and the
# sample's two lengths.
copy_per_sample=$(((1 + 2 * wavelengths) * 8 + 8))
echo
echo "Capture: $(basename "$capture") ($mb MB), $packets packets, $wavelengths wavelengths per channel"

timed "$cli" replay "$tiny" --dev "$dev"
base_rss=$rss
echo "Baseline (replay of a 10-packet capture): max RSS $(calc '%.1f' "$base_rss / 1024") MiB"

echo
echo "== veltrax-cli replay CAPTURE --dev DEV (decode only, cold) =="
evict
echo "capture in the page cache before the run: $(cached)"
timed "$cli" replay "$capture" --dev "$dev"
cli_cold=$wall
echo "cold: wall $cli_cold s, cpu $cpu s (system $sys s)"

echo
echo "== veltrax-cli replay CAPTURE --dev DEV (decode only, warm, $runs runs) =="
warm
best_of "$cli" replay "$capture" --dev "$dev"
cli_wall=$best_wall
cli_cpu=$best_cpu
cli_rss=$best_rss
samples=$(field samples)
cli_packets=$(field "packets decoded")
echo "packets decoded $cli_packets, samples $samples, lost records $(field 'lost records')"
per_sample=$(calc '%.0f' "$cli_rss * 1024 / $samples")
net_per_sample=$(calc '%.0f' "($cli_rss - $base_rss) * 1024 / $samples - $copy_per_sample")
echo "veltrax-cli replay: best wall $cli_wall s = $(calc '%.1f' "$mb / $cli_wall") MB/s; best cpu $cli_cpu s"
echo "max RSS $(calc '%.1f' "$cli_rss / 1024") MiB = $per_sample bytes per sample (target < 3000)"
echo "  without the baseline and the samples themselves ($copy_per_sample bytes per sample): $net_per_sample bytes per sample"

# Tells a slow cold run's causes apart: a virtual machine may hand memory freed for a few seconds
# back to its host, and the next program to take it pays for it again, page cache or not.
if ((idle > 0)); then
  warm
  sleep "$idle"
  timed "$cli" replay "$capture" --dev "$dev"
  echo "capture cached, after $idle s idle: wall $wall s, cpu $cpu s (system $sys s)"
fi

status=0
if ((per_sample >= 3000)); then
  echo "MISSED: peak RSS is $per_sample bytes per sample (target < 3000)"
  status=1
fi

echo
echo "== veltrax-cli replay CAPTURE --dev DEV -o RAW (with the raw text writer, $runs runs) =="
best_of "$cli" replay "$capture" --dev "$dev" -o "$raw"
echo "veltrax-cli replay -o: best wall $best_wall s = $(calc '%.1f' "$mb / $best_wall") MB/s of capture, best cpu $best_cpu s," \
  "raw text $(calc '%.1f' "$(stat -c %s "$raw") / 1e6") MB; max RSS $(calc '%.1f' "$best_rss / 1024") MiB" \
  "= $(calc '%.0f' "$best_rss * 1024 / $samples") bytes per sample"

if [[ $run_numpy != 0 ]]; then
  echo
  echo "== numpy ($python, numpy $("$python" -c 'import numpy; print(numpy.__version__)')) =="
  # Only a fair race if both decode the same: compare on a small capture with faults.
  "${nice_cmd[@]}" "$cli" replay "$check_bin" --dev "$dev" -o "$scratch/check_raw.txt" >/dev/null
  if ! "${nice_cmd[@]}" "$python" "$root/bench/numpy_decode.py" "$check_bin" --dev "$dev" \
    --check "$scratch/check_raw.txt" | grep '^check'; then
    echo "numpy decoder DIFFERS from veltrax-cli replay"
    status=1
  fi
  evict
  echo "capture in the page cache before the cold run: $(cached)"
  timed "$python" "$root/bench/numpy_decode.py" "$capture" --dev "$dev"
  np_cold=$(field "decode time" | awk '{ print $1 }')
  echo "cold: decode $np_cold s (wall with start-up $wall s), cpu $cpu s"
  warm
  best_decode=
  best_np_cpu=
  for ((r = 1; r <= runs; r++)); do
    timed "$python" "$root/bench/numpy_decode.py" "$capture" --dev "$dev"
    decode=$(field "decode time" | awk '{ print $1 }')
    echo "run $r: decode $decode s (wall with start-up $wall s), cpu $cpu s, max RSS $(calc '%.1f' "$rss / 1024") MiB"
    if [[ -z $best_decode ]] || lt "$decode" "$best_decode"; then best_decode=$decode; fi
    if [[ -z $best_np_cpu ]] || lt "$cpu" "$best_np_cpu"; then best_np_cpu=$cpu; fi
  done
  np_packets=$(field "packets decoded")
  echo "numpy: best decode $best_decode s = $(calc '%.1f' "$mb / $best_decode") MB/s; best cpu $best_np_cpu s" \
    "(start-up included); packets decoded $np_packets"
  if [[ $np_packets != "$cli_packets" ]]; then
    echo "packets decoded DIFFER: veltrax-cli $cli_packets, numpy $np_packets"
    status=1
  fi

  # numpy's time leaves out its start-up, the CLI's wall time does not: the ratio favours numpy.
  speedup=$(calc '%.2f' "$best_decode / $cli_wall")
  cold_speedup=$(calc '%.2f' "$np_cold / $cli_cold")
  echo
  echo "numpy time / veltrax-cli replay time, warm: ${speedup} in wall time (target >= 8)," \
    "$(calc '%.2f' "$best_np_cpu / $cli_cpu") in cpu time"
  echo "numpy time / veltrax-cli replay time, cold: ${cold_speedup} in wall time (target >= 8)"
  if lt "$speedup" 8 || lt "$cold_speedup" 8; then
    echo "MISSED: speed target"
    status=1
  fi
fi

if [[ ${VELTRAX_BENCH_STRICT:-0} == 1 ]]; then exit "$status"; fi
exit 0
