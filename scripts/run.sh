#!/usr/bin/env bash
# Sets up, builds and runs the client. Arguments go to morvanta; with none it
# draws a bloom frame and writes a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --client
scripts/build.sh --client
if [ $# -eq 0 ]; then
  set -- +set r_bloom 1 +screenshot bloom +quit
fi
exec build/morvanta "$@"
