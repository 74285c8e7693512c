#!/usr/bin/env bash
# Builds the two Debian packages from one build with Debian's flags and hardening
# (`cmake --preset package`, build/debian): build/package/veltrax-cli_<version>_<arch>.deb (the
# command line) and build/package/veltrax_<version>_<arch>.deb (the desktop program), then
# checks them with lintian (no error or warning) and hardening-check (every protection, in
# both programs), and prints their paths. Installs what is missing first.
# Then: sudo apt install ./build/package/veltrax-cli_<version>_amd64.deb ./build/package/veltrax_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset package >/dev/null
cmake --build --preset package
rm -rf build/package
cpack --config build/debian/CPackConfig.cmake -G DEB -B build/package
rm -rf build/package/_CPack_Packages
mapfile -t debs < <(ls build/package/*.deb)
((${#debs[@]} == 2)) || { echo "package.sh: expected two packages, found: ${debs[*]}" >&2; exit 1; }

status=0
for deb in "${debs[@]}"; do
  # Tags at the levels error and warning; information and pedantic notes are not counted.
  report=$(lintian --fail-on none --suppress-tags-from-file /dev/null "$deb" | grep -E '^[EW]: ' || true)
  if [[ -n $report ]]; then
    echo "$report"
    status=1
  fi
done
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
# The programs' own code is built with -fcf-protection, but a program is marked for control-flow
# protection only when every object linked into it is; Debian 12's C start files (Scrt1.o,
# crti.o, crtn.o) are not, so no program linked there is (/usr/bin/ls neither). Where a probe
# program built the same way comes out marked, the mark is required.
cf_option=()
echo 'int main() { return 0; }' >"$root/probe.cpp"
g++ -fcf-protection "$root/probe.cpp" -o "$root/probe"
if ! readelf -n "$root/probe" | grep -q 'x86 feature: IBT, SHSTK'; then
  echo "package.sh: this system's C start files carry no control-flow protection mark; hardening-check leaves it out"
  cf_option=(--nocfprotection)
  # The code is protected all the same: its functions start with the branch target mark.
  for program in veltrax veltrax-cli; do
    grep -q endbr64 < <(objdump -d "$root/usr/bin/$program") || { echo "$program: built without -fcf-protection" >&2; status=1; }
  done
fi
for program in veltrax veltrax-cli; do
  hardening-check "${cf_option[@]}" "$root/usr/bin/$program" || status=1
done
((status == 0)) || { echo "package.sh: lintian or hardening-check found a problem" >&2; exit 1; }
for deb in "${debs[@]}"; do echo "Built $deb"; done
echo "Install them with: sudo apt install ${debs[*]/#/./}"
