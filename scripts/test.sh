#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the plain build, then the
# build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs")
scripts/build.sh --sanitize
(cd build/sanitize && ctest --output-on-failure -j "$jobs")
