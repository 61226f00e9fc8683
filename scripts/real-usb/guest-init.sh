#!/bin/sh
# The guest's first process: brings up the USB device controller and its host side (dummy_hcd), udev for
# hot-plug, the device program, then runs the host test binary and reports through qemu's exit port.
export PATH=/bin:/sbin
export LD_LIBRARY_PATH=
# The archive holds busybox and its "sh" only: linking the applets here costs the host no process each.
/bin/busybox --install -s /bin

finish() { # <0 pass | 1 fail>
  if [ "$1" = 0 ]; then echo "REAL-USB RESULT: PASS"; else echo "REAL-USB RESULT: FAIL"; fi
  # isa-debug-exit: qemu exits with (value << 1) | 1.
  printf "\\00$1" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
  poweroff -f
}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp

for m in usb-common usbcore udc-core configfs libcomposite usb_f_fs dummy_hcd; do
  insmod /modules/$m.ko || { echo "cannot load $m"; finish 1; }
done
mount -t configfs configfs /sys/kernel/config || finish 1

# libusb follows hot-plug through udev's events: without udevd no arrival or departure reaches it.
/sbin/systemd-udevd --daemon 2>/tmp/udevd.log || { cat /tmp/udevd.log; finish 1; }

/opt/kalmora/kalmora_usb_gadget --socket /run/kalmora-gadget.sock 2>/tmp/gadget.log &
tries=0
while [ ! -S /run/kalmora-gadget.sock ]; do
  tries=$((tries + 1))
  [ $tries -gt 400 ] && { echo "the device program did not start"; cat /tmp/gadget.log; finish 1; }
  sleep 0.05
done

# Guest time runs with the host's clock, so this counts every wait for the host's CPU too.
read -r uptime rest </proc/uptime
echo "REAL-USB BOOTED after $uptime s"

set -- $(cat /opt/kalmora/test-args)
/opt/kalmora/real_usb_host_tests --gtest_color=no "$@"
status=$?
if [ $status -ne 0 ]; then
  echo "--- device program log"
  cat /tmp/gadget.log
  finish 1
fi
finish 0
