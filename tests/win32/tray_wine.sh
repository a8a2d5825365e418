#!/usr/bin/env bash
# The Windows tray program under Wine on a real X server with a tray host
# (Xvfb + IceWM, driven with xdotool), in a private network namespace with
# only the loopback interface: it starts hidden with only its tray icon; a
# left click on the icon shows the window; the window's menu opens the
# settings dialog and the About box, and their close buttons close them (Esc
# and Enter leave the About box open); a
# second click hides the window; "Ukončit" in the tray menu ends the program
# with status 0, and so does taskkill (a close sent from outside), while the
# window's close button only hides it. Screenshots of the window, the dialog
# and the box are kept (screenshot-windows-{main,settings,about}.png, as in
# docs/).
#
#   tray_wine.sh PINGARD_EXE ARTEFACT_DIR [WIN32_TESTS_EXE]
#
# With WIN32_TESTS_EXE, the window's own tests (MainWindowTest.*, which need
# a display) run first on the same X server.
#
# Runs as root (it makes the namespace). WINEPREFIX, when set, names a Wine
# prefix to use (made when missing), else one is made in a temporary
# directory (slow). Exits 77 (skipped) when a tool is missing.
set -uo pipefail

window_tests=${3:+$(realpath "$3")}

# Everything below runs in a network namespace of its own, the Wine server
# included (it is the one that opens the sockets): no probe can leave it.
if [[ ${PINGARD_IN_NAMESPACE:-} != 1 ]]; then
  command -v unshare >/dev/null || { echo "SKIP: unshare is not installed"; exit 77; }
  PINGARD_IN_NAMESPACE=1 exec unshare --net -- "$0" "$@"
fi
ip link set lo up || exit 1

# shellcheck source=tests/ui/tray_session.sh
source "$(dirname "$0")/../ui/tray_session.sh"
prepare_tray_test "$1" "$2" wine wine wineserver

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$tmp/wine}

stop_wine() { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; }
on_failure() { stop_wine; }

# A Wine server of this prefix started outside the namespace would open the
# program's sockets there: it is ended first, and the one the program starts
# is checked to be in this namespace.
stop_wine

# --- X server, tray host, watchdog.ini of loopback hosts, Wine prefix ---------
start_tray_desktop

[[ -f $WINEPREFIX/system.reg ]] || wineboot -i >"$tmp/wineboot.log" 2>&1 ||
  fail "the Wine prefix could not be made"
wineserver -p 30 >/dev/null 2>&1 # started here, in the namespace, and kept for the test
# The prefix's server works in a directory named after the prefix's device and inode.
prefix_servers() {
  local id pid
  id=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  for pid in $(pgrep -x 'wineserver(64)?'); do
    [[ $(readlink "/proc/$pid/cwd") == */"$id" ]] && echo "$pid"
  done
}
has_server() { [[ -n $(prefix_servers) ]]; }
wait_for has_server || fail "no Wine server runs for $WINEPREFIX"
servers=$(prefix_servers)

if [[ -n $window_tests ]]; then
  wine "$window_tests" --gtest_filter='MainWindowTest.*:SettingsDialogTest.*' >"$tmp/window-tests.log" 2>&1 || {
    cat "$tmp/window-tests.log"
    fail "the window's tests failed"
  }
  grep -q '\[  SKIPPED \]' "$tmp/window-tests.log" && {
    cat "$tmp/window-tests.log"
    fail "the window's tests were skipped on the X server"
  }
fi
for server in $servers; do
  [[ $(readlink "/proc/$server/ns/net") == "$(readlink /proc/self/ns/net)" ]] ||
    fail "a Wine server of the prefix runs outside the test's network namespace"
done

# --- the program ---------------------------------------------------------------
launcher=(wine)
start_program

# The tray icon: Wine's small window docked in IceWM's tray.
tray_icon() { small_window_of_class '^explorer\.exe$'; }
# Wine's pop-up menus: a visible window of the program without a name.
popup_menu() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^pingard\.exe$' 2>/dev/null); do
    [[ -z $(xdotool getwindowname "$w") ]] && {
      echo "$w"
      return 0
    }
  done
  return 1
}

crop_shot() { # full screenshot, window, picture
  convert "$artefacts/$1.png" -crop "$(frame_geometry "$2")" +repage "$artefacts/$3.png"
}

# Wine's first start of a program in a fresh prefix takes a while.
wait_for tray_icon >/dev/null || fail "no tray icon appeared"
icon=$(tray_icon)
sleep 1
is_hidden "Kelvra Pingard" || fail "the main window is visible at start"
shot 01-started-hidden

