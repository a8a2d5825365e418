#pragma once

#include <string>

namespace pingard {

// What to tell the user when probes fail because the system allows neither
// raw ICMP sockets nor unprivileged ICMP datagram sockets (on Windows: nor
// its ICMP helper): why, and the two ways to allow probing (program is the
// path of the running executable).
std::string ProbesRefusedHint(const std::string& program);

}  // namespace pingard
