#!/usr/bin/env bash
# Installs what is missing, builds Kalmora Zez and starts it. Arguments after the options go to the
# application.
#   scripts/run.sh [application arguments]             the application, built in build-app/
#   scripts/run.sh --emulated [application arguments]  the emulated build (a Kalmora Two from the
#                                                      emulator, no hardware), built in build-emulated/
# Examples: scripts/run.sh --locale=de-DE
#           scripts/run.sh --emulated --bypass-analytics --bypass-updater
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

emulated=0
if [ "${1:-}" = --emulated ]; then
  emulated=1
  shift
fi

scripts/install-deps.sh
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Configures a build folder that has never been configured; afterwards the build tool re-runs the
# configuration itself when a build file changes.
configure() {
  local build_dir=$1
  shift
  [ -f "$build_dir/build.ninja" ] && return 0
  echo "run.sh: first build in $build_dir/: several minutes on this machine's $jobs cores (later starts take seconds)"
  mkdir -p "$build_dir"
  cmake -S . -B "$build_dir" -G Ninja "$@" >"$build_dir/configure.log" 2>&1 || {
    cat "$build_dir/configure.log" >&2
    rm -f "$build_dir/build.ninja"
    return 1
  }
}

# The build tool's own progress, a line a step; a step named by a long list of files (the embedded
# resources) is cut short, and the compiler's messages are left whole.
build() {
  cmake --build "$1" -j "$jobs" --target "$2" | sed -E 's/^(\[[0-9]+\/[0-9]+\] .{150}).+/\1 .../'
  return "${PIPESTATUS[0]}"
}

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo -n)

# The udev rule lets the logged-in user open a Kalmora; without it the device stays root's. Skipped,
# with a note, where no udev daemon runs (containers, CI) or sudo would have to ask.
install_udev_rule() {
  local rule=packaging/linux/70-kalmora.rules
  local target=/etc/udev/rules.d/70-kalmora.rules
  if ! command -v udevadm >/dev/null 2>&1 || [ ! -d /run/udev ] || ! udevadm control --ping >/dev/null 2>&1; then
    echo "run.sh: no udev daemon here, the udev rule is not installed"
    return 0
  fi
  if cmp -s "$rule" "$target"; then
    return 0
  fi
  if [ ${#sudo_cmd[@]} -gt 0 ] && ! sudo -n true 2>/dev/null; then
    echo "run.sh: sudo needs a password; install the rule yourself:"
    echo "  sudo install -m 644 $root/$rule $target && sudo udevadm control --reload && sudo udevadm trigger"
    return 0
  fi
  "${sudo_cmd[@]}" install -m 644 "$rule" "$target" &&
    "${sudo_cmd[@]}" udevadm control --reload &&
    "${sudo_cmd[@]}" udevadm trigger --subsystem-match=usb --attr-match=idVendor=31c7 ||
    echo "run.sh: the udev rule could not be installed"
}

# The desktop entry and its icon, for the user's own menus.
install_desktop_entry() {
  local executable=$1
  local data=${XDG_DATA_HOME:-$HOME/.local/share}
  mkdir -p "$data/applications" "$data/icons/hicolor/64x64/apps"
  install -m 644 resources/images/tray-icon.png "$data/icons/hicolor/64x64/apps/kalmora-zez.png"
  sed "s|@EXECUTABLE@|$executable|" packaging/linux/kalmora-zez.desktop.in >"$data/applications/kalmora-zez.desktop"
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$data/applications" >/dev/null 2>&1 || true
  fi
}

if [ $emulated -eq 1 ]; then
  # The emulator lives with the test infrastructure: configured as the test command does (so the compiler
  # cache serves both), but only the emulated application is built.
  build_dir=build-emulated
  configure "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" \
    -DKALMORA_ASSERTIONS=ON -DKALMORA_BUILD_TESTS=ON -DKALMORA_BUILD_BENCH=OFF
  build "$build_dir" kalmora_zez_emulated
  executable=$root/$build_dir/testing/emulated-app/kalmora-zez-emulated
else
  build_dir=build-app
  configure "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKALMORA_BUILD_TESTS=OFF -DKALMORA_BUILD_BENCH=OFF
  build "$build_dir" kalmora_zez
  executable=$root/$build_dir/app/application/kalmora-zez
  install_udev_rule
  install_desktop_entry "$executable"
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set); built $executable" >&2
  exit 1
fi
exec "$executable" "$@"
