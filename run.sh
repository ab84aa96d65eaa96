#!/usr/bin/env bash
# Installs what is needed, builds, and starts the console from build/bin with the sample registry and
# temperature table. Without serial hardware mapped (see README), two simulated controllers stand in.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found; start it under a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi
scripts/build.sh
bin="$PWD/${KELVARN_BUILD:-build}/bin"

# The console keeps its files beside the program: start from the samples, keep the operator's edits.
for f in sensorbase.txt temptransfer.txt; do
  [ -e "$bin/$f" ] || cp "data/$f" "$bin/$f"
done

user_ports="${XDG_CONFIG_HOME:-$HOME/.config}/kelvarn/ports"
if [ -z "${KELVARN_PORTS:-}" ] && [ -d "$user_ports" ]; then
  echo "run.sh: using the serial ports mapped in $user_ports"
  exec "$bin/kelvarn-console"
fi

export KELVARN_PORTS="${KELVARN_PORTS:-$PWD/${KELVARN_BUILD:-build}/demo-ports}"
mkdir -p "$KELVARN_PORTS"
"$bin/kelvarn-sim" --ports "$KELVARN_PORTS" --controller 12:017 --controller 3:005 \
  --sensor 7:0:2231 --sensor 12:1:3551 --sensor 45:0:1697 --delay 150 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$KELVARN_PORTS/COM3" ] && break; sleep 0.1; done
"$bin/kelvarn-console"
