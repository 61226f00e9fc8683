#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the fuzz targets need.
#   scripts/install-deps.sh          what the build needs (run.sh)
#   scripts/install-deps.sh --tests  also the package lists the real-USB test downloads from (test.sh)
# Quick when nothing is missing: a stamp newer than the package database skips even the query.
set -euo pipefail

with_lists=0
[ "${1:-}" = --tests ] && with_lists=1

packages=(
  build-essential cmake ninja-build ccache pkg-config lld patch
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libcurl4-openssl-dev libpng-dev libjpeg-dev
  libusb-1.0-0-dev libasound2-dev rapidjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev
  xvfb xauth xsettingsd x11-utils
  qemu-system-x86 busybox-static cpio udev
)
if [ "${KALMORA_FUZZ:-0}" = 1 ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

stamp_dir=${XDG_CACHE_HOME:-$HOME/.cache}/kalmora-zez
stamp=$stamp_dir/packages-$(printf '%s\n' "${packages[@]}" "lists=$with_lists" | cksum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$stamp" -nt /var/lib/dpkg/status ]; then
  exit 0
fi

# One query for all of them; a package never installed is reported on standard error, and missing.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null | awk '$1 == "ii" { print $2 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done

# The real-USB test downloads the kernel behind linux-image-amd64 itself (never installed): it needs the
# package lists.
lists_needed=0
if [ $with_lists -eq 1 ] && ! apt-cache show linux-image-amd64 >/dev/null 2>&1; then
  lists_needed=1
fi

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ] || [ $lists_needed -eq 1 ]; then
  echo "Installing packages: ${missing[*]:-(package lists only)}"
  $sudo_cmd apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

mkdir -p "$stamp_dir" && touch "$stamp"
