#!/bin/sh
# The console of the simulated access point: BusyBox telnetd runs it as its
# login program, on a pty ("\n" goes out as CR LF, and the CR that ends a
# typed line arrives as a line end). The lab of the reset tests (and with it
# the benchmarks) and scripts/demo run this one file, each from a directory
# of its own that also holds its settings, device.conf (shell assignments):
#
#   BANNER       the line shown before the first prompt
#   PASSWORD     the answer to "password:"
#   COMMAND      the answer to "Command>"
#   CONFIRM      the answer to "(y/n)?"
#   BEHAVIOUR    normal | closes-after-password | mute-after-password |
#                hangs-up-on-a-wrong-password
#   BOOT         seconds from "Rebooting..." to the power cycle ("0.100")
#   POWER_CYCLE  shell command of the power cycle; it outlives the session
#   ECHO         on: the pty's echo stays on, so every answer comes back
#   NOTES        a file that gets a time-stamped line for each step; empty: none
#
# Beside itself it writes: received (the answer lines it read, in order),
# detached (the power cycle has a session of its own) and power_cycled.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
LAB_DIR=${0%/*}
NOTES=
. "$LAB_DIR/device.conf"

[ "$ECHO" = on ] || stty -echo 2>/dev/null
note() { [ -z "$NOTES" ] || printf '%s %s\n' "$(date +%s.%N)" "$*" >> "$NOTES"; }
answer() {
  IFS= read -r line || exit 0
  printf '%s\n' "$line" >> "$LAB_DIR/received"
}
# Ends the session after a message, which stands a moment first, as on a
# real device: telnetd ends the connection as soon as this console exits,
# and may drop what it has not yet relayed from the console's terminal.
# The message is printf's format, a constant of this script.
say_and_hang_up() {
  # shellcheck disable=SC2059
  printf "$1"
  sleep 2
  exit 0
}

note "session: telnet login"
printf '\n%s\n' "$BANNER"
while :; do
  printf 'password:'
  answer
  [ "$line" = "$PASSWORD" ] && break
  note "session: wrong password"
  [ "$BEHAVIOUR" = hangs-up-on-a-wrong-password ] && say_and_hang_up '\nLogin incorrect\n'
  printf '\nLogin incorrect\n'
done
note "session: password accepted"
case "$BEHAVIOUR" in
  closes-after-password) exit 0 ;;
  mute-after-password) exec sleep 3600 ;;
esac
printf '\n1) status\n2) reset system\nCommand>'
answer
if [ "$line" != "$COMMAND" ]; then say_and_hang_up '\nUnknown command\n'; fi
note "session: command \"$line\""
printf '\nReset the access point (y/n)?'
answer
if [ "$line" != "$CONFIRM" ]; then say_and_hang_up '\nCancelled\n'; fi
note "session: confirmed, rebooting"
printf '\nRebooting...\n'
# The pty hangs up when this script ends, and telnetd ends what is left of
# the session: ignore the hang-up, give the cycle a session of its own, and
# leave only once it has one.
trap '' HUP
setsid sh -c ': > "$3/detached"; sleep "$1"; eval "$2"; : > "$3/power_cycled"' power-cycle \
  "$BOOT" "$POWER_CYCLE" "$LAB_DIR" </dev/null >/dev/null 2>&1 &
# At most about a minute: a loaded machine may take its time to start it.
tries=0
while [ ! -e "$LAB_DIR/detached" ] && [ "$tries" -lt 6000 ]; do
  sleep 0.01
  tries=$((tries + 1))
done
[ -e "$LAB_DIR/detached" ] || note "session: the power cycle did not start within a minute"
exit 0
