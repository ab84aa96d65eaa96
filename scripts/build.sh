#!/usr/bin/env bash
# Configures and builds into build/ (or $KELVARN_BUILD): the targets named, or everything.
# With --quiet, prints nothing unless the build fails, and then shows its log.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KELVARN_BUILD:-build}
quiet=0
if [ "${1:-}" = "--quiet" ]; then quiet=1; shift; fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done

run() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${KELVARN_BUILD_TYPE:-RelWithDebInfo} ${KELVARN_CMAKE_ARGS:-} >/dev/null
  cmake --build "$build" -j"$(nproc)" "${targets[@]}"
}

if [ $quiet -eq 0 ]; then
  run
  exit
fi
mkdir -p "$build"
log="$build/last-build.log"
if ! run >"$log" 2>&1; then
  cat "$log" >&2
  echo "build failed; the log above is kept in $log" >&2
  exit 1
fi
