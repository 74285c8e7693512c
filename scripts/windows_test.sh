#!/usr/bin/env bash
# The Windows command line against the Linux one: each command below runs in a folder of its
# own with a copy of the examples, once with build/windows/cli/veltrax-cli.exe under wine64 and
# once with the Linux build; every file written must be the same byte for byte, and so must the
# exit status and what the command prints: apart from paths, whose separators are the system's,
# and line ends on the console (a Windows console's are CR LF).
# Usage: scripts/windows_test.sh [LINUX_CLI [WINDOWS_CLI]]
#   defaults: build/ci/cli/veltrax-cli and build/windows/cli/veltrax-cli.exe
# Needs scripts/setup.sh --windows and `cmake --preset windows && cmake --build --preset windows`.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_cli=$(realpath "${1:-build/ci/cli/veltrax-cli}")
windows_cli=$(realpath "${2:-build/windows/cli/veltrax-cli.exe}")
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
for f in "$linux_cli" "$windows_cli" "$wine"; do
  [[ -x $f ]] || { echo "windows_test: $f is missing" >&2; exit 2; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A wine prefix of the run's own: nothing of the user's, nothing left behind.
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" cmd /c exit >/dev/null 2>&1 || true

passed=0 failed=0
fail() { echo "FAIL $name: $*"; failed=$((failed + 1)); }

# Text as both systems should write it: a Windows path's separators as the Linux ones, and no line with the hour a file was made, which two runs cannot share.
text() { grep -av '^This file was created on ' "$1" | tr '\\' /; }
console() { tr -d '\r' <"$1" | tr '\\' /; }
# A capture is compared as bytes; text as text.
same_file() {
  case $1 in
    *.bin) cmp -s "$1" "$2" ;;
    *) diff -q <(text "$1") <(text "$2") >/dev/null ;;
  esac
}

# compare NAME STEP...: both programs, the same steps, in folders of their own.
compare() {
  name=$1
  shift
  local lin=$scratch/$name/linux win=$scratch/$name/windows
  mkdir -p "$lin" "$win"
  cp -r "$root/examples" "$lin/examples"
  cp -r "$root/examples" "$win/examples"
  # Each step is one command's arguments, split at spaces; its exit status is printed after it.
  local step lin_rc= win_rc=
  for step in "$@"; do
    read -ra args <<<"$step"
    (cd "$lin" && "$linux_cli" "${args[@]}") >>"$scratch/$name/linux.out" 2>>"$scratch/$name/linux.err"
    lin_rc+=" $?"
    (cd "$win" && "$wine" "$windows_cli" "${args[@]}") >>"$scratch/$name/windows.out" 2>>"$scratch/$name/windows.err"
    win_rc+=" $?"
  done
  local ok=1
  [[ $lin_rc == "$win_rc" ]] || { fail "exit $lin_rc on Linux, $win_rc on Windows"; ok=0; }
  for stream in out err; do
    if ! diff -q <(console "$scratch/$name/linux.$stream") <(console "$scratch/$name/windows.$stream") >/dev/null; then
      fail "standard $stream differs"
      diff <(console "$scratch/$name/linux.$stream") <(console "$scratch/$name/windows.$stream") | head -5
      ok=0
    fi
  done
  local files=0
  while IFS= read -r -d '' f; do
    files=$((files + 1))
    if [[ ! -f $win/$f ]]; then fail "$f not written on Windows"; ok=0
    elif ! same_file "$lin/$f" "$win/$f"; then fail "$f differs"; ok=0; fi
  done < <(cd "$lin" && find . -path ./examples -prune -o -type f -print0)
  while IFS= read -r -d '' f; do
    [[ -f $lin/$f ]] || { fail "$f written on Windows only"; ok=0; }
  done < <(cd "$win" && find . -path ./examples -prune -o -type f -print0)
  if ((ok)); then echo "ok   $name ($files files)"; passed=$((passed + 1)); fi
}

compare process-readme "process examples/cast1.txt -o cast1_corrected.dat --ctd examples/cast1_ctd.csv --temp ctd \
  --saln ctd --water examples/vxh_water.wcf --scat baseline"
compare process-fit "process examples/cast1.txt -o cast1_fitted.dat --ctd examples/cast1_ctd.csv --temp fit --saln ctd \
  --scat proportional"
compare process-profile "process examples/cast1.txt --ctd examples/cast1_ctd.csv --ctd-lag auto --temp ctd --saln ctd \
  --water examples/vxh_water.wcf --scat baseline --cast down --bin-depth 1 -o cast1_profile.dat"
compare process-batch "process examples/cast1.txt examples/nine1.txt --outdir out --ctd-dir examples --ctd-lag auto \
  --temp ctd --saln ctd --scat baseline"
compare process-nine "process examples/nine1.txt -o nine1.dat --ctd examples/nine1_ctd.csv --temp ctd --saln 35 \
  --water examples/vxn_water.wcf --scat fraction --scat-fraction 18 --chl"
compare excerpt "excerpt examples/cast1.txt --samples 12,20-29 -o excerpt.txt --temp 18.5"
compare water "water examples/cast1.txt --samples 0-39 --water-temp 18.5 -o new_blank.wcf"
compare devfile "devfile examples/cast1.txt --samples 0-39 -o zeroed.dev"
compare generate "generate --model vxh --samples 240 --rate 4 --seed 7 --ctd cast_ctd.csv --ctd-lag -3500 -o cast.txt \
  --dev cast.dev --water cast.wcf" "process cast.txt -o cast.dat --ctd cast_ctd.csv --ctd-lag auto --temp ctd --saln ctd"
