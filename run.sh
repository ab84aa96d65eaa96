#!/usr/bin/env bash
# Installs what is needed, builds, and starts a program from build/bin against the samples:
#   ./run.sh            the console, with the sample registry and temperature table
#   ./run.sh terminal   the serial terminal
# Without serial hardware mapped (see README), simulated controllers stand in: two for the console
# (COM12 and COM3), one answering like a modem on COM1 for the terminal.
set -euo pipefail
cd "$(dirname "$0")"
program=${1:-console}
case "$program" in
  console | terminal) ;;
  *) echo "usage: ./run.sh [console|terminal]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found; start it under a virtual one: xvfb-run -a -s '-screen 0 1280x1024x24' ./run.sh $*" >&2
  exit 1
fi
scripts/build.sh --quiet "kelvarn-$program" kelvarn-sim
bin="$PWD/${KELVARN_BUILD:-build}/bin"

if [ "$program" = console ]; then
  # The console keeps its files beside the program: start from the samples, keep the operator's edits.
  for f in sensorbase.txt temptransfer.txt; do
    [ -e "$bin/$f" ] || cp "data/$f" "$bin/$f"
  done
fi

user_ports="${XDG_CONFIG_HOME:-$HOME/.config}/kelvarn/ports"
if [ -z "${KELVARN_PORTS:-}" ] && [ -d "$user_ports" ]; then
  echo "run.sh: using the serial ports mapped in $user_ports"
  exec "$bin/kelvarn-$program"
fi

export KELVARN_PORTS="${KELVARN_PORTS:-$PWD/${KELVARN_BUILD:-build}/demo-ports}"
mkdir -p "$KELVARN_PORTS"
if [ "$program" = console ]; then
  sim_args=(--controller 12:017 --controller 3:005 --sensor 7:1:2231 --sensor 12:0:3551 --sensor 45:0:1697 --delay 150)
  first=COM3
else
  sim_args=(--controller 1:017)
  first=COM1
fi
"$bin/kelvarn-sim" --ports "$KELVARN_PORTS" "${sim_args[@]}" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$KELVARN_PORTS/$first" ] && break; sleep 0.1; done
"$bin/kelvarn-$program"
