#!/usr/bin/env bash
# Desktop notifications against a real notification daemon: Xvfb, a private
# session bus and dunst, watched with dbus-monitor. One outage (link down,
# reset started, reset ended, link back, the restart's verdict) gives exactly
# five Notify calls with the Czech texts, the link's return, the session's end
# and its verdict each replacing the notification before it; on a bus without
# a notification service the same five go to the tray balloon instead, none
# lost and none doubled. A degraded link (it starts and ends, starts again
# and the link goes down from it) gives four, each in the link's place. Also
# saves a picture of the history window with sample data.
#
#   notify_e2e.sh NOTIFY_PROBE HISTORY_SHOT ARTEFACT_DIR
#
# Exits 77 (skipped) when a tool is missing.
set -uo pipefail

probe=$(realpath "$1")
shot_program=$(realpath "$2")
artefacts=$(realpath -m "$3")

# shellcheck source=tests/ui/x_session.sh
source "$(dirname "$0")/x_session.sh"
need_tools "xvfb, dbus, dbus-x11, dunst, imagemagick" Xvfb dbus-daemon dbus-monitor dbus-send dunst import

mkdir -p "$artefacts"
rm -f "$artefacts"/*.png

fail() {
  {
    echo "FAIL: $*"
    for log in "$tmp"/*.log; do
      [[ -s $log ]] && { echo "--- $(basename "$log")"; tail -n 60 "$log"; }
    done
  } | tee "$artefacts/failure.txt"
  exit 1
}

# --- X server and a session bus of our own, without service activation --------
start_xvfb
export HOME=$tmp/home

cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$tmp/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$tmp/bus.conf" --nofork >"$tmp/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/bus
wait_for test -S "$tmp/bus" || fail "dbus-daemon did not start"

has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  >"$tmp/monitor.log" 2>&1 &
pids+=($!)
# The monitor is in place once it has reported taking and leaving its name.
wait_for grep -q 'NameLost' "$tmp/monitor.log" || fail "dbus-monitor did not start"

count_notify() { grep -c 'member=Notify' "$tmp/monitor.log"; }

# --- no notification service: every one goes to the tray ---------------------
has_owner org.freedesktop.Notifications && fail "a notification service is already on the private bus"
out=$("$probe" 2>"$tmp/probe-without.log") || fail "the probe did not finish without a service: $out"
[[ $out == "bus=0 tray=5" ]] || fail "without a service: expected bus=0 tray=5, got '$out'"
wait_for test "$(count_notify)" -ge 5 || fail "the monitor saw $(count_notify) Notify calls, not 5"
out=$("$probe" degraded 2>"$tmp/probe-degraded-without.log") ||
  fail "the degraded probe did not finish without a service: $out"
[[ $out == "bus=0 tray=4" ]] || fail "degraded without a service: expected bus=0 tray=4, got '$out'"
wait_for test "$(count_notify)" -ge 9 || fail "the monitor saw $(count_notify) Notify calls, not 9"
before=$(count_notify)

# --- dunst ----------------------------------------------------------------------
dunst >"$tmp/dunst.log" 2>&1 &
pids+=($!)
wait_for has_owner org.freedesktop.Notifications || fail "dunst did not take org.freedesktop.Notifications"

out=$("$probe" 2>"$tmp/probe-with.log") || fail "the probe did not finish with dunst: $out"
[[ $out == "bus=5 tray=0" ]] || fail "with dunst: expected bus=5 tray=0, got '$out'"
wait_for test "$(count_notify)" -ge $((before + 5)) || fail "the monitor saw too few Notify calls"
sleep 0.3
[[ $(count_notify) -eq $((before + 5)) ]] || fail "expected exactly 5 more Notify calls, saw $(($(count_notify) - before))"

# Each kind once in the calls dunst got (the monitor prints the arguments).
awk -v skip="$before" '/member=Notify/ { n++ } n > skip' "$tmp/monitor.log" >"$tmp/with.txt"
for summary in "Spojení vypadlo" "Restartuji zařízení" "Spojení je zpět"; do
  found=$(grep -c "string \"$summary\"" "$tmp/with.txt")
  [[ $found -eq 1 ]] || fail "'$summary' was sent $found times, not once"
done
# The session's end, then the same notification with its verdict.
found=$(grep -c 'string "Restart zařízení proběhl"' "$tmp/with.txt")
[[ $found -eq 2 ]] || fail "'Restart zařízení proběhl' was sent $found times, not twice"
grep -q 'Restart pomohl, spojení je zpět po 1 min 45 s.' "$tmp/with.txt" ||
  fail "the verdict lacks the time to the link's return"
grep -q 'string "Výpadek skončil po 2 min 5 s."' "$tmp/with.txt" || fail "the link-back text lacks the outage's length"
grep -q 'string "Neodpovídá: gw, dns, quad9 (od ' "$tmp/with.txt" || fail "the link-down text lacks the hosts"
# replaces_id (the first uint32 of a call) and expire_timeout (its last
# int32) by summary: the link's return replaces the link-down notification,
# the session's end its start, and the link-down one never times out.
args_of() {
  awk -v want="$1" '/member=Notify/ { id = ""; sum = "" }
    /^ *uint32 / && id == "" { id = $2 }
    /^ *string "/ && sum == "" && id != "" && !/"network-wireless"/ { sum = $0 }
    /^ *int32 / { expire = $2 }
    /^ *int32 / && index(sum, "\"" want "\"") { print id, expire }' "$tmp/with.txt"
}
read -r down_id down_expire < <(args_of "Spojení vypadlo")
read -r up_id _ < <(args_of "Spojení je zpět")
{
  read -r ended_id _
  read -r judged_id _
} < <(args_of "Restart zařízení proběhl")
[[ $down_id == 0 ]] || fail "the link-down notification replaced $down_id"
[[ $down_expire == 0 ]] || fail "the link-down notification times out after $down_expire ms"
[[ $up_id != 0 && -n $up_id ]] || fail "the link-back notification does not replace the link-down one"
[[ $ended_id != 0 && -n $ended_id ]] || fail "the session's end does not replace its start"
[[ $judged_id == "$ended_id" ]] || fail "the verdict ($judged_id) does not replace the session's end ($ended_id)"
import -window root -depth 8 "$artefacts/notifications.png" 2>/dev/null

# --- a degraded link through dunst ------------------------------------------------
before=$(count_notify)
out=$("$probe" degraded 2>"$tmp/probe-degraded-with.log") ||
  fail "the degraded probe did not finish with dunst: $out"
[[ $out == "bus=4 tray=0" ]] || fail "degraded with dunst: expected bus=4 tray=0, got '$out'"
wait_for test "$(count_notify)" -ge $((before + 4)) || fail "the monitor saw too few degraded Notify calls"
sleep 0.3
[[ $(count_notify) -eq $((before + 4)) ]] ||
  fail "expected exactly 4 degraded Notify calls, saw $(($(count_notify) - before))"
awk -v skip="$before" '/member=Notify/ { n++ } n > skip' "$tmp/monitor.log" >"$tmp/with.txt"
read -r degraded_id _ < <(args_of "Spojení je zhoršené: ztráta 35 %, medián odezvy 850 ms")
read -r ended_id _ < <(args_of "Zhoršení skončilo po 5 min 3 s.")
read -r again_id _ < <(args_of "Spojení je zhoršené: ztráta 40 %")
read -r down_id down_expire < <(args_of "Spojení vypadlo")
grep -q 'string "gw, dns"' "$tmp/with.txt" || fail "the degraded notification does not name its hosts"
[[ $degraded_id == 0 ]] || fail "the degraded notification replaced $degraded_id"
[[ $ended_id != 0 && -n $ended_id ]] || fail "the degraded link's end does not replace its start"
[[ $again_id != 0 && -n $again_id ]] || fail "the second degraded notification does not take the link's place"
[[ $down_id != 0 && -n $down_id ]] || fail "the link-down notification does not replace the degraded one"
[[ $down_expire == 0 ]] || fail "the link-down notification times out after $down_expire ms"
grep -c 'Zhoršení skončilo' "$tmp/with.txt" | grep -qx 1 || fail "a degraded end was told after the link went down"

# --- a picture of the history window --------------------------------------------
"$shot_program" "$artefacts/history-window.png" >"$tmp/shot.log" 2>&1 || fail "the history picture failed"
echo "PASS: five notifications through dunst, five to the tray without a service; a degraded link's four"
