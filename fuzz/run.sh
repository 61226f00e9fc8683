#!/usr/bin/env bash
# Builds the fuzz targets with clang-19 in fuzz/build and runs each for the given number of seconds
# (default 60), starting from the seeds in fuzz/seeds/<target> and with fuzz/<target>.dict when there is
# one. New inputs go to fuzz/build/corpus.
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"

KALMORA_FUZZ=1 "$here/../scripts/install-deps.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null
cmake --build "$build" -j"$(nproc)"

status=0
for target in fuzz_metadata fuzz_values fuzz_json_document fuzz_events_file fuzz_frames fuzz_device_replies fuzz_app_env \
              fuzz_firmware_version fuzz_release_feed fuzz_settings_xml fuzz_enhance_preset; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  dictionary=()
  [ -f "$here/$target.dict" ] && dictionary=(-dict="$here/$target.dict")
  echo "== $target: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -max_len=70000 -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$build/$target-" "$corpus" "$here/seeds/$target"; then
    echo "!! $target found a problem (artifacts under $build)"
    status=1
  fi
done
exit $status
