#!/usr/bin/env bash
# Configures and builds into build/: with --client only the client, else the
# client, the tests and the benchmarks; --sanitize builds build/sanitize with
# AddressSanitizer and UndefinedBehaviorSanitizer. MORVANTA_WERROR=ON makes
# warnings errors (the test script sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
werror=${MORVANTA_WERROR:-OFF}
case "${1:-}" in
--client)
  cmake -S . -B build -DMORVANTA_TESTS=OFF -DMORVANTA_BENCH=OFF -DMORVANTA_WERROR="$werror" >/dev/null
  cmake --build build -j "$jobs" --target morvanta
  ;;
--sanitize)
  cmake -S . -B build/sanitize -DMORVANTA_SANITIZE=ON -DMORVANTA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DMORVANTA_WERROR="$werror" >/dev/null
  cmake --build build/sanitize -j "$jobs"
  ;;
*)
  cmake -S . -B build -DMORVANTA_TESTS=ON -DMORVANTA_BENCH=ON -DMORVANTA_WERROR="$werror" >/dev/null
  cmake --build build -j "$jobs"
  ;;
esac
