#!/usr/bin/env bash
# Runs the USB transport's test against a real Linux USB stack: a QEMU guest (software emulation) with a
# Debian kernel, dummy_hcd and FunctionFS, systemd-udevd for hot-plug, the device program serving the
# emulated Kalmora as a gadget, and the host test binary linked with the real libusb.
#
#   run.sh --gadget <device program> --host-tests <test binary> --cache <dir> --work <dir> [-- <test args>]
#
# The kernel package is resolved from linux-image-amd64, downloaded with apt-get and cached in the cache
# folder; it is never installed. Passes only when the guest printed its own result line and qemu exited
# through the guest's success port. Exit 77 (skipped) when qemu or the kernel cannot be had here, except
# under CI=true, where that is a failure.
set -euo pipefail

gadget="" host_tests="" cache="" work=""
test_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --gadget) gadget="$2"; shift 2 ;;
    --host-tests) host_tests="$2"; shift 2 ;;
    --cache) cache="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --) shift; test_args=("$@"); break ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -x "$gadget" ] && [ -x "$host_tests" ] && [ -n "$cache" ] && [ -n "$work" ] || {
  echo "usage: run.sh --gadget <program> --host-tests <program> --cache <dir> --work <dir>" >&2
  exit 2
}

script_dir=$(cd "$(dirname "$0")" && pwd)
cache=$(realpath -m "$cache")
work=$(realpath -m "$work")
started=$(date +%s.%N)
elapsed() { awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }'; }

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
package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$package" ] || unavailable "the kernel package behind linux-image-amd64 cannot be resolved (apt-get update?)"
kernel_dir="$cache/$package"
modules=(usb-common usbcore udc-core configfs libcomposite usb_f_fs dummy_hcd)
if [ ! -f "$kernel_dir/complete" ]; then
  rm -rf "$kernel_dir"
  mkdir -p "$kernel_dir/download"
  (cd "$kernel_dir/download" && apt-get download -q "$package" >/dev/null 2>"$kernel_dir/download.log") ||
    { cat "$kernel_dir/download.log" >&2; unavailable "apt-get download $package failed"; }
  deb=$(ls "$kernel_dir"/download/*.deb)
  patterns=("./boot/vmlinuz-*")
  for m in "${modules[@]}"; do patterns+=("./lib/modules/*/$m.ko"); done
  dpkg --fsys-tarfile "$deb" | tar -x -C "$kernel_dir" --wildcards "${patterns[@]}"
  rm -rf "$kernel_dir/download"
  touch "$kernel_dir/complete"
fi
kernel=$(ls "$kernel_dir"/boot/vmlinuz-* | head -n 1)
echo "kernel: $package ($(elapsed) s)"

# --- the initramfs: busybox, the modules, udevd, both programs and their shared libraries ------------------
root="$work/root"
rm -rf "$work"
mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,run,tmp,modules,opt/kalmora,sys/kernel/config}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
for m in "${modules[@]}"; do
  found=$(find "$kernel_dir/lib/modules" -name "$m.ko" | head -n 1)
  [ -n "$found" ] || { echo "FAIL: module $m missing from $package"; exit 1; }
  cp "$found" "$root/modules/"
done

copy_with_libraries() { # <program> <destination in the guest>
  mkdir -p "$root$(dirname "$2")"
  cp -L "$1" "$root$2"
  ldd "$1" | awk '/=> \// { print $3 } /^\t\// { print $1 }' | while read -r lib; do
    [ -e "$root$lib" ] || { mkdir -p "$root$(dirname "$lib")"; cp -L "$lib" "$root$lib"; }
  done
}
copy_with_libraries "$udevd" /sbin/systemd-udevd
copy_with_libraries "$gadget" /opt/kalmora/kalmora_usb_gadget
copy_with_libraries "$host_tests" /opt/kalmora/real_usb_host_tests
printf '%s\n' "${test_args[@]}" >"$root/opt/kalmora/test-args"
cp "$script_dir/guest-init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"
echo "initramfs: $(du -m "$work/initramfs.cpio" | cut -f1) MB ($(elapsed) s)"

# --- the guest ----------------------------------------------------------------------------------------------
console="$work/console.log"
set +e
timeout --kill-after=5 "${REAL_USB_GUEST_TIMEOUT:-150}" qemu-system-x86_64 \
  -accel tcg -m 512 -smp 1 -nographic -no-reboot -nic none \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init" </dev/null >"$console" 2>&1
qemu_status=$?
set -e
tr -d '\r' <"$console"
echo "guest finished with qemu status $qemu_status after $(elapsed) s"

# The guest writes 0 to the exit port on success (qemu exits 1), 1 on failure (3); a panic exits 0 and
# a hang is stopped by the time-out (124).
if [ "$qemu_status" -eq 1 ] && grep -q '^REAL-USB RESULT: PASS' <(tr -d '\r' <"$console"); then
  echo "PASS"
  exit 0
fi
echo "FAIL: the guest did not report success"
exit 1
