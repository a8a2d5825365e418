#!/bin/sh
# The Windows build's path trace (the system's ICMP helper with a TTL, under
# Wine) through a routed lab: this namespace, then the routers r1 and r2,
# then the target. Each router answers its TTL with time exceeded, the
# target answers the third; a silent router leaves a gap; a router that
# reports the target unreachable ends the trace there.
#
# Wine's ICMP requests are sent by its own service processes, which live in
# the namespace where the prefix's server was started: the lab is therefore
# built around the current namespace (run the Windows suite inside a private
# one, as its stage does), and deleted again on any exit.
# Usage: windows_trace_lab.sh <wine> <pingard_trace_tool.exe>
set -u
wine=$1
tool=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root for the routed namespace lab; CI runs it as root"
  exit 77
fi

tag=pgwt$$
r1=${tag}r1
r2=${tag}r2
target=${tag}t
claimed=""
cleanup() {
  ip link del ${tag}a 2>/dev/null
  for space in $r1 $r2 $target; do ip netns del "$space" 2>/dev/null; done
  for prefix in $claimed; do ip route del unreachable "$prefix" metric 9999 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Three /24 prefixes of the benchmarking range 198.18.0.0/15. The
# unreachable route claims one (another lab holds it when the add fails) and
# refuses the prefix's traffic here once its link is gone, so nothing of the
# lab ever follows a default route out.
n=$(( ($$ * 37) % 256 ))
tries=0
while [ "$(echo $claimed | wc -w)" -lt 3 ]; do
  tries=$((tries + 1))
  [ $tries -le 256 ] || { echo "no free lab prefix in 198.19.0.0/16"; exit 1; }
  prefix=198.19.$n.0/24
  if ip route add unreachable "$prefix" metric 9999 2>/dev/null; then
    claimed="$claimed $prefix"
  fi
  n=$(( (n + 1) % 256 ))
done
set -- $claimed
a=${1%.0/24}
b=${2%.0/24}
c=${3%.0/24}

run() {
  "$@" || { echo "failed: $*"; exit 1; }
}
# A user namespace's root (unshare -Urn) may not make named namespaces.
if ! ip netns add $r1 2>/dev/null; then
  echo "needs root for the routed namespace lab (ip netns add); CI runs it as root"
  exit 77
fi
for space in $r2 $target; do run ip netns add "$space"; done
for space in $r1 $r2 $target; do run ip -n "$space" link set lo up; done
# here .1 -- r1 .2 on a; r1 .1 -- r2 .2 on b; r2 .1 -- target .2 on c
run ip link add ${tag}a type veth peer name eth0 netns $r1
run ip -n $r1 link add eth1 type veth peer name eth0 netns $r2
run ip -n $r2 link add eth1 type veth peer name eth0 netns $target
run ip addr add $a.1/24 dev ${tag}a
run ip link set ${tag}a up
run ip -n $r1 addr add $a.2/24 dev eth0
run ip -n $r1 addr add $b.1/24 dev eth1
run ip -n $r2 addr add $b.2/24 dev eth0
run ip -n $r2 addr add $c.1/24 dev eth1
run ip -n $target addr add $c.2/24 dev eth0
for link in "$r1 eth0" "$r1 eth1" "$r2 eth0" "$r2 eth1" "$target eth0"; do
  set -- $link
  run ip -n "$1" link set "$2" up
done
run ip route add $c.0/24 via $a.2
run ip -n $r1 route add default via $b.2
run ip -n $r2 route add $a.0/24 via $b.1
run ip -n $target route add default via $c.1
for router in $r1 $r2; do
  # Forwarding on, and every time-exceeded message sent however quickly
  # they follow.
  run ip netns exec "$router" sh -c \
    'echo 1 > /proc/sys/net/ipv4/ip_forward && echo 0 > /proc/sys/net/ipv4/icmp_ratelimit'
done

failures=0
expect() {  # expect WHAT LINE
  got=$("$wine" "$tool" $c.2 | tr -d '\r')
  if [ "$got" = "$2" ]; then
    echo "ok    $1"
  else
    echo "FAIL  $1: got '$got', wanted '$2'"
    failures=$((failures + 1))
  fi
}

expect "each hop answers" "carrier=helper end=reached error=0 reached=1 hops=$a.2,$b.2,$c.2"

# r1 forwards but sends no ICMP message of its own: they find no route.
run ip -n $r1 rule add iif lo ipproto icmp blackhole priority 100
expect "a silent hop leaves a gap" "carrier=helper end=reached error=0 reached=1 hops=,$b.2,$c.2"
run ip -n $r1 rule del iif lo ipproto icmp blackhole priority 100

run ip -n $r2 route add unreachable $c.2/32
expect "unreachable beyond r2" "carrier=helper end=unreachable error=0 reached=0 hops=$a.2,$b.2"

[ $failures -eq 0 ]
