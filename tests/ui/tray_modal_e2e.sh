#!/usr/bin/env bash
# The tray keeps working while a dialog is open, on a real X server with a tray
# host (Xvfb + IceWM, driven with xdotool), where the tray icon is a window of
# its own embedded by the host. With the About box open a left click on the
# icon still hides and shows the main window; with the settings dialog open and
# a field changed, "Ukončit" in the icon's menu closes the dialog unapplied and
# ends the program with status 0 through its normal shutdown.
#
#   tray_modal_e2e.sh PINGARD_BINARY ARTEFACT_DIR
#
# Screenshots are kept in ARTEFACT_DIR. Exits 77 (skipped) when a tool is missing.
set -uo pipefail

# shellcheck source=tests/ui/tray_session.sh
source "$(dirname "$0")/tray_session.sh"
prepare_tray_test "$1" "$2"

start_tray_desktop

start_program

tray_icon() { small_window_of_class '^pingard$'; }
# Opens the n-th item of the main window's menu "Kelvra".
main_menu_item() {  # n
  local keys=()
  for ((i = 1; i < $1; i++)); do keys+=(Down); done
  xdotool mousemove --window "$main" 25 $((menu_height / 2)) click 1
  wait_for program_menu >/dev/null || fail "the window's menu did not open"
  xdotool key "${keys[@]}" Down Return
}

wait_for tray_icon >/dev/null || fail "no tray icon appeared"
icon=$(tray_icon)
# Start-up has written the file back; nothing may change it from here on.
cp "$tmp/cwd/watchdog.ini" "$tmp/ini-at-start"

click_window "$icon" 1
wait_for is_shown "Kelvra Pingard" || fail "a left click on the tray icon did not show the window"
main=$(visible_window "Kelvra Pingard")
eval "$(xdotool getwindowgeometry --shell "$main")"
menu_height=$((HEIGHT - 216))

# --- the About box open: the icon still toggles the window ----------------------
main_menu_item 2
wait_for is_shown "O programu" || fail "the About box did not open"
about=$(visible_window "O programu")
click_window "$icon" 1
wait_for is_hidden "Kelvra Pingard" ||
  fail "a left click on the tray icon did not hide the window while the About box was open"
is_shown "O programu" || fail "hiding the window closed the About box"
shot 01-about-open-window-hidden
click_window "$icon" 1
wait_for is_shown "Kelvra Pingard" ||
  fail "a left click on the tray icon did not show the window while the About box was open"
shot 02-about-open-window-shown
xdotool windowactivate --sync "$about" key alt+F4
wait_for is_hidden "O programu" || fail "Alt+F4 did not close the About box"
kill -0 "$app" 2>/dev/null || fail "the program ended with the About box"

# --- the settings dialog open and changed: "Ukončit" from the tray --------------
main=$(visible_window "Kelvra Pingard")
main_menu_item 1
wait_for is_shown "Nastavení" || fail "the settings dialog did not open"
settings=$(visible_window "Nastavení")
frame=$(frame_geometry "$settings")
shot 03-settings
before=$(dark_pixels "$artefacts/03-settings.png" "$frame")
# A digit more in the ping interval, the field after the page tabs (which
# have the focus first): a change that "OK" would save.
xdotool windowactivate --sync "$settings" key Tab End 7
changed() {
  shot 04-settings-changed
  (($(dark_pixels "$artefacts/04-settings-changed.png" "$frame") != before))
}
wait_for changed || fail "typing in the settings dialog changed nothing on the screen"

click_window "$icon" 3
wait_for program_menu >/dev/null || fail "a right click on the tray icon opened no menu" \
  "while the settings dialog was open"
shot 05-tray-menu-over-settings
click_menu_at "$(program_menu)" 9 # "Ukončit", the last of its six items
expect_clean_exit "\"Ukončit\" in the tray menu with the settings dialog open"
cmp -s "$tmp/ini-at-start" "$tmp/cwd/watchdog.ini" ||
  fail "the cancelled dialog changed watchdog.ini: $(diff "$tmp/ini-at-start" "$tmp/cwd/watchdog.ini")"
# The normal shutdown closes the history, which folds its write-ahead log
# into the file; a process cut short would leave the log behind.
[[ -f $tmp/cwd/history.db && ! -e $tmp/cwd/history.db-wal ]] ||
  fail "the history was not closed: $(find "$tmp/cwd" -mindepth 1 -printf '%f ')"

echo "PASS: the tray works while a dialog is open (screenshots in $artefacts)"
