#!/usr/bin/env bash
# Runs the USB transport's test against a real Linux USB stack: a QEMU guest (software emulation) with a
# Debian kernel, dummy_hcd and FunctionFS, systemd-udevd for hot-plug, the device program serving the
# emulated Kalmora as a gadget, and the host test binary linked with the real libusb.
#
#   run.sh --gadget <device program> --host-tests <test binary> --cache <dir> --work <dir>
#          [--prepare-only] [--limit <seconds>] [-- <test args>]
#
# The kernel package is resolved from linux-image-amd64, downloaded with apt-get and cached in the cache
# folder; it is never installed. Passes only when the guest printed its own result line and qemu exited
# through the guest's success port. Exit 77 (skipped) when qemu or the kernel cannot be had here, except
# under CI=true, where that is a failure.
#
# --prepare-only fetches and builds what the guest needs and stops: the suite does that in a test of its
# own, beside the others, so that the guest's run, alone, spends its time on the guest. --limit bounds
# the whole run, preparation included (default 180 s); whoever runs this script gives it longer, so that
# a guest too slow to finish ends here, with a message saying so.
#
# The guest's emulator runs at a raised priority where that is allowed (root): the product's time-outs
# are real ones (50 ms for its first request), and under software emulation a guest that waits for a CPU
# behind other builds misses them. REAL_USB_GUEST_NICE sets the niceness (default -10; 0 leaves it).
#
# Under load every process started costs a wait for a CPU, so the preparation starts few: the guest's
# start-up archive is built from three cached parts, each rebuilt only when what it holds changed.
set -euo pipefail

gadget="" host_tests="" cache="" work="" limit=180 prepare_only=false
test_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --gadget) gadget="$2"; shift 2 ;;
    --host-tests) host_tests="$2"; shift 2 ;;
    --cache) cache="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    --prepare-only) prepare_only=true; shift ;;
    --) shift; test_args=("$@"); break ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -x "$gadget" ] && [ -x "$host_tests" ] && [ -n "$cache" ] && [ -n "$work" ] || {
  echo "usage: run.sh --gadget <program> --host-tests <program> --cache <dir> --work <dir> [--limit <s>]" >&2
  exit 2
}

script_dir=$(cd "$(dirname "$0")" && pwd)
cache=$(realpath -m "$cache")
work=$(realpath -m "$work")
SECONDS=0

unavailable() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (the set-up script installs it; under CI this test may not be skipped)"
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}

# --- what the host must offer ------------------------------------------------------------------------------
command -v qemu-system-x86_64 >/dev/null || unavailable "qemu-system-x86_64 is not installed (qemu-system-x86)"
command -v cpio >/dev/null || unavailable "cpio is not installed"
busybox=""
for candidate in /bin/busybox /usr/bin/busybox; do
  # The guest has no libraries of its own for busybox: it must be the static build.
  if [ -x "$candidate" ] && ! ldd "$candidate" >/dev/null 2>&1; then busybox=$candidate; break; fi
done
[ -n "$busybox" ] || unavailable "a static busybox is not installed (busybox-static)"
udevd=""
for candidate in /lib/systemd/systemd-udevd /usr/lib/systemd/systemd-udevd; do
  [ -x "$candidate" ] && { udevd=$candidate; break; }
done
[ -n "$udevd" ] || unavailable "systemd-udevd is not installed (udev)"

# --- the kernel: resolved, fetched once, only the image and the USB modules kept ---------------------------
# apt-cache rebuilds its whole package index when it has no cache file of its own (seconds, far more under
# load), so the name is resolved again only when the package lists changed since.
mkdir -p "$cache"
resolved="$cache/kernel-package"
if [ ! -s "$resolved" ] || [ /var/lib/apt/lists -nt "$resolved" ]; then
  package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  [ -n "$package" ] || unavailable "the kernel package behind linux-image-amd64 cannot be resolved (apt-get update?)"
  echo "$package" >"$resolved"
