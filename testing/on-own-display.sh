#!/usr/bin/env bash
# Runs a test program on an X display server of its own, so that tests which open windows and take the
# keyboard focus run side by side instead of one at a time. The server ends with the test, however the
# test ends: it gets SIGTERM when the process that started it (the test, after the exec) is gone.
#   on-own-display.sh <program> [arguments...]
set -euo pipefail

# Listing the tests needs no display.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac

fifo=$(mktemp -u "${TMPDIR:-/tmp}/kalmora-display.XXXXXX")
mkfifo "$fifo"
# -displayfd: the server takes the first free display number and writes it once it accepts clients.
# -noreset: a server that resets whenever its last client leaves refuses the clients that connect
# meanwhile, and a test program that starts then fails to open the display, or dies of it.
# -extension GLX: nothing here draws with OpenGL, and the extension loads Mesa's software renderer (LLVM
# with it) at every start: 0.3 s of the 0.55 s of processor time a server takes to start, which 32 servers
# starting at once on a busy machine share. The number comes once the server accepts clients, however
# long that takes: no fixed wait here, the test's own limit ends a server that never starts.
setpriv --pdeathsig TERM Xvfb -displayfd 3 -extension GLX -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
number=""
read -r number <"$fifo" || true
rm -f "$fifo"
if [ -z "$number" ]; then
  echo "on-own-display.sh: the X display server (Xvfb) did not start" >&2
  exit 1
fi
export DISPLAY=":$number"
exec "$@"