compare simulate-replay "simulate --dev examples/vxn_meter.dev -o sim.bin --packets 300 --seed 5 \
  --faults noise=0.01,checksum=0.02" "replay sim.bin --dev examples/vxn_meter.dev -o sim.txt --processed sim.dat --temp 15"
# An output that exists: refused without --force, replaced with it (a rename over a file).
compare replace "process examples/cast1.txt -o cast1.dat" "process examples/cast1.txt -o cast1.dat --temp 15" \
  "process examples/cast1.txt -o cast1.dat --temp 15 --force"
compare refusals "process examples/missing.txt -o x.dat" "process examples/cast1.txt -o x.dat --temp warm" \
  "excerpt examples/cast1.txt --samples 5-2 -o x.txt"

# "-": the data file from standard input and the output to standard output, through temporary
# files each system makes afresh (exclusively) and removes; the same bytes, what the command says
# on standard error, and nothing of either stream left in the temporary folder.
name=standard-streams
dir=$scratch/$name
mkdir -p "$dir/linux" "$dir/windows"
cp -r "$root/examples" "$dir/linux/" && cp -r "$root/examples" "$dir/windows/"
ok=1 n=0
for step in "process - -o - --ctd examples/cast1_ctd.csv --temp ctd --saln ctd --scat baseline" \
  "excerpt - --samples 12,20-29 -o - --temp 18.5" "devfile - --samples 0-39 -o -"; do
  read -ra args <<<"$step"
  n=$((n + 1))
  (cd "$dir/linux" && "$linux_cli" "${args[@]}" <examples/cast1.txt >"$n.out" 2>"$n.err")
  lin_rc=$?
  (cd "$dir/windows" && "$wine" "$windows_cli" "${args[@]}" <examples/cast1.txt >"$n.out" 2>"$n.err")
  win_rc=$?
  if ((lin_rc != 0 || win_rc != 0)); then
    fail "$step: exit $lin_rc on Linux, $win_rc on Windows: $(cat "$dir/windows/$n.err")"; ok=0
  elif [[ ! -s $dir/windows/$n.out ]] || ! same_file "$dir/linux/$n.out" "$dir/windows/$n.out"; then
    fail "$step: standard output differs"; ok=0
  elif ! diff -q <(console "$dir/linux/$n.err") <(console "$dir/windows/$n.err") >/dev/null; then
    fail "$step: standard error differs"; ok=0
  fi
done
left=$(find "$WINEPREFIX/drive_c" -name 'veltrax-std*' 2>/dev/null)
[[ -z $left ]] || { fail "left behind: $left"; ok=0; }
if ((ok)); then echo "ok   $name ($n commands)"; passed=$((passed + 1)); fi

# NetCDF: this Windows build has no netCDF library, and says so instead of writing anything.
name=netcdf-refused
mkdir -p "$scratch/$name" && cp -r "$root/examples" "$scratch/$name/"
message=$(cd "$scratch/$name" && "$wine" "$windows_cli" process examples/cast1.txt -o cast1.nc 2>&1 >/dev/null)
rc=$?
if ((rc != 0)) && [[ $message == *"built without the netCDF library"* ]] && ! ls "$scratch/$name"/cast1.nc* >/dev/null 2>&1; then
  echo "ok   $name"; passed=$((passed + 1))
else
  fail "exit $rc, \"$message\""
fi

# The serial port through the Win32 calls: wine's COM7 is a pseudo-terminal on which the Linux
# build simulates the meter; every sample the Windows logger records must be one the meter sent
# (the same simulation written to a capture and replayed).
name=serial-port
dir=$scratch/$name
mkdir -p "$dir" && cp -r "$root/examples" "$dir/"
mkfifo "$dir/pty.fifo"
(cd "$dir" && exec "$linux_cli" simulate --dev examples/vxn_meter.dev --pty >"$dir/pty.fifo") &
simulator=$!
exec 3<"$dir/pty.fifo"
read -r -u 3 pty
ln -sf "$pty" "$WINEPREFIX/dosdevices/com7"
(cd "$dir" && "$wine" "$windows_cli" acquire --dev examples/vxn_meter.dev --port 7 -o run.txt --duration 3 \
  >"$dir/acquire.out" 2>"$dir/acquire.err")
rc=$?
kill "$simulator" 2>/dev/null
wait "$simulator" 2>/dev/null
exec 3<&-
(cd "$dir" && "$linux_cli" simulate --dev examples/vxn_meter.dev -o sent.bin --packets 5000 >/dev/null &&
  "$linux_cli" replay sent.bin --dev examples/vxn_meter.dev -o sent.txt >/dev/null)
samples() { grep -aE $'^[0-9]+(\t-?[0-9][0-9.e+-]*){9,}\t?\r?$' "$1"; }
recorded=$(samples "$dir/run.txt" 2>/dev/null | wc -l)
unsent=$(samples "$dir/run.txt" 2>/dev/null | grep -cvxF -f <(samples "$dir/sent.txt"))
if ((rc == 0 && recorded > 0 && unsent == 0)) && grep -q "^lost records: 0" <(tr -d '\r' <"$dir/acquire.out"); then
  echo "ok   $name ($recorded samples through COM7)"; passed=$((passed + 1))
else
  fail "exit $rc, $recorded samples, $unsent not sent by the meter: $(cat "$dir/acquire.out" "$dir/acquire.err")"
fi

echo "$passed passed, $failed failed"
((failed == 0))
