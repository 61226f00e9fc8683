#!/usr/bin/env bash
# Usage: check-layers.sh SOURCE_ROOT LIBRARY=ARCHIVE=FOLDER...
# The libraries come lowest layer first, as cmake/Layers.cmake lists them. Fails when
# - an object of a library references a symbol that only a later (higher) library defines: a lower
#   layer must link and work without the layers above it;
# - a source or header of a library (FOLDER/include, FOLDER/src) includes a public header of a later
#   library (a header under its FOLDER/include, by its path there), also where only a header uses it,
#   which the symbols never show.
# A few programs read everything once (one readelf, one find, one grep) and one awk compares each: a
# program per library, or per pair of libraries, cost minutes on a busy machine.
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
export LC_ALL=C
status=0

# The symbols, by readelf: nm loads every linker plugin on the machine first (LLVM's among them), half a
# second a call at rest. Mangled names, so only what is reported is demangled. Defined: global and weak
# symbols in a section of the object; undefined: global and weak references. Symbols the library defines
# itself do not count (inline and template copies).
if ! readelf -sW "${archives[@]}" > "$work/symbols" 2> "$work/errors"; then
  echo "readelf cannot read the libraries:"
  cat "$work/errors"
  exit 1
fi
found=$(awk -v archives="$(printf '%s\n' "${archives[@]}")" '
  BEGIN { n = split(archives, path, "\n"); for (i = 1; i <= n; i++) libraries[path[i]] = libraries[path[i]] " " i - 1 }
  /^File: / {
    file = substr($0, 7)
    sub(/\([^()]*\)$/, "", file)
    if (!(file in libraries)) { print "readelf named an archive not asked for: " file > "/dev/stderr"; exit 2 }
    current_count = split(libraries[file], current, " ")
    next
  }
  $1 ~ /^[0-9]+:$/ && NF >= 8 && ($5 == "GLOBAL" || $5 == "WEAK") {
    for (c = 1; c <= current_count; c++) {
      if ($7 == "UND") needs[current[c], $8] = 1
      else if ($7 != "ABS" && $7 != "COM" && !((current[c], $8) in defines)) {
        defines[current[c], $8] = 1
        definers[$8] = definers[$8] " " current[c]
      }
    }
  }
  END {
    for (key in needs) {
      split(key, part, SUBSEP)
      if ((key in defines) || !(part[2] in definers)) continue
      n = split(definers[part[2]], by, " ")
      for (k = 1; k <= n; k++) if (by[k] + 0 > part[1] + 0) print part[1] "\t" by[k] "\t" part[2]
    }
  }' "$work/symbols" | sort -t "$(printf '\t')" -k1,1n -k2,2n -k3,3)
if [ -n "$found" ]; then
  # Each pair under its own heading, 20 symbols at most.
  echo "$found" | awk -F '\t' -v names="${names[*]}" '
    BEGIN { split(names, name, " ") }
    {
      pair = $1 " " $2
      if (pair != last) { printf "%s references what only %s defines:\n", name[$1 + 1], name[$2 + 1]; shown = 0; last = pair }
      if (shown++ < 20) print "  " $3
    }' | c++filt
  status=1
fi

# Which library owns each public header, by the path it is included by; the folders each library's
# sources and headers are in.
include_dirs=() source_dirs=() dir_owners=()
for ((i = 0; i < count; i++)); do
  [ -d "$root/${folders[$i]}/include" ] && include_dirs+=("$root/${folders[$i]}/include")
  for part in include src; do
    if [ -d "$root/${folders[$i]}/$part" ]; then
      source_dirs+=("$root/${folders[$i]}/$part")
      dir_owners+=("$i")
    fi
  done
done
# The owner of a path: the library of the longest folder it lies in (owner_dir).
owner_of='
  function owner(path,    k, best) {
    best = -1; owner_dir = ""
    for (k = 1; k <= dir_count; k++)
      if (index(path, dir[k] "/") == 1 && length(dir[k]) > length(owner_dir)) { best = dir_owner[k]; owner_dir = dir[k] }
    return best
  }'
dirs_of="BEGIN { dir_count = split(dirs, dir, \"\\n\"); split(owners, dir_owner, \"\\n\") }"
: > "$work/headers"
if [ ${#include_dirs[@]} -gt 0 ]; then
  find "${include_dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' \) \
    | awk -v dirs="$(printf '%s\n' "${source_dirs[@]}")" -v owners="$(printf '%s\n' "${dir_owners[@]}")" "$owner_of $dirs_of"'
      { i = owner($0); print substr($0, length(owner_dir) + 2), i }' > "$work/headers"
fi
clashes=$(awk '{ print $1 }' "$work/headers" | sort | uniq -d)
if [ -n "$clashes" ]; then
  echo "public headers that more than one library offers under the same path:"
  echo "$clashes" | sed 's/^/  /'
  status=1
fi

if [ ${#source_dirs[@]} -gt 0 ]; then
  upward=$( (grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' "${source_dirs[@]}" \
               --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.mm' || true) \
    | awk -v dirs="$(printf '%s\n' "${source_dirs[@]}")" -v owners="$(printf '%s\n' "${dir_owners[@]}")" \
          -v root="$root/" -v names="${names[*]}" -v count="$count" "$owner_of $dirs_of"'
      BEGIN { split(names, name, " ") }
      FNR == NR { header_owner[$1] = $2; next }
      {
        split($0, where, ":")
        self = owner(where[1])
        match($0, /[<"][^>"]+[>"]/)
        path = substr($0, RSTART + 1, RLENGTH - 2)
        if ((path in header_owner) && header_owner[path] + 0 > self + 0) {
          file = where[1]
          if (index(file, root) == 1) file = substr(file, length(root) + 1)
          text[self] = text[self] sprintf("  %s:%s includes %s of %s\n", file, where[2], path, name[header_owner[path] + 1])
        }
      }
      END {
        for (i = 0; i < count; i++)
          if (i in text) printf "%s includes headers of libraries above it:\n%s", name[i + 1], text[i]
      }' "$work/headers" -)
  if [ -n "$upward" ]; then
    echo "$upward"
    status=1
  fi
fi

[ $status = 0 ] && echo "layers hold: $count libraries, their symbols and their includes"
exit $status
