# Sourced by the end-to-end scripts: a private temporary directory ($tmp, with
# runtime/ and home/), the processes started ($pids, ended last first when the
# script exits), polling (wait_for) and a private X server (start_xvfb, which
# exports DISPLAY and XDG_RUNTIME_DIR). The sourcing script defines fail().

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

# Polls a command every 100 ms, at most $1 times.
wait_for() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

start_xvfb() {
  : >"$tmp/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$tmp/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n 1 "$tmp/display")"
  export XDG_RUNTIME_DIR=$tmp/runtime
}
