#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the demo run need. Idempotent:
# does nothing when they are all there. Works as root, and through sudo otherwise.
# --bench adds what the flood comparison with CuteCom needs (../shared/bench-anchor): CuteCom itself and
# the X tools that drive and watch the windows. CI does not run it, so it does not install them.
set -euo pipefail

packages=(
  cmake g++ make
  qt6-base-dev qt6-serialport-dev   # Qt Widgets, Test, uic, moc and Qt Serial Port
  qt6-charts-dev qt6-svg-dev        # the poller's chart, drawn to PNG or SVG
  libqt6opengl6-dev                 # needed by Qt6Charts' CMake package, which does not depend on it
  libgl-dev                         # needed by Qt6Gui's CMake package
  fonts-liberation2 fonts-dejavu-core  # metric-compatible substitutes for the forms' fonts
  xvfb xauth                        # a virtual display for ./run.sh on machines without one
  dpkg-dev file                     # the Debian package (cpack -G DEB finds its dependencies)
  clang libclang-rt-14-dev          # the fuzz targets (libFuzzer)
  clang-format clang-tidy           # the style check in CI (scripts/style-check.sh)
  pkgconf libmosquitto-dev          # the poller's MQTT client
  libsystemd-dev                    # the poller tells systemd it is ready, alive, and how its rounds went
  mosquitto mosquitto-clients openssl  # a real broker (and a TLS certificate) for the poller's tests
  python3-jinja2                    # renders the Home Assistant templates of the poller's discovery in the tests
  prometheus                        # promtool checks the poller's metrics file in the tests
  libgensio-dev libssl-dev          # network serial ports (RFC 2217, TCP, TLS) and the certificate check
  ser2net gensio-bin                # a real ser2net for the network port's tests; gensiot to try one by hand
  socat                             # a relay that holds each connection: a far port slow to reach, in the tests
  influxdb curl                     # an InfluxDB server takes the poller's --format influx lines in the tests
  picocom util-linux                # a real program holding a port (flock), flock and setpriv for the port tests
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(
    cutecom                         # the serial terminal the flood is compared with
    xdotool x11-utils imagemagick   # open the port by the window's menu, find the window, grab the screen
    gcc python3                     # the harness's modem-control shim and its scripts
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
