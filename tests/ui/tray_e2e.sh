#!/usr/bin/env bash
# The real tray program on a real X server with a tray host: Xvfb + IceWM, driven
# with xdotool. It starts hidden with only its tray icon; a left click on the
# icon shows the window with its four host rows, the next click hides it and a
# double click toggles it once; the menus open the settings dialog and the About
# box; a second instance in the same directory shows its box and ends with status
# 1; "Ukončit" in the tray menu ends the process, and so does SIGTERM (with
# the history window open, leaving no -wal or -shm file of the history).
#
#   tray_e2e.sh PINGARD_BINARY ARTEFACT_DIR
#
# Screenshots are kept in ARTEFACT_DIR. Exits 77 (skipped) when a tool is missing.
set -uo pipefail

# shellcheck source=tests/ui/tray_session.sh
source "$(dirname "$0")/tray_session.sh"
prepare_tray_test "$1" "$2"

# --- X server, tray host, the program with loopback hosts only ----------------
start_tray_desktop

# The tray icon: the program's small visible window.
tray_icon() { small_window_of_class '^pingard$'; }
start_program
wait_for tray_icon >/dev/null || fail "no tray icon appeared"
icon=$(tray_icon)
is_hidden "Kelvra Pingard" || fail "the main window is visible at start"
shot 01-started-hidden

# --- a left click shows the window with its four rows ---------------------------
show_window_with_results "$icon"
convert "$artefacts/02-main-window.png" -crop "$(frame_geometry "$main")" +repage \
  "$artefacts/screenshot-main.png"

# --- the settings dialog from the menu, closed with Esc --------------------------
xdotool mousemove --window "$main" 25 $((menu_height / 2)) click 1
wait_for program_menu >/dev/null || fail "the window's menu did not open"
xdotool key Down Return
wait_for is_shown "Nastavení" || fail "the settings dialog did not open"
settings=$(visible_window "Nastavení")
shot 03-settings
convert "$artefacts/03-settings.png" -crop "$(frame_geometry "$settings")" +repage \
  "$artefacts/screenshot-settings.png"
xdotool key Escape
wait_for is_hidden "Nastavení" || fail "Esc did not close the settings dialog"

# --- the About box: Esc and Enter leave it open, Alt+F4 closes it -------------------
open_about() {
  xdotool mousemove --window "$main" 25 $((menu_height / 2)) click 1
  wait_for program_menu >/dev/null || fail "the window's menu did not open"
  xdotool key Down Down Return
  wait_for is_shown "O programu" || fail "the About box did not open"
}
open_about
about=$(visible_window "O programu")
shot 04-about
convert "$artefacts/04-about.png" -crop "$(frame_geometry "$about")" +repage \
  "$artefacts/screenshot-about.png"
# A box that closes does so at once; the window manager's Alt+F4 after the keys
# closes what they left open.
xdotool key Escape Return KP_Enter
sleep 0.5
is_shown "O programu" || fail "Esc or Enter closed the About box"
xdotool key alt+F4
wait_for is_hidden "O programu" || fail "Alt+F4 did not close the About box"

# --- a second one in the same directory shows the box and ends with status 1 ------
(cd "$tmp/cwd" && exec "$program") >"$tmp/second.log" 2>&1 &
second=$!
pids+=("$second")
wait_for is_shown "Pingard" || fail "a second instance showed no box"
shot 04-second-instance
xdotool windowactivate --sync "$(visible_window "Pingard")" key Return
wait_for eval '! kill -0 "$second" 2>/dev/null' || fail "the second instance did not end"
wait "$second"
second_status=$?
((second_status == 1)) || fail "the second instance ended with status $second_status"
grep -q "already running in $tmp/cwd/" "$tmp/second.log" || fail "the second instance said nothing"
kill -0 "$app" 2>/dev/null || fail "the first instance ended with the second"

# --- the second click hides the window ----------------------------------------------
click_window "$icon" 1
wait_for is_hidden "Kelvra Pingard" || fail "the second left click did not hide the window"
kill -0 "$app" 2>/dev/null || fail "the program ended when its window was hidden"
shot 05-hidden-again

# --- a double click toggles once ---------------------------------------------------
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click --repeat 2 --delay 80 1
wait_for is_shown "Kelvra Pingard" || fail "a double click did not show the window"
sleep 0.3  # a second toggle would have happened by now
is_shown "Kelvra Pingard" || fail "a double click toggled the window twice"
click_window "$icon" 1
wait_for is_hidden "Kelvra Pingard" || fail "a click after the double click did not hide the window"

# --- "Ukončit" in the tray menu ends the program -----------------------------------
click_window "$icon" 3
wait_for program_menu >/dev/null || fail "a right click did not open the tray menu"
shot 06-tray-menu
click_menu_at "$(program_menu)" 9 # "Ukončit", the last of its six items
expect_clean_exit "\"Ukončit\""

# --- SIGTERM is the exit command too ---------------------------------------------
start_program
wait_for tray_icon >/dev/null || fail "no tray icon after the restart"
click_window "$(tray_icon)" 1
wait_for is_shown "Kelvra Pingard" || fail "the window did not show after the restart"
# With the history window open (its reader beside the watchdog's store):
# after the exit the store, closing last, leaves neither -wal nor -shm behind.
click_window "$(tray_icon)" 3
wait_for program_menu >/dev/null || fail "a right click did not open the tray menu"
click_menu_at "$(program_menu)" 3 # "Historie"
wait_for is_shown "Historie" || fail "\"Historie\" in the tray menu opened no window"
wait_for test -e "$tmp/cwd/history.db-wal" || fail "the history is not being written"
shot 07-history
kill -TERM "$app"
expect_clean_exit SIGTERM
[[ -f $tmp/cwd/history.db ]] || fail "history.db is gone"
for companion in history.db-wal history.db-shm; do
  [[ ! -e $tmp/cwd/$companion ]] || fail "$companion was left behind with the history window open"
done

echo "PASS: tray program end to end (screenshots in $artefacts)"
