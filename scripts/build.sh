#!/usr/bin/env bash
# Configures and builds everything into build/ (or $KELVARN_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KELVARN_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${KELVARN_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j"$(nproc)"
