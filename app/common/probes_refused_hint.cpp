#include "app/common/probes_refused_hint.h"

namespace pingard {

std::string ProbesRefusedHint(const std::string& program) {
  return "Pingard: every probe fails: this system allows this program neither raw ICMP sockets\n"
         "(they need the capability CAP_NET_RAW) nor unprivileged ICMP datagram sockets\n"
         "(net.ipv4.ping_group_range does not include its group). Allow one of them:\n"
         "  sudo setcap cap_net_raw+ep " +
         program +
         "\n"
         "  sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
         "(the second for every user; keep it across restarts in /etc/sysctl.d/).\n";
}

}  // namespace pingard
