#!/usr/bin/env bash
# Writes a picture of each window of the real programs, driven against the simulator, to
# docs/screenshots/ (shown in README.md). Run it again when a window changes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh --quiet kelvarn-screenshots
"${KELVARN_BUILD:-build}/bin/kelvarn-screenshots" "$PWD" "$PWD/docs/screenshots"
