#!/usr/bin/env bash
# Configures and builds into build/ (and build/sanitize with --sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build/sanitize -DMORVANTA_SANITIZE=ON -DMORVANTA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build/sanitize -j "$jobs"
else
  cmake -S . -B build >/dev/null
  cmake --build build -j "$jobs"
fi
