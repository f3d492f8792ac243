#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the plain build on Mesa's
# llvmpipe, its GL and end-to-end tests again on softpipe, then the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the libFuzzer targets
# (clang) for about a minute each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs")
(cd build && GALLIUM_DRIVER=softpipe ctest --output-on-failure -j "$jobs" -L 'gl|e2e')
scripts/build.sh --sanitize
(cd build/sanitize && ctest --output-on-failure -j "$jobs")
CXX=clang++ cmake -S . -B build/fuzz -DMORVANTA_FUZZ=ON -DMORVANTA_BENCH=OFF \
  -DMV_FUZZ_SECONDS="${MV_FUZZ_SECONDS:-60}" >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_config fuzz_cmdline fuzz_cvar_value
(cd build/fuzz && ctest --output-on-failure -j "$jobs" -L fuzz)
