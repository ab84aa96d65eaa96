#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each one, from its seeds in fuzz/corpus/<target>, with its dictionary.
#   scripts/fuzz.sh [seconds per target | -runs=N] [target ...]
# Findings are written to build-fuzz/findings/; the run fails on the first one.
# KELVARN_FUZZ_SEED=N starts libFuzzer's mutations from seed N, so that a run from the same corpus tries
# the same inputs again (CI's short run, and the check of it before a change lands).
set -euo pipefail
cd "$(dirname "$0")/.."
limit=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_registry fuzz_temperature fuzz_receivedtext fuzz_controllerentry
                                     fuzz_settings fuzz_scanreply fuzz_replywait fuzz_history fuzz_pollconfig
                                     fuzz_limit fuzz_sensorchoice fuzz_mqttaddress fuzz_duration fuzz_prometheus
                                     fuzz_networkaddress fuzz_commandline fuzz_sendline fuzz_sensorscommand)
build=${KELVARN_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DKELVARN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 || {
  cat "$build/fuzz-build.log" >&2
  exit 1
}
case "$limit" in
  -runs=*) budget=("$limit") ;;
  *) budget=("-max_total_time=$limit") ;;
esac
mkdir -p "$build/findings" "$build/corpus"
export QT_QPA_PLATFORM=offscreen
# Qt's hashes unseeded: a target that hashes (a QSet, qHash) takes the same paths in every run, so that a
# run from a fixed seed tries the same inputs again.
export QT_HASH_SEED=0
# Qt's own event dispatcher: the reply-wait target wakes its loop for every arrival, and glib's costs
# about four times as much per wake.
export QT_NO_GLIB=1
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  dict=()
  seed=()
  [ -n "${KELVARN_FUZZ_SEED:-}" ] && seed=("-seed=$KELVARN_FUZZ_SEED")
  [ -f "fuzz/dict/$t.dict" ] && dict=("-dict=fuzz/dict/$t.dict")
  echo "== $t"
  "$build/bin/$t" "$work" "fuzz/corpus/$t" "${dict[@]}" "${seed[@]}" "${budget[@]}" -max_len=8192 \
    -artifact_prefix="$build/findings/$t-" -print_final_stats=1 2>"$build/$t.log" || {
    tail -40 "$build/$t.log" >&2
    exit 1
  }
  grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/$t.log" | tail -2
done
