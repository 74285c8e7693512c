#!/usr/bin/env bash
# Builds the Debian package veltrax_<version>_<arch>.deb from the optimised build tree (both
# programs and their man pages only) and prints its path. Installs what is missing first.
# Then: sudo apt install ./build/package/veltrax_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target veltrax veltrax-cli man_pages
rm -f build/package/veltrax_*.deb
cpack --config build/release/CPackConfig.cmake -G DEB -B build/package
deb=$(ls build/package/veltrax_*.deb)
echo "Built $deb"
echo "Install it with: sudo apt install ./$deb"
