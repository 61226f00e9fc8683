#!/usr/bin/env bash
# Usage: check-layers.sh LIB... (static libraries, lowest layer first)
# Fails when an object of a library references a symbol that only a later (higher) library defines:
# a lower layer must link and work without the layers above it.
set -euo pipefail
libs=("$@")
status=0
defined() { nm --defined-only -C "$1" 2>/dev/null | awk 'NF >= 3 && $2 ~ /[TDBRVW]/ { $1=""; $2=""; sub(/^  /, ""); print }' | sort -u; }
undefined() { nm -u -C "$1" 2>/dev/null | awk '{ $1=""; sub(/^ /, ""); print }' | sort -u; }
for ((i = 0; i < ${#libs[@]}; i++)); do
  lower=${libs[$i]}
  undefined "$lower" > /tmp/layers.$$.u
  for ((j = i + 1; j < ${#libs[@]}; j++)); do
    higher=${libs[$j]}
    defined "$higher" > /tmp/layers.$$.d
    # Symbols the lower library defines itself do not count (inline and template copies).
    defined "$lower" > /tmp/layers.$$.own
    found=$(comm -12 /tmp/layers.$$.u /tmp/layers.$$.d | comm -23 - /tmp/layers.$$.own || true)
    if [ -n "$found" ]; then
      echo "$(basename "$lower") references what only $(basename "$higher") defines:"
      echo "$found" | head -20 | sed 's/^/  /'
      status=1
    fi
  done
done
rm -f /tmp/layers.$$.*
[ $status = 0 ] && echo "layers hold: ${#libs[@]} libraries"
exit $status
