#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the plain build (g++) on
# Mesa's llvmpipe, its GL and end-to-end tests again on softpipe, then the
# build with AddressSanitizer and UndefinedBehaviorSanitizer, then the whole
# project built again with clang, whose libFuzzer targets run for about a
# minute each. Every build treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
export MORVANTA_WERROR=ON
scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs")
(cd build && GALLIUM_DRIVER=softpipe ctest --output-on-failure -j "$jobs" -L 'gl|e2e')
scripts/build.sh --sanitize
(cd build/sanitize && ctest --output-on-failure -j "$jobs")
CXX=clang++ cmake -S . -B build/clang -DMORVANTA_FUZZ=ON -DMORVANTA_WERROR=ON \
  -DMV_FUZZ_SECONDS="${MV_FUZZ_SECONDS:-60}" >/dev/null
cmake --build build/clang -j "$jobs"
(cd build/clang && ctest --output-on-failure -j "$jobs" -L fuzz)
