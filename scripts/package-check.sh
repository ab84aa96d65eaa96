#!/usr/bin/env bash
# Builds the Debian package from build/ (or $KELVARN_BUILD), installs it with dpkg, starts each installed
# program once under the offscreen platform in a fresh home, checks what it should have found, and
# removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KELVARN_BUILD:-build}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/kelvarn_*.deb | head -1)
echo "package: $deb"
dpkg-deb --field "$deb" Depends
"${sudo[@]}" dpkg -i "$deb" >/dev/null
trap '"${sudo[@]}" dpkg -r kelvarn >/dev/null' EXIT

home=$(mktemp -d)
ports=$(mktemp -d) # an empty port map: the smoke runs touch no device of the machine
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" KELVARN_PORTS="$ports"
export QT_QPA_PLATFORM=offscreen

# Started once, each program stays up until it is closed: still running after a few seconds is a pass.
runs() {
  local rc=0
  timeout 4 "$@" >/dev/null 2>&1 || rc=$?
  [ "$rc" -eq 124 ] || { echo "$1 ended early (exit $rc)" >&2; exit 1; }
}

runs /usr/bin/kelvarn-console
test -f "$home/.local/share/kelvarn/temptransfer.txt" || { echo "console: no data folder" >&2; exit 1; }
cmp -s "$home/.local/share/kelvarn/temptransfer.txt" /usr/share/kelvarn/temptransfer.txt
echo "console: data folder $home/.local/share/kelvarn seeded with the sample table"

mkdir -p "$home/.config"
printf '[Properties]\nSettings=19200,n,8,1\nCommPort=2\nHandshaking=0\nEcho=True\n' >"$home/.config/Kelvarn Terminal.conf"
runs /usr/bin/kelvarn-terminal
echo "terminal: started with the saved settings in $home/.config/Kelvarn Terminal.conf"

# The installed poller finds the console's data folder, reads a simulated controller's sensor into a
# history and draws it, without a display.
printf '<record>\r\n<uid>7</uid>\r\n<nid>17</nid>\r\n<sname>Shed</sname>\r\n</record>\r\n' \
  >"$home/.local/share/kelvarn/sensorbase.txt"
/usr/bin/kelvarn-sim --controller 12:017 --sensor 7:0:2231 >/dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$ports/COM12" ] && break; sleep 0.1; done
/usr/bin/kelvarn-poll --ports COM12 --csv "$home/history.csv" >/dev/null
kill $sim
wait $sim || true
grep -q ',Shed,7,17,COM12,OK,' "$home/history.csv" || { echo "poll: no reading in the history" >&2; exit 1; }
env -u QT_QPA_PLATFORM -u DISPLAY /usr/bin/kelvarn-poll chart "$home/history.csv" -o "$home/chart.png"
file "$home/chart.png" | grep -q 'PNG image' || { echo "poll: no chart" >&2; exit 1; }
echo "poll: read the simulated sensor into $home/history.csv and drew it"

/usr/bin/kelvarn-sim --help >/dev/null
test -f /usr/share/applications/kelvarn-console.desktop
test -f /usr/share/icons/hicolor/48x48/apps/kelvarn-terminal.png
echo "package check passed"
