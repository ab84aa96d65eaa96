#!/usr/bin/env bash
# Installs what is needed, builds, and starts a program from build/bin against the samples:
#   ./run.sh            the console, with the sample registry and temperature table
#   ./run.sh terminal   the serial terminal
#   ./run.sh poll [options]   kelvarn-poll, in the folder run.sh was started from (see kelvarn-poll --help)
# Without serial hardware mapped (see README), simulated controllers stand in: two for the console
# (COM12 and COM3), one answering like a modem on COM1 for the terminal.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"
program=${1:-console}
shift || true
case "$program" in
  console | terminal | poll) ;;
  *) echo "usage: ./run.sh [console|terminal|poll [options]]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
if [ "$program" != poll ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found; start it under a virtual one: xvfb-run -a -s '-screen 0 1280x1024x24' ./run.sh $*" >&2
  exit 1
fi
scripts/build.sh --quiet "kelvarn-$program" kelvarn-sim
bin="$PWD/${KELVARN_BUILD:-build}/bin"

if [ "$program" != terminal ]; then
  # The console keeps its files beside the program (the poller reads them there): start from the
  # samples, keep the operator's edits.
  for f in sensorbase.txt temptransfer.txt; do
    [ -e "$bin/$f" ] || cp "data/$f" "$bin/$f"
  done
fi

user_ports="${XDG_CONFIG_HOME:-$HOME/.config}/kelvarn/ports"
if [ "$program" = poll ] && [ "${1:-}" = chart ]; then
  cd "$here"
  exec "$bin/kelvarn-poll" "$@" # a chart needs no controllers
fi
# Real hardware: an adapter plugged in (the program numbers it), or a device the port map names by hand.
# An on-board port alone does not count: most PCs have one with nothing behind it.
hardware=
if [ -z "${KELVARN_PORTS:-}" ]; then
  for d in /dev/ttyUSB* /dev/ttyACM* "$user_ports"/COM*; do
    t=$(readlink -f "$d" 2>/dev/null) || continue
    [ -e "$t" ] && [[ $t != /dev/ttyS* ]] && hardware=1
  done
fi
if [ -n "$hardware" ]; then
  echo "run.sh: using the serial ports of this machine (kelvarn-poll ports lists them)"
  cd "$here"
  exec "$bin/kelvarn-$program" "$@"
fi

export KELVARN_PORTS="${KELVARN_PORTS:-$PWD/${KELVARN_BUILD:-build}/demo-ports}"
mkdir -p "$KELVARN_PORTS"
if [ "$program" = console ]; then
  sim_args=(--controller 12:017 --controller 3:005 --sensor 7:1:2231 --sensor 12:0:3551 --sensor 45:0:1697 --delay 150)
  first=COM3
elif [ "$program" = poll ]; then
  # The same network, its temperatures wandering from one reading to the next.
  sim_args=(--controller 12:017 --controller 3:005 --sensor 7:1:2231 --sensor 12:0:3551 --sensor 45:0:1697
            --delay 20 --drift 12)
  first=COM3
else
  # The modem answers on the number the terminal will open: its saved port, else COM1.
  saved=$(sed -n 's/^CommPort="\{0,1\}\([0-9]\{1,2\}\)"\{0,1\}$/\1/p' \
    "${XDG_CONFIG_HOME:-$HOME/.config}/Kelvarn Terminal.conf" 2>/dev/null | head -n 1)
  port=${saved:-1}
  sim_args=(--controller "$port:017")
  first=COM$port
fi
"$bin/kelvarn-sim" --ports "$KELVARN_PORTS" "${sim_args[@]}" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$KELVARN_PORTS/$first" ] && break; sleep 0.1; done
cd "$here"
"$bin/kelvarn-$program" "$@"
