# Sourced by the tray programs' end-to-end scripts (the Qt program under
# Xvfb, the Windows one under Wine), with x_session.sh: the program ($program,
# started by start_program through $launcher, e.g. wine), the screenshots
# ($artefacts, shot), fail() with a screenshot, the windows on the screen and
# the program's output (a script that must end more first defines
# on_failure), its menus, and the checks of its exit.

# shellcheck source=tests/ui/x_session.sh
source "${BASH_SOURCE[0]%/*}/x_session.sh"

# Sets program and artefacts from the script's first two arguments, skips
# (exit 77) unless the X tools (and the ones named after them, with the
# packages that bring them) are installed, and makes an empty artefact
# directory and the program's working directory $tmp/cwd.
prepare_tray_test() {  # program, artefact dir[, packages, tools...]
  program=$(realpath "$1")
  artefacts=$(realpath -m "$2")
  shift 2
  local packages="xvfb, icewm, xdotool, x11-utils, imagemagick${1:+, $1}"
  (($# > 0)) && shift
  need_tools "$packages" Xvfb icewm xdotool xwininfo import convert "$@"
  mkdir -p "$artefacts"
  rm -f "$artefacts"/*.png
  mkdir "$tmp/cwd"
}

# The X server with its tray host, and a watchdog.ini of loopback hosts in
# the program's directory.
start_tray_desktop() {
  start_xvfb
  start_tray_host
  write_loopback_ini "$tmp/cwd/watchdog.ini"
}

shot() { import -window root -depth 8 "$artefacts/$1.png"; }

fail() {
  echo "FAIL: $*"
  [[ -n ${DISPLAY:-} ]] && {
    shot "failure"
    echo "--- visible windows"
    seen_windows
  }
  if declare -F on_failure >/dev/null; then on_failure; fi
  [[ -f $tmp/pingard.log ]] && { echo "--- program output"; cat "$tmp/pingard.log"; }
  exit 1
}

# The program in $tmp/cwd, its output appended to $tmp/pingard.log; its pid in app.
launcher=()
app=
start_program() {
  (cd "$tmp/cwd" && exec "${launcher[@]}" "$program") >>"$tmp/pingard.log" 2>&1 &
  app=$!
  pids+=("$app")
}

# A menu of the Qt program (the tray menu or the window's drop-down): a
# visible window of it that is neither the icon nor one of its named windows.
program_menu() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^pingard$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    ((WIDTH > 64)) || continue
    case $(xdotool getwindowname "$w") in
      "Kelvra Pingard" | "Nastavení" | "O programu") ;;
      *)
        echo "$w"
        return 0
        ;;
    esac
  done
  return 1
}

# Clicks a menu's item at tenths of its height from the top (9: the last of
# the tray menu's six items).
click_menu_at() {  # menu, tenths
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + WIDTH / 3)) $((Y + HEIGHT * $2 / 10)) click 1
}

# After the exit command (named for the message): the program has ended with
# status 0 and watchdog.ini still holds what it was given.
expect_clean_exit() {  # command
  wait_for_exit || fail "$1 did not end the program"
  ((app_status == 0)) || fail "the program ended with status $app_status after $1"
  grep -q $'DisplayName=loopback one\r' "$tmp/cwd/watchdog.ini" || fail "watchdog.ini lost its contents"
}