fi
package=$(<"$resolved")
kernel_dir="$cache/$package"
modules=(usb-common usbcore udc-core configfs libcomposite usb_f_fs dummy_hcd)
if [ ! -f "$kernel_dir/complete" ]; then
  rm -rf "$kernel_dir"
  mkdir -p "$kernel_dir/download"
  (cd "$kernel_dir/download" && apt-get download -q "$package" >/dev/null 2>"$kernel_dir/download.log") ||
    { cat "$kernel_dir/download.log" >&2; rm -f "$resolved"; unavailable "apt-get download $package failed"; }
  deb=$(ls "$kernel_dir"/download/*.deb)
  patterns=("./boot/vmlinuz-*")
  for m in "${modules[@]}"; do patterns+=("./lib/modules/*/$m.ko"); done
  dpkg --fsys-tarfile "$deb" | tar -x -C "$kernel_dir" --wildcards "${patterns[@]}"
  rm -rf "$kernel_dir/download"
  touch "$kernel_dir/complete"
fi
kernels=("$kernel_dir"/boot/vmlinuz-*)
kernel=${kernels[0]}

# Under software emulation the guest spends seconds unpacking its compressed kernel at every boot. The
# unpacked image, when it has an entry point that QEMU can start directly (PVH), is made once and kept.
extract_kernel() { # <compressed image> <output>: the first ELF image that one of the decompressors finds
  local try magic tool position
  for try in "fd377a585a00 xz" "28b52ffd zstd" "1f8b08 gzip"; do
    magic=${try% *} tool=${try#* }
    command -v "$tool" >/dev/null || continue
    for position in $(LC_ALL=C grep -aboP "$(sed 's/../\\x&/g' <<<"$magic")" "$1" | cut -d: -f1); do
      { tail -c +$((position + 1)) "$1" | "$tool" -dc >"$2"; } 2>/dev/null || true
      [ "$(head -c 4 "$2" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && return 0
    done
  done
  return 1
}
if [ ! -f "$kernel_dir/unpacked.checked" ]; then
  rm -f "$kernel_dir/vmlinux"
  # Note 0x12 is the PVH entry point.
  if extract_kernel "$kernel" "$kernel_dir/vmlinux.partial" && command -v readelf >/dev/null &&
    readelf -n "$kernel_dir/vmlinux.partial" | grep -q 'type: (0x00000012)'; then
    mv "$kernel_dir/vmlinux.partial" "$kernel_dir/vmlinux"
  fi
  rm -f "$kernel_dir/vmlinux.partial"
  touch "$kernel_dir/unpacked.checked"
fi
[ -f "$kernel_dir/vmlinux" ] && kernel="$kernel_dir/vmlinux"
echo "kernel: $package, ${kernel##*/} (${SECONDS} s)"

# --- the guest's start-up archive ---------------------------------------------------------------------------
# The kernel unpacks concatenated archives one after the other: a base (busybox, the modules, udevd, the
# init script), the two programs with their shared libraries, and the test's arguments.

libraries_of() { # <program>...: the shared libraries the dynamic loader picks here, one a line
  ldd "$@" | awk '/=> \// { print $3 } /^\t\// { print $1 }' | sort -u
}

fingerprint() { # <file>...: changes when any of them does
  stat -L -c '%n %s %Y' "$@" | cksum | cut -d' ' -f1
}

pack() { # <folder> <archive>
  (cd "$1" && find . | cpio -o -H newc --quiet) >"$2.partial"
  mv "$2.partial" "$2"
}

mkdir -p "$work"
mapfile -t extracted < <(find "$kernel_dir/lib/modules" -name '*.ko')
base_modules=()
for m in "${modules[@]}"; do
  found=""
  for file in "${extracted[@]}"; do [ "${file##*/}" = "$m.ko" ] && found=$file; done
  [ -n "$found" ] || { echo "FAIL: module $m missing from $package"; exit 1; }
  base_modules+=("$found")
done
mapfile -t udevd_libraries < <(libraries_of "$udevd")
base="$cache/base-$(fingerprint "$busybox" "$udevd" "${udevd_libraries[@]}" "${base_modules[@]}" \
  "$script_dir/guest-init.sh" "$script_dir/run.sh").cpio"
if [ ! -f "$base" ]; then
  rm -f "$cache"/base-*.cpio
  stage="$work/stage-base"
  rm -rf "$stage"
  mkdir -p "$stage"/{bin,sbin,etc,proc,sys,dev,run,tmp,modules,sys/kernel/config}
  cp "$busybox" "$stage/bin/busybox"
  ln -s busybox "$stage/bin/sh" # the init script installs the other applets
  cp "${base_modules[@]}" "$stage/modules/"
  cp -L "$udevd" "$stage/sbin/systemd-udevd"
  cp -L --parents "${udevd_libraries[@]}" "$stage"
  cp "$script_dir/guest-init.sh" "$stage/init"
  chmod +x "$stage/init"
  pack "$stage" "$base"
  rm -rf "$stage"
fi

# The programs without their debugging sections: a third of the size, which the guest unpacks, slowly.
# Those the base holds already are left out.
mapfile -t program_libraries < <(libraries_of "$gadget" "$host_tests" | grep -vxF -f <(printf '%s\n' "${udevd_libraries[@]}"))
programs="$work/programs-$(fingerprint "$gadget" "$host_tests" "${program_libraries[@]}").cpio"
if [ ! -f "$programs" ]; then
  rm -f "$work"/programs-*.cpio
  stage="$work/stage-programs"
  rm -rf "$stage"
  mkdir -p "$stage/opt/kalmora"
  cp -L --parents "${program_libraries[@]}" "$stage"
  if command -v objcopy >/dev/null; then
    objcopy --strip-debug "$gadget" "$stage/opt/kalmora/kalmora_usb_gadget"
    objcopy --strip-debug "$host_tests" "$stage/opt/kalmora/real_usb_host_tests"
  else
    cp -L "$gadget" "$stage/opt/kalmora/kalmora_usb_gadget"
    cp -L "$host_tests" "$stage/opt/kalmora/real_usb_host_tests"
  fi
  pack "$stage" "$programs"
  rm -rf "$stage"
fi

stage="$work/stage-arguments"
rm -rf "$stage"
mkdir -p "$stage/opt/kalmora"
printf '%s\n' "${test_args[@]}" >"$stage/opt/kalmora/test-args"
pack "$stage" "$work/arguments.cpio"
rm -rf "$stage"
cat "$base" "$programs" "$work/arguments.cpio" >"$work/initramfs.cpio"
prepared=$SECONDS
echo "initramfs: $(($(stat -c %s "$work/initramfs.cpio") / 1048576)) MB, prepared in $prepared s"
if $prepare_only; then
  echo "PREPARED"
  exit 0
fi

priority=()
niceness=${REAL_USB_GUEST_NICE:--10}
if [ "$niceness" != 0 ] && [ "$(nice -n "$niceness" nice 2>/dev/null)" = "$((niceness + $(nice)))" ]; then
  priority=(nice -n "$niceness")
fi

# --- the guest ----------------------------------------------------------------------------------------------
# The test binary measures the guest's speed before the product runs and watches for stalls while it runs
# (tests/real-usb). A guest found too slow is started once more when the limit leaves room for it: the
# host may only have been busy for a moment. A guest still too slow fails with a message that says so.
# no_timer_check: the kernel's check of its timer interrupt counts ticks within a busy wait, which a
# starved guest fails, and it panics.
run_guest() { # <seconds>: qemu's status
  local status=0
  timeout --kill-after=5 "$1" "${priority[@]}" qemu-system-x86_64 \
    -accel tcg -m 512 -smp 1 -nographic -no-reboot -nic none \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -kernel "$kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 no_timer_check rdinit=/init" </dev/null >"$console" 2>&1 || status=$?
  tr -d '\r' <"$console" >"$console.text"
  return "$status"
}

console="$work/console.log"
verdict=""
for attempt in 1 2; do
  # What is left of the limit, less a little for the verdict below.
  left=$((limit - SECONDS - 5))
  if [ "$left" -lt 30 ]; then
    [ -n "$verdict" ] && break
    echo "FAIL: the machine is too slow: preparing the guest took $prepared s, which leaves less than 30 s" \
      "of the $limit s this test may take"
    exit 1
  fi
  started=$SECONDS
  qemu_status=0
  run_guest "$left" || qemu_status=$?
  cat "$console.text"
  took=$((SECONDS - started))
  echo "guest finished with qemu status $qemu_status after $took s (whole run $SECONDS s," \
    "niceness $(("${priority[2]:-0}" + $(nice))))"

  # The guest writes 0 to the exit port on success (qemu exits 1), 1 on failure (3); a panic exits 0 and
  # a hang is stopped by the time-out (124, or 137 once killed).
  if [ "$qemu_status" -eq 1 ] && grep -q '^REAL-USB RESULT: PASS' "$console.text"; then
    echo "PASS"
    exit 0
  fi
  booted=$(grep -o 'REAL-USB BOOTED after .*' "$console.text" | sed 's/^REAL-USB BOOTED after //')
  if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
    echo "FAIL: the guest is too slow: it did not finish within the $left s left of this test's $limit s" \
      "(preparation $prepared s, boot ${booted:-not finished})"
    exit 1
  fi
  slow=$(grep -m1 '^REAL-USB GUEST TOO SLOW: ' "$console.text" || true)
  if [ -z "$slow" ]; then
    echo "FAIL: the guest did not report success"
    exit 1
  fi
  verdict="the guest is too slow: ${slow#REAL-USB GUEST TOO SLOW: } (boot ${booted:-?})"
  # Once more only when what is left holds another run as long as this one.
  left=$((limit - SECONDS - 5))
  [ "$attempt" -eq 1 ] && [ "$left" -ge 30 ] && [ "$left" -ge "$took" ] || break
  echo "$verdict; once more"
done
echo "FAIL: $verdict"
exit 1
