#!/usr/bin/env bash
# Usage: check-readme-diagram.sh CMAKE SOURCE_ROOT
# Fails when the README's layer diagram differs from what cmake/Layers.cmake prints.
set -euo pipefail
cmake=$1 root=$2
expected=$("$cmake" -P "$root/cmake/Layers.cmake")
shown=$(awk '/^<!-- layers: / { marker = 1; next }
             marker && /^```/ { if (inside) exit; inside = 1; next }
             inside { print }' "$root/README.md")
if [ "$shown" != "$expected" ]; then
  echo "README.md's layer diagram differs from cmake -P cmake/Layers.cmake:"
  diff <(echo "$shown") <(echo "$expected") || true
  exit 1
fi
echo "README.md shows the layers of cmake/Layers.cmake"
