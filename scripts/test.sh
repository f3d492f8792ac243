#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the plain build on Mesa's
# llvmpipe, its GL and end-to-end tests again on softpipe, then the build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs")
(cd build && GALLIUM_DRIVER=softpipe ctest --output-on-failure -j "$jobs" -L 'gl|e2e')
scripts/build.sh --sanitize
(cd build/sanitize && ctest --output-on-failure -j "$jobs")
