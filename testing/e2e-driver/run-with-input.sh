#!/bin/sh
# Runs $E2E_PROGRAM with the driver's arguments and its standard input read from $E2E_INPUT (a
# named pipe), so a scenario can talk to the emulated build's command channel as well.
exec "$E2E_PROGRAM" "$@" < "$E2E_INPUT"
