#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the fuzz targets need.
# A no-op when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libcurl4-openssl-dev libpng-dev libjpeg-dev
  libusb-1.0-0-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xsettingsd
  qemu-system-x86 busybox-static cpio udev
)
if [ "${KALMORA_FUZZ:-0}" = 1 ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive

# The real-USB test downloads the kernel behind linux-image-amd64 itself (never installed): it needs the
# package lists.
lists_needed=0
apt-cache show linux-image-amd64 >/dev/null 2>&1 || lists_needed=1

[ ${#missing[@]} -eq 0 ] && [ $lists_needed -eq 0 ] && exit 0

$sudo_cmd apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
$sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
