#!/usr/bin/env bash
# Installs the Debian packages the client and its tests need, when missing.
set -euo pipefail
pkgs=(g++ clang cmake make libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libglx-mesa0
      libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev xvfb xauth)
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
