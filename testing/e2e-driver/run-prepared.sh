#!/bin/sh
# Runs $E2E_PROGRAM with the driver's arguments after preparing what the driver cannot: with
# $E2E_THEME (0 System, 1 Light, 2 Dark) the user's theme is stored in the fresh HOME first; with
# $E2E_INPUT (a named pipe) standard input is read from it, so a scenario can also talk to the
# emulated build's command channel.
set -e
if [ -n "$E2E_THEME" ]; then
    settings="$HOME/.config/Application Support/Trelvane/Kalmora Zez"
    mkdir -p "$settings"
    printf '<Theme colourScheme="%s"/>\n' "$E2E_THEME" > "$settings/theme.xml"
fi
if [ -n "$E2E_INPUT" ]; then
    exec "$E2E_PROGRAM" "$@" < "$E2E_INPUT"
fi
exec "$E2E_PROGRAM" "$@"
