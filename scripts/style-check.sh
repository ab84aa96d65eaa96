#!/usr/bin/env bash
# Fails on a formatting difference (clang-format, .clang-format) or a clang-tidy finding (.clang-tidy)
# in the tracked sources. Needs a configured build for clang-tidy's compile commands and the generated
# form headers: $KELVARN_BUILD (default build/), as ./test.sh leaves it.
#   scripts/style-check.sh           both checks
#   scripts/style-check.sh --format  formatting only (quick)
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"
[ "${1:-}" = "--format" ] && exit 0

build=${KELVARN_BUILD:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "style-check: no $build/compile_commands.json; build first (./test.sh or scripts/build.sh)" >&2
  exit 1
fi
mapfile -t units < <(git ls-files 'src/*.cpp')
echo "clang-tidy: ${#units[@]} files"
printf '%s\n' "${units[@]}" | xargs -P"$(nproc)" -n 4 clang-tidy -p "$build" --quiet
