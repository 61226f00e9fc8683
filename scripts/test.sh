#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh                      normal build in build/
#   scripts/test.sh --sanitizer address  AddressSanitizer + UBSan build in build-address/
#   scripts/test.sh --sanitizer thread   ThreadSanitizer build in build-thread/
#   scripts/test.sh --jobs 4             at most 4 compile jobs and 4 tests at once (on a shared machine);
#                                        CMAKE_BUILD_PARALLEL_LEVEL=4 does the same, one per core otherwise
# Other arguments go to ctest: scripts/test.sh -R Discovery
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer=""
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-}
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitizer) sanitizer="$2"; shift 2 ;;
    --jobs) jobs="${2:-(nothing)}"; shift $(($# > 1 ? 2 : 1)) ;;
    --jobs=*) jobs="${1#--jobs=}"; jobs="${jobs:-(nothing)}"; shift ;;
    *) ctest_args+=("$1"); shift ;;
  esac
done
if [ -z "$jobs" ]; then
  jobs=$(nproc)
elif ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "scripts/test.sh: --jobs (or CMAKE_BUILD_PARALLEL_LEVEL) takes a number of jobs, 1 or more: '$jobs'" >&2
  exit 2
fi

scripts/install-deps.sh --tests

build_dir=build${sanitizer:+-$sanitizer}

# Line tables only (-g1): enough for readable failure and sanitizer stacks, a quarter less build time.
# Optimised, with every assertion checked: a failed one fails the test that hit it.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" \
  -DKALMORA_ASSERTIONS=ON -DKALMORA_SANITIZER="$sanitizer" >/dev/null
cmake --build "$build_dir" -j "$jobs"

# GUI tests need a display: when there is none, the tests run on a display server of their own (a free
# display number, a server that never resets, gone with the run).
on_display=()
[ -n "${DISPLAY:-}" ] || on_display=(testing/on-own-display.sh)

if [ "$sanitizer" = thread ]; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
elif [ "$sanitizer" = address ]; then
  export ASAN_OPTIONS="detect_leaks=1 suppressions=$PWD/tests/asan.supp ${ASAN_OPTIONS:-}"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp ${LSAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
fi

"${on_display[@]}" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "${ctest_args[@]}"
