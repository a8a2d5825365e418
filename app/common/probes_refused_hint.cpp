#include "app/common/probes_refused_hint.h"

namespace pingard {

#ifdef _WIN32

std::string ProbesRefusedHint(const std::string& program) {
  return "Pingard: every probe fails: Windows allows this program neither raw ICMP sockets\n"
         "(they need administrator rights) nor its ICMP helper (iphlpapi.dll), which\n"
         "probes without them and which something on this system refuses. Allow one of them:\n"
         "  run " +
         program +
         "\n"
         "  as administrator (right-click it, \"Run as administrator\"), or allow ICMP\n"
         "(echo requests out, echo replies in) in the firewall or security software.\n";
}

#else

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

#endif

}  // namespace pingard