# --- a left click shows the window with its four rows -----------------------------
show_window_with_results "$icon"
crop_shot 02-main-window "$main" screenshot-windows-main

# --- the settings dialog and the About box from the window's menu -------------------
# Clicks the item at index (separators not counted) of an open pop-up menu.
# Its items are found as the bands of dark rows in its picture, whatever the
# font: keys sent to Wine's menus are lost now and then.
# The menu may still be drawing: its items are looked for until they are there.
click_menu_item() { # menu window, index
  local y
  menu_item_found() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root "$tmp/menu.png"
    y=$(menu_item_y "$2")
    [[ -n $y ]]
  }
  wait_for menu_item_found "$1" "$2" ||
    fail "the menu at ${WIDTH}x${HEIGHT}+$X+$Y shows no item $2 (see failure.png)"
  xdotool mousemove --sync $((X + WIDTH / 3)) $((Y + y)) click 1
}
menu_item_y() { # index; the menu's geometry in X, Y, WIDTH, HEIGHT
  convert "$tmp/menu.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -colorspace Gray -threshold 50% -negate \
    -scale "1x$HEIGHT!" -depth 8 txt:- | awk -F'[ ,:()]+' -v want="$1" '
      NR > 1 { dark = $4 > 0 }
      NR > 1 && dark && !inside { inside = 1; top = $2 }
      NR > 1 && !dark && inside {
        inside = 0
        if ($2 - top < 4) next  # a border line, not an item
        if (n++ == want) { print int((top + $2) / 2); exit }
      }'
}

# The close button of IceWM's frame around a window, at the right end of its
# title bar.
click_close_button() { # window
  local frame width height x y
  frame=$(frame_geometry "$1")
  IFS='x+' read -r width height x y <<<"$frame"
  xdotool mousemove --sync $((x + width - 12)) $((y + 11)) click 1
}

# Opens a dialog from the window's menu (its item at that index), takes its
# picture and closes it with the caption's close button.
shoot_dialog() { # item index, caption, picture
  local window
  xdotool mousemove --window "$main" 25 $((menu_height / 2)) click 1
  wait_for popup_menu >/dev/null || fail "the window's menu did not open"
  click_menu_item "$(popup_menu)" "$1"
  wait_for is_shown "$2" || fail "\"$2\" did not open from the window's menu"
  window=$(visible_window "$2")
  sleep 0.5
  shot "$3-screen"
  crop_shot "$3-screen" "$window" "$3"
  click_close_button "$window"
  wait_for is_hidden "$2" || fail "the close button did not close \"$2\""
}
shoot_dialog 0 "Nastavení" screenshot-windows-settings
shoot_dialog 1 "O programu" screenshot-windows-about

# The About box stays open on Esc and Enter (a box they closed would be gone
# at once); its close button closes it.
xdotool mousemove --window "$main" 25 $((menu_height / 2)) click 1
wait_for popup_menu >/dev/null || fail "the window's menu did not open"
click_menu_item "$(popup_menu)" 1
wait_for is_shown "O programu" || fail "\"O programu\" did not open again"
about=$(visible_window "O programu")
xdotool windowactivate --sync "$about" key Escape Return KP_Enter
sleep 0.5
is_shown "O programu" || fail "Esc or Enter closed the About box"
click_close_button "$about"
wait_for is_hidden "O programu" || fail "the close button did not close the About box"

# --- a second click hides the window -------------------------------------------------
click_window "$icon" 1
wait_for is_hidden "Kelvra Pingard" || fail "the second left click did not hide the window"

# --- "Ukončit" in the tray menu ends the program ---------------------------------------
click_window "$icon" 3
wait_for popup_menu >/dev/null || fail "a right click did not open the tray menu"
shot 05-tray-menu
click_menu_item "$(popup_menu)" 3 # "Ukončit" (the greyed "Zrušit restart" is no item here)
expect_clean_exit "\"Ukončit\""

# --- the close button hides; a close sent from outside (taskkill) ends it ---------------
start_program
wait_for tray_icon >/dev/null || fail "no tray icon after the restart"
click_window "$(tray_icon)" 1
wait_for is_shown "Kelvra Pingard" || fail "the window did not show after the restart"
click_close_button "$(visible_window "Kelvra Pingard")"
wait_for is_hidden "Kelvra Pingard" || fail "the close button did not hide the window"
kill -0 "$app" 2>/dev/null || fail "the close button ended the program"
wine taskkill /im "$(basename "$program")" >"$tmp/taskkill.log" 2>&1
expect_clean_exit taskkill
stop_wine

echo "PASS: the Windows tray program under Wine (screenshots in $artefacts)"
