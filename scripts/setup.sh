#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --client only what the
# client needs to build and run, else also what the tests need.
set -euo pipefail
pkgs=(g++ cmake make libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libglx-mesa0 libsdl2-dev)
if [ "${1:-}" != "--client" ]; then
  pkgs+=(clang libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
else
  echo "Please install these Debian packages: ${missing[*]}" >&2
  exit 1
fi
