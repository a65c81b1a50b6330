#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the outside cross-checks need.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libopenexr-dev libimath-dev
  libglew-dev libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libx11-dev
  xvfb xauth
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  clang-14 libclang-rt-14-dev clang-tidy clang-format cppcheck
  openimageio-tools imagemagick libmagickcore-6.q16-6-extra libtiff-tools openexr
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
