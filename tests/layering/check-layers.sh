#!/usr/bin/env bash
# Usage: check-layers.sh SOURCE_ROOT LIBRARY=ARCHIVE=FOLDER...
# The libraries come lowest layer first, as cmake/Layers.cmake lists them. Fails when
# - an object of a library references a symbol that only a later (higher) library defines: a lower
#   layer must link and work without the layers above it;
# - a source or header of a library (FOLDER/include, FOLDER/src) includes a public header of a later
#   library (a header under its FOLDER/include, by its path there), also where only a header uses it,
#   which the symbols never show.
set -euo pipefail
root=$1
shift
names=() archives=() folders=()
for entry in "$@"; do
  IFS='=' read -r name archive folder <<< "$entry"
  names+=("$name") archives+=("$archive") folders+=("$folder")
done
count=${#names[@]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Each archive is read once; the pairs below only compare the lists.
for ((i = 0; i < count; i++)); do
  nm --defined-only -C "${archives[$i]}" 2>/dev/null \
    | awk 'NF >= 3 && $2 ~ /[TDBRVW]/ { $1=""; $2=""; sub(/^  /, ""); print }' | sort -u > "$work/$i.defined"
  # Symbols the library defines itself do not count (inline and template copies).
  nm -u -C "${archives[$i]}" 2>/dev/null | awk '{ $1=""; sub(/^ /, ""); print }' | sort -u \
    | comm -23 - "$work/$i.defined" > "$work/$i.undefined"
done
for ((i = 0; i < count; i++)); do
  for ((j = i + 1; j < count; j++)); do
    found=$(comm -12 "$work/$i.undefined" "$work/$j.defined" || true)
    if [ -n "$found" ]; then
      echo "${names[$i]} references what only ${names[$j]} defines:"
      echo "$found" | head -20 | sed 's/^/  /'
      status=1
    fi
  done
done

# Which library owns each public header, by the path it is included by.
: > "$work/headers"
for ((i = 0; i < count; i++)); do
  include="$root/${folders[$i]}/include"
  [ -d "$include" ] || continue
  (cd "$include" && find . -type f \( -name '*.h' -o -name '*.hpp' \) | sed "s|^\./||; s|\$| $i|") >> "$work/headers"
done
clashes=$(awk '{ print $1 }' "$work/headers" | sort | uniq -d)
if [ -n "$clashes" ]; then
  echo "public headers that more than one library offers under the same path:"
  echo "$clashes" | sed 's/^/  /'
  status=1
fi

for ((i = 0; i < count; i++)); do
  dirs=()
  for part in include src; do
    [ -d "$root/${folders[$i]}/$part" ] && dirs+=("$root/${folders[$i]}/$part")
  done
  [ ${#dirs[@]} -gt 0 ] || continue
  upward=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' "${dirs[@]}" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.mm' || true)
  [ -n "$upward" ] || continue
  upward=$(echo "$upward" | awk -v self="$i" -v root="$root/" -v names="${names[*]}" '
    BEGIN { split(names, name, " ") }
    FNR == NR { owner[$1] = $2; next }
    {
      match($0, /[<"][^>"]+[>"]/)
      path = substr($0, RSTART + 1, RLENGTH - 2)
      if ((path in owner) && owner[path] > self) {
        split($0, where, ":")
        sub(root, "", where[1])
        printf "  %s:%s includes %s of %s\n", where[1], where[2], path, name[owner[path] + 1]
      }
    }' "$work/headers" -)
  if [ -n "$upward" ]; then
    echo "${names[$i]} includes headers of libraries above it:"
    echo "$upward"
    status=1
  fi
done

[ $status = 0 ] && echo "layers hold: $count libraries, their symbols and their includes"
exit $status
