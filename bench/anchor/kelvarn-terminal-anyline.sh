# kelvarn-terminal-cli.sh with the received line ends saved as "CR, LF or CR LF" before the start.
KT_NEWLINE="CR, LF or CR LF"
source "$(dirname "${BASH_SOURCE[0]}")/kelvarn-terminal-cli.sh"
