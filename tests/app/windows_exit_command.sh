#!/bin/sh
# pingard-headless.exe under Wine ends on SIGINT to the wine process (which
# Wine hands to the program as Ctrl-C): status 0, the host table once more.
# Usage: windows_exit_command.sh <wine> <pingard-headless.exe>
set -u
wine=$1
program=$2
dir=$(mktemp -d /tmp/pingard-exit-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
# Loopback hosts only; the reset host is a loopback port nobody listens on.
printf '[Constants]\r\nMaxTimeouts=3\r\nPingInterval=500\r\n[ResetHost]\r\nHostname=127.0.0.1\r\nPort=1\r\n' > watchdog.ini
for n in 1 2 3 4; do
  printf '[Host%s]\r\nDisplayName=h%s\r\nHostname=127.0.0.%s\r\nTimeout=500\r\n' $n $n $n >> watchdog.ini
done
"$wine" "$program" > out.txt 2> err.txt < /dev/null &
pid=$!
# Start-up is over once the settings file has been written back in full.
i=0
while ! grep -q TimeoutDoReset watchdog.ini; do
  i=$((i + 1))
  if [ $i -gt 600 ]; then echo "no start-up within 60 s; watchdog.ini has $(wc -l < watchdog.ini) lines"; cat out.txt err.txt; kill -9 $pid; exit 1; fi
  sleep 0.1
done
kill -INT $pid
i=0
while kill -0 $pid 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 600 ]; then echo "still running 60 s after SIGINT"; cat out.txt err.txt; kill -9 $pid; exit 1; fi
  sleep 0.1
done
wait $pid
status=$?
cat out.txt err.txt
[ $status -eq 0 ] || { echo "exit status $status"; exit 1; }
[ "$(grep -c '^row	' out.txt)" -eq 4 ] || { echo "no table at exit"; exit 1; }
