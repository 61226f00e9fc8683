#!/usr/bin/env bash
# Remakes the PNG pictures of this folder from the SVG drawings in src/ and a seeded noise generator.
# Needs rsvg-convert (Debian librsvg2-bin) and PIL for the system Python (Debian python3-pil):
#     apt-get install -y librsvg2-bin python3-pil
# The output depends only on the sources and the fixed seed, so running it again changes nothing.
# The PNGs are committed; the build does not run this script.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=/usr/bin/python3
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt-get install -y librsvg2-bin" >&2; exit 1; }
"$python" -c "import PIL" 2>/dev/null || { echo "PIL is missing: apt-get install -y python3-pil" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# name, zoom: the device pictures at twice their drawn size, for high-density screens.
render()
{
    rsvg-convert --zoom "$2" "$here/src/$1.svg" -o "$work/$1.png"
}
render kalmora-one 2
render kalmora-two 2
render kalmora-two-marked 2
render tray-icon 1

"$python" - "$here" "$work" <<'PY'
import random, sys
from PIL import Image

here, work = sys.argv[1], sys.argv[2]

# Re-encode the renders without any ancillary chunks, so the bytes depend on the pixels only.
for name in ("kalmora-one", "kalmora-two", "kalmora-two-marked", "tray-icon"):
    image = Image.open(f"{work}/{name}.png").convert("RGBA")
    image.save(f"{here}/{name}.png", optimize=True)

# Background grain: a tile of sparse, faint specks; light specks for the dark scheme and dark ones
# for the light scheme. Seeded, so the tile is the same on every run.
def noise(name, speck, seed):
    rng = random.Random(seed)
    size = 128
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    pixels = image.load()
    for y in range(size):
        for x in range(size):
            if rng.random() < 0.18:
                pixels[x, y] = speck + (rng.randint(6, 28),)
    image.save(f"{here}/{name}.png", optimize=True)

noise("noise-dark", (255, 255, 255), 1517)
noise("noise-light", (0, 0, 0), 2719)
PY

echo "made: kalmora-one.png kalmora-two.png kalmora-two-marked.png tray-icon.png noise-dark.png noise-light.png"
