# Sourced by the end-to-end scripts: a private temporary directory ($tmp, with
# runtime/ and home/), the processes started ($pids, ended last first when the
# script exits), polling (wait_for), a private X server (start_xvfb, which
# exports DISPLAY and XDG_RUNTIME_DIR) with a tray host (start_tray_host), a
# watchdog.ini with loopback hosts only, and the tray programs' tests' ways of
# finding, clicking and looking at windows. The sourcing script (or
# tray_session.sh, sourced after this) defines fail().

tmp=$(mktemp -d)
mkdir -m 700 "$tmp/runtime" "$tmp/home"
pids=()

cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# Skips the script (exit 77) unless every tool after the first argument is
# installed; the first argument names the packages that bring them.
need_tools() {
  local packages=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (needs $packages)"
      exit 77
    fi
  done
}

# The deadline of every wait here, in seconds: for the X server, the tray
# host, a bus, and the program's answer to a click alike. A loaded two-core
# machine has been seen to take over ten seconds for such a thing; a wait that
# succeeds costs only as long as the thing takes.
patient_wait=60

# Polls a command every 100 ms until it succeeds; fails once $patient_wait
# seconds have passed. The caller says what it saw.
wait_for() {
  local deadline=$((SECONDS + patient_wait))
  while :; do
    "$@" && return 0
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# What is on the screen, for a failure message: each visible window's id,
# class, size and name.
seen_windows() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
    printf '  %s %s %sx%s "%s"\n' "$w" "$(xprop -id "$w" WM_CLASS 2>/dev/null | sed 's/.*= //')" \
      "${WIDTH:-?}" "${HEIGHT:-?}" "$(xdotool getwindowname "$w" 2>/dev/null)"
  done
}

start_xvfb() {
  : >"$tmp/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for test -s "$tmp/display" ||
    fail "Xvfb named no display within $patient_wait s; it said: $(tail -n 5 "$tmp/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$tmp/display")"
  export XDG_RUNTIME_DIR=$tmp/runtime
}

# IceWM, with its system tray.
start_tray_host() {
  HOME=$tmp/home icewm >"$tmp/icewm.log" 2>&1 &
  pids+=($!)
  tray_host_up() { xwininfo -root -tree 2>/dev/null | grep -q '"SystemTray"'; }
  wait_for tray_host_up || fail "IceWM shows no system tray after $patient_wait s" \
    "(IceWM $(kill -0 "${pids[-1]}" 2>/dev/null && echo runs || echo "has ended")); window names:" \
    "$(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | head -n 12 | tr '\n' ' ')" \
    "; IceWM said: $(tail -n 5 "$tmp/icewm.log")"
}

# A watchdog.ini (CR LF) whose four hosts and reset host are loopback addresses.
write_loopback_ini() {  # file
  ini_line() { printf '%s\r\n' "$@"; }
  ini_line "[Constants]" "MaxTimeouts=1000" "PingInterval=300" \
    "[ResetHost]" "Hostname=127.0.0.5" \
    "[Host1]" "Hostname=127.0.0.1" "DisplayName=loopback one" "Timeout=200" "TimeoutDoReset=1" \
    "[Host2]" "Hostname=127.0.0.2" "DisplayName=loopback two" "Timeout=200" "TimeoutDoReset=1" \
    "[Host3]" "Hostname=127.0.0.3" "DisplayName=loopback three" "Timeout=200" "TimeoutDoReset=1" \
    "[Host4]" "Hostname=127.0.0.4" "DisplayName=access point" "Timeout=200" "TimeoutDoReset=0" \
    >"$1"
}

visible_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
is_shown() { [[ -n $(visible_window "$1") ]]; }
is_hidden() { [[ -z $(visible_window "$1") ]]; }

click_window() {  # window, button
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click "$2"
}

# The top-level frame the window manager put around a window, as WxH+X+Y.
frame_geometry() {
  local w=$1 parent root
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  while :; do
    parent=$(xwininfo -tree -id "$w" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [[ -z $parent || $parent == "$root" ]] && break
    w=$parent
  done
  xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {printf "%dx%d+%d+%d", w, h, x, y}'
}

# Dark pixels in a rectangle of the screen (text on the light window ground).
dark_pixels() {  # image, WxH+X+Y
  convert "$1" -crop "$2" +repage -colorspace Gray -threshold 50% -negate \
    -format '%[fx:round(mean*w*h)]' info:
}

# Waits for the program ($app) to end; its exit status in $app_status.
wait_for_exit() {
  wait_for eval '! kill -0 "$app" 2>/dev/null' || return 1
  wait "$app"
  app_status=$?
  return 0
}

# A tray icon: the small visible window of an X window class (IceWM embeds
# it in its tray).
small_window_of_class() {  # class name pattern
  local w
  for w in $(xdotool search --onlyvisible --classname "$1" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if ((WIDTH <= 64 && HEIGHT <= 64)); then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# A left click on the tray icon shows the main window ("Kelvra Pingard", the
# client area 216 high): waits for it and for the first probe results in its
# rows, takes 02-main-window.png (shot) and checks that each of the four rows
# shows text and nothing is drawn between them. Sets main (the window) and
# menu_height (its menu bar).
show_window_with_results() {  # tray icon
  local gx gy row top text gap
  click_window "$1" 1
  wait_for is_shown "Kelvra Pingard" || fail "a left click on the tray icon did not show the window"
  main=$(visible_window "Kelvra Pingard")
  eval "$(xdotool getwindowgeometry --shell "$main")"
  menu_height=$((HEIGHT - 216))
  gx=$X
  gy=$((Y + menu_height))
  # The first result of row 1 is in when its loss cell holds "<n>%" instead
  # of "-" (whether or not this user may send ICMP).
  results_shown() {
    shot 02-main-window
    (($(dark_pixels "$artefacts/02-main-window.png" "32x13+$((gx + 230))+$((gy + 32))") > 12))
  }
  wait_for results_shown || fail "no ping results appeared in the window"
  for row in 1 2 3 4; do
    top=$((gy + 32 + 24 * (row - 1)))
    text=$(dark_pixels "$artefacts/02-main-window.png" "256x13+$((gx + 6))+$top")
    gap=$(dark_pixels "$artefacts/02-main-window.png" "256x9+$((gx + 6))+$((top + 14))")
    ((text > 20)) || fail "row $row shows nothing"
    ((gap == 0)) || fail "something is drawn between row $row and the next"
  done
}
