#!/usr/bin/env bash
# testing/on-own-display.sh: two programs started at once get two displays of their own, each server ends
# with its program even when the program is killed outright, a server keeps its state when its last client
# leaves, and listing a program's tests starts none.
#   own-display-test.sh <path of on-own-display.sh>
# KALMORA_TEST_LIMIT_FACTOR (the build's, 1 when unset) stretches the waits for a display to come or go.
set -euo pipefail
wrapper=$1
work=$(mktemp -d)
trap 'kill -9 ${pids[*]:-} 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# Waits until the command succeeds. The limit only ends a hang: with 32 copies of this test started at
# once beside 8 busy loops (a load of 80), a display came after 29 to 49 s.
limit=$((75 * ${KALMORA_TEST_LIMIT_FACTOR:-1}))
await() {
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
# given <run> <wrapper's process id>: whether stand-in <run> has written the display it was given. A
# wrapper that ends first did not start its server: the test fails then, without waiting out the limit.
given() {
  [ -s "$work/$1" ] && return 0
  kill -0 "$2" 2>/dev/null || fail "the wrapper ended without giving program $1 a display"
  return 1
}

pids=()
for run in a b; do
  # The stand-in test writes the display it was given, then waits to be killed.
  "$wrapper" bash -c 'echo "$DISPLAY" > "$0.tmp" && mv "$0.tmp" "$0" && exec sleep infinity' "$work/$run" &
  pids+=($!)
done
await given a "${pids[0]}" || fail "program a was given no display within $limit s"
await given b "${pids[1]}" || fail "program b was given no display within $limit s"
a=$(cat "$work/a")
b=$(cat "$work/b")
[ "$a" != "$b" ] || fail "both programs were given display $a"
for display in "$a" "$b"; do
  [ -e "/tmp/.X11-unix/X${display#:}" ] || fail "no server listens on display $display"
done

kill -9 "${pids[@]}"
wait "${pids[@]}" 2>/dev/null || true
for display in "$a" "$b"; do
  await test ! -e "/tmp/.X11-unix/X${display#:}" || fail "the server of display $display outlived its program by $limit s"
done

# A server that resets when its last client leaves drops the clients that connect meanwhile, and forgets
# what the one before left on the root window.
kept=$("$wrapper" bash -c 'xprop -root -f KALMORA_PROBE 8s -set KALMORA_PROBE kept && xprop -root KALMORA_PROBE' 2>&1 || true)
case "$kept" in *'"kept"'*) ;; *) fail "the server did not keep its state when its last client left: $kept" ;; esac

listed=$(DISPLAY=unchanged "$wrapper" bash -c 'echo "$DISPLAY"' --gtest_list_tests)
[ "$listed" = unchanged ] || fail "listing the tests started a display server ($listed)"
echo "passed: displays $a and $b, both gone with their programs"
