#!/usr/bin/env bash
# Installs the Debian packages Veltrax needs to build, test, package and run, only when missing.
# Usage: scripts/setup.sh [--bench] [--fuzz] [--windows]   (--bench adds what the comparison
# benchmarks use, --fuzz the clang toolchain of the fuzz targets: libFuzzer, the sanitizer
# runtimes, the symbolizer; --windows the MinGW-w64 cross compiler of `cmake --preset windows`
# and wine64, which runs its veltrax-cli.exe for scripts/windows_test.sh)
set -euo pipefail

pkgs=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-svg-dev libqcustomplot-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libnetcdf-dev libhdf5-dev zlib1g-dev netcdf-bin python3-xarray python3-netcdf4
  xauth xvfb locales socat
  dpkg-dev desktop-file-utils lintian devscripts bash-completion man-db bsdextrautils
)
for arg in "$@"; do
  case "$arg" in
    --bench) pkgs+=(python3-pandas python3-numpy python3-netcdf4 time r-base-core r-cran-data.table) ;;
    --fuzz) pkgs+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    --windows) pkgs+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64) ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests check that a comma-decimal locale changes nothing in the files.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
