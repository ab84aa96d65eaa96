#!/usr/bin/env bash
# Builds the Debian package from build/ (or $KELVARN_BUILD), checks it with lintian (any error fails),
# installs it with dpkg, starts each installed program once under the offscreen platform in a fresh home,
# runs the poller's user service as systemd would, checks what they should have found, and removes the
# package again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KELVARN_BUILD:-build}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/kelvarn_*.deb | head -1)
echo "package: $deb"
dpkg-deb --field "$deb" Depends
if ! command -v lintian >/dev/null; then
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends lintian >/dev/null
fi
# Warnings and notes are shown; an error fails the check.
lintian --fail-on error --info "$deb"
echo "lintian: no errors"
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

# The user service: its first start on a fresh account makes the data folder ready (ExecStartPre), then
# its command runs round after round; here it runs one round, as systemd would start it, with one sensor
# that no controller reaches: "some sensors failed" must count as success for the service. It comes
# disabled.
unit=/usr/lib/systemd/user/kelvarn-poll.service
if [ -e /etc/systemd/user/default.target.wants/kelvarn-poll.service ]; then echo "service enabled by the package" >&2; exit 1; fi
if command -v systemd-analyze >/dev/null; then systemd-analyze verify "$unit"; fi
fresh=$(mktemp -d)
pre=$(sed -n 's/^ExecStartPre=//p' "$unit")
HOME="$fresh" XDG_DATA_HOME="$fresh/.local/share" $pre >/dev/null
test -f "$fresh/.local/share/kelvarn/sensorbase.txt" && cmp -s "$fresh/.local/share/kelvarn/temptransfer.txt" /usr/share/kelvarn/temptransfer.txt \
  || { echo "service: its first start did not make the data folder ready" >&2; exit 1; }
HOME="$fresh" XDG_DATA_HOME="$fresh/.local/share" /usr/bin/kelvarn-poll sensors add --uid 9 --nid 17 --name "Dead unit" >/dev/null
grep -q '<sname>Dead unit</sname>' "$fresh/.local/share/kelvarn/sensorbase.txt" || { echo "sensors add: not in the registry" >&2; exit 1; }
rm -rf "$fresh"
printf '<record>\r\n<uid>9</uid>\r\n<nid>17</nid>\r\n<sname>Dead unit</sname>\r\n</record>\r\n' \
  >>"$home/.local/share/kelvarn/sensorbase.txt"
command=$(sed -n 's/^ExecStart=//p' "$unit")
command=${command//%h/$home}
/usr/bin/kelvarn-sim --controller 12:017 --sensor 7:0:2231 >/dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$ports/COM12" ] && break; sleep 0.1; done
rc=0
$command --count 1 >/dev/null || rc=$?
kill $sim
wait $sim || true
[ "$rc" -eq 1 ] || { echo "service: the round with a dead unit exited $rc, not 1" >&2; exit 1; }
grep -Eq '^SuccessExitStatus=.*\b1\b' "$unit" || { echo "service: status 1 would fail the service" >&2; exit 1; }
grep -q ',Dead unit,9,17,' "$home/.local/share/kelvarn/history.csv" || { echo "service: no history row" >&2; exit 1; }
echo "service: its first start made a fresh data folder ready; its command read the sensors into $home/.local/share/kelvarn/history.csv; status 1 counts as success"

/usr/bin/kelvarn-sim --help >/dev/null
test -f /usr/share/applications/kelvarn-console.desktop
if grep -q TerminalEmulator /usr/share/applications/kelvarn-terminal.desktop; then
  echo "terminal: its desktop entry offers it as a terminal emulator" >&2
  exit 1
fi
for size in 16x16 32x32 48x48 64x64 128x128 256x256 scalable; do
  ls /usr/share/icons/hicolor/$size/apps/kelvarn-terminal.* /usr/share/icons/hicolor/$size/apps/kelvarn-console.* >/dev/null
done
for program in kelvarn-console kelvarn-terminal kelvarn-poll kelvarn-sim; do
  man -w "$program" >/dev/null
done
echo "package check passed"
