# Driver for kelvarn-terminal that opens the flood's port from its own command line - sourced by the
# bench anchor's measure.sh (../shared/bench-anchor). The flood's pty is linked as COM1 in a port map
# of the run; the command given to the harness names it: `kelvarn-terminal COM1 [--timestamps] [--hex]`.
# KT_NEWLINE, when set, is saved as the received line ends ("LF", "CR, LF or CR LF") before the start.
MODEM_SHIM=1
prepare() {
  export KELVARN_PORTS="$OUT/ports"
  mkdir -p "$KELVARN_PORTS"
  ln -sfn "$PORT" "$KELVARN_PORTS/COM1"
  if [ -n "${KT_NEWLINE:-}" ]; then
    mkdir -p "$XDG_CONFIG_HOME"
    printf '[Properties]\nNewLineOn="%s"\n' "$KT_NEWLINE" > "$XDG_CONFIG_HOME/Kelvarn Terminal.conf"
  fi
}
open_port() {
  local i dev
  dev=$(readlink -f "$PORT")
  for i in $(seq 1 50); do
    ls -l /proc/"$APP_PID"/fd 2>/dev/null | grep -q " $dev\$" && { log "kelvarn-terminal: port opened by its command line"; return 0; }
    sleep 0.1
  done
  log "kelvarn-terminal: the port was not opened"
  return 1
}
