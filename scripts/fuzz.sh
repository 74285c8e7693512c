#!/usr/bin/env bash
# Builds the fuzz targets (cmake --preset fuzz, clang 14) and runs each with its seed corpus
# for SECONDS_PER_TARGET seconds (default 10), as many at once as there are cores. Fails when
# any target crashes, leaks, times out or fails one of its checks; the input that did it is
# kept in build/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# FUZZ_JOBS: targets run at once (default: the number of cores). FUZZ_TIMEOUT: seconds one input
# may take before it counts as a hang (default 30; raise it on a busy machine). FUZZ_RUNS: stop a
# target after this many executions instead of at the time limit.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
(($# > 0)) && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]" >&2
  exit 2
fi
# The fast targets (reading and its checks only) first, then the deep ones (a whole session per
# input); fuzz/CMakeLists.txt pairs them.
fast=(fuzz_read_data fuzz_read_water fuzz_read_ctd fuzz_read_devfile fuzz_vxh_stream fuzz_vxn_stream)
deep=(fuzz_load_data fuzz_load_water fuzz_ctd fuzz_devfile fuzz_vxh_replay fuzz_vxn_replay fuzz_sample_list)
all=("${fast[@]}" "${deep[@]}")
targets=("$@")
(($# > 0)) || targets=("${all[@]}")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/fuzz
work=build/fuzz/work         # what the fuzzer finds; the seeds in fuzz/corpus stay as they are
logs=build/fuzz/logs
artifacts=build/fuzz/artifacts
mkdir -p "$logs" "$artifacts"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {
  local t="$1" max_len=65536 dict=()
  case "$t" in
    fuzz_sample_list) max_len=512 ;;  # a command-line argument
    # 4 KB holds some 30 packets of the fuzzed hyperspectral meter and 6 of the nine-wavelength
    # one, and the largest chunk (2 KB) still cuts it. Longer inputs only made each run slower,
    # more so as the corpus grew towards the limit; the replay targets take the long streams.
    fuzz_vxh_stream | fuzz_vxn_stream) max_len=4096 dict=(-dict=fuzz/stream.dict) ;;
    fuzz_vxh_replay | fuzz_vxn_replay) dict=(-dict=fuzz/stream.dict) ;;
    # The fuzz build reads text in 4 KB pieces, so these inputs still cross several refills;
    # the deep targets take the longer ones.
    fuzz_read_*) max_len=16384 dict=(-dict=fuzz/text.dict) ;;
    *) dict=(-dict=fuzz/text.dict) ;;
  esac
  mkdir -p "$work/$t"
  # The CPU time beside the wall time: on a shared machine exec/s alone says little.
  local TIMEFORMAT='%U %S'
  { time "$bin/$t" -max_total_time="$seconds" -max_len="$max_len" -timeout="${FUZZ_TIMEOUT:-30}" -rss_limit_mb=2048 "${dict[@]}" \
    ${FUZZ_RUNS:+-runs=$FUZZ_RUNS} -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "$work/$t" "fuzz/corpus/$t" >"$logs/$t.log" 2>&1; } 2>"$logs/$t.cpu"
}

jobs_max="${FUZZ_JOBS:-$(nproc)}"
declare -A pid_of
status=0
for t in "${targets[@]}"; do
  [[ -x "$bin/$t" ]] || { echo "no fuzz target $t" >&2; exit 2; }
  while (($(jobs -rp | wc -l) >= jobs_max)); do wait -n || true; done
  run_one "$t" &
  pid_of[$t]=$!
done

printf '%-18s %12s %8s %8s %8s %11s  %s\n' target executions seconds exec/s cpu-s exec/cpu-s result
for t in "${targets[@]}"; do
  result=ok
  wait "${pid_of[$t]}" || { result=FAILED; status=1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$logs/$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$t.log" | tail -1)
  cpu=$(awk 'NF == 2 { printf "%.1f", $1 + $2 }' "$logs/$t.cpu" 2>/dev/null || true)
  cpu_rate=$(awk -v n="${runs:-0}" 'NF == 2 && $1 + $2 > 0 { printf "%.0f", n / ($1 + $2) }' "$logs/$t.cpu" 2>/dev/null || true)
  printf '%-18s %12s %8s %8s %8s %11s  %s\n' "$t" "${runs:-?}" "${secs:-?}" "${rate:-?}" "${cpu:-?}" "${cpu_rate:-?}" "$result"
  if [[ "$result" != ok ]]; then
    echo "---- $logs/$t.log (end) ----"
    tail -n 60 "$logs/$t.log"
    echo "----"
  fi
done
exit "$status"
