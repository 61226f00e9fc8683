#!/usr/bin/env bash
# Remakes the eight embedded fonts of this folder and their licence texts.
#
# Needs:
#   - npm (nodejs) and tar, to fetch Nunito Sans with `npm pack`;
#   - Debian's fonts-noto-cjk, fonttools and python3-fonttools:
#       apt-get install -y fonts-noto-cjk fonttools python3-fonttools
#     (Debian's own /usr/bin/python3 is used, so that its fontTools module is the one found;
#     PYTHON and NOTO_CJK_DIR override the interpreter and the collections' folder).
#
# Nunito Sans Regular and Bold are taken whole from a pinned version of the npm package.
# Noto Sans CJK JP, KR and SC are cut out of Debian's font collections, one face per file
# (JUCE loads only the first face of a font file), and subset, keeping their CFF outlines, to
# printable ASCII, Latin-1, general punctuation, CJK punctuation, full-width forms and every
# character of the matching translation file (japanese.strings, korean.strings,
# chinese.strings in resources/translations): run this script again after those files change.
#
# The same inputs give the same bytes: the package version is pinned and the fonts keep the
# timestamps of their sources.
set -euo pipefail

fonts_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
translations_dir="$(dirname "${fonts_dir}")/translations"
python="${PYTHON:-/usr/bin/python3}"
noto_dir="${NOTO_CJK_DIR:-/usr/share/fonts/opentype/noto}"
noto_copyright=/usr/share/doc/fonts-noto-cjk/copyright
nunito_package="@expo-google-fonts/nunito-sans@0.4.2"

fail()
{
    echo "make-fonts.sh: $*" >&2
    exit 1
}

command -v npm >/dev/null || fail "npm is missing (install nodejs with npm)"
command -v tar >/dev/null || fail "tar is missing"
[[ -x "${python}" ]] || fail "${python} is missing (install python3)"
"${python}" -c "import fontTools.subset" 2>/dev/null \
    || fail "fontTools is missing for ${python} (apt-get install -y fonttools python3-fonttools)"
for weight in Regular Bold; do
    [[ -f "${noto_dir}/NotoSansCJK-${weight}.ttc" ]] \
        || fail "${noto_dir}/NotoSansCJK-${weight}.ttc is missing (apt-get install -y fonts-noto-cjk)"
done
[[ -f "${noto_copyright}" ]] || fail "${noto_copyright} is missing (apt-get install -y fonts-noto-cjk)"

work_dir="$(mktemp -d)"
trap 'rm -rf "${work_dir}"' EXIT

# Nunito Sans, whole.
(cd "${work_dir}" && npm pack --silent "${nunito_package}" >/dev/null) \
    || fail "npm pack ${nunito_package} failed"
tar -xzf "${work_dir}"/expo-google-fonts-nunito-sans-*.tgz -C "${work_dir}"
cp "${work_dir}/package/400Regular/NunitoSans_400Regular.ttf" "${fonts_dir}/NunitoSans-Regular.ttf"
cp "${work_dir}/package/700Bold/NunitoSans_700Bold.ttf" "${fonts_dir}/NunitoSans-Bold.ttf"
cp "${work_dir}/package/LICENSE_FONT" "${fonts_dir}/OFL-NunitoSans.txt"

# Noto Sans CJK: one face per region and weight, subset.
"${python}" - "${noto_dir}" "${fonts_dir}" "${translations_dir}" "${noto_copyright}" <<'PYTHON'
import sys
from pathlib import Path
from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

noto_dir, fonts_dir, translations_dir, copyright_path = (Path(a) for a in sys.argv[1:5])

# Region: face name in the collection, translation file.
regions = {
    "JP": ("Noto Sans CJK JP", "japanese.strings"),
    "KR": ("Noto Sans CJK KR", "korean.strings"),
    "SC": ("Noto Sans CJK SC", "chinese.strings"),
}

base = set(range(0x20, 0x7F))            # printable ASCII
base |= set(range(0xA0, 0x100))          # Latin-1
base |= set(range(0x2000, 0x2070))       # general punctuation
base |= set(range(0x3000, 0x3040))       # CJK symbols and punctuation
base |= set(range(0xFF01, 0xFF5F))       # full-width ASCII forms


def characters_of(path):
    # Line ends and other control characters have no glyphs.
    return {ord(c) for c in path.read_text(encoding="utf-8") if ord(c) >= 0x20}


def face_index(collection_path, family):
    for index, font in enumerate(TTCollection(collection_path).fonts):
        if font["name"].getDebugName(1) == family:
            return index
    sys.exit(f"make-fonts.sh: no face named {family} in {collection_path}")


for region, (family, translation_name) in regions.items():
    translation = translations_dir / translation_name
    text_source = translation
    if not text_source.is_file():
        sys.exit(f"make-fonts.sh: {translation} does not exist")
    wanted = characters_of(text_source)
    print(f"NotoSans{region}: characters of {text_source}")

    for weight in ("Regular", "Bold"):
        collection_path = noto_dir / f"NotoSansCJK-{weight}.ttc"
        font = TTFont(collection_path, fontNumber=face_index(collection_path, family),
                      recalcTimestamp=False, lazy=False)
        cmap = font.getBestCmap()
        missing = sorted(c for c in wanted if c not in cmap)
        if missing:
            listed = " ".join(f"U+{c:04X}" for c in missing)
            sys.exit(f"make-fonts.sh: {family} {weight} has no glyph for {listed} of {text_source}")

        options = subset.Options()
        options.name_IDs = ["*"]             # keep copyright, licence and version names
        options.name_languages = ["*"]
        options.notdef_outline = True
        options.recalc_timestamp = False
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=sorted((base | wanted) & set(cmap)))
        subsetter.subset(font)
        if "CFF " not in font:
            sys.exit(f"make-fonts.sh: {family} {weight} lost its CFF outlines")
        output = fonts_dir / f"NotoSans{region}-{weight}.otf"
        font.save(output)
        print(f"  {output.name}: {output.stat().st_size} bytes")

# The licence text: the fonts' copyright notice and the OFL text of Debian's copyright file.
notice = TTFont(noto_dir / "NotoSansCJK-Regular.ttc", fontNumber=0)["name"].getDebugName(0)
lines = copyright_path.read_text(encoding="utf-8").splitlines()
# The stand-alone licence paragraph, not the "Files:" paragraph's reference to it.
start = next(i for i, line in enumerate(lines)
             if line == "License: SIL-1.1" and lines[i + 1].startswith(" ")) + 1
licence = []
for line in lines[start:]:
    if not line.startswith(" "):
        break
    licence.append("" if line == " ." else line[1:])
(fonts_dir / "OFL-NotoSansCJK.txt").write_text(
    "Noto Sans CJK: NotoSansJP, NotoSansKR and NotoSansSC (Regular and Bold) are single faces of\n"
    "Debian's fonts-noto-cjk collections, subset to the characters the application shows.\n\n"
    + notice + "\n\n" + "\n".join(licence) + "\n", encoding="utf-8")
PYTHON

for file in NunitoSans-Regular.ttf NunitoSans-Bold.ttf; do
    echo "${file}: $(stat -c %s "${fonts_dir}/${file}") bytes"
done
