#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target again (fuzz/corpus/<target>/) from the
# project's generators and the examples. Needs the fuzz build (cmake --preset fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target make_fuzz_corpus
rm -rf fuzz/corpus
ASAN_OPTIONS=detect_leaks=0 build/fuzz/fuzz/make_fuzz_corpus examples fuzz/corpus
du -sh fuzz/corpus
