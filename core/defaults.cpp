#include "core/defaults.h"

namespace pingard {

namespace {

// Hosts 1 to 3 show their address as their name; host 4 is the access point.
EditionDefaults MakeDefaults(std::string host1, std::string host2, std::string host3) {
  EditionDefaults defaults;
  defaults.HostAddresses = {std::move(host1), std::move(host2), std::move(host3),
                            kDefaultResetHost};
  defaults.DisplayNames = {defaults.HostAddresses[0], defaults.HostAddresses[1],
                           defaults.HostAddresses[2], "AP"};
  return defaults;
}

}  // namespace

EditionDefaults Edition104Defaults() {
  return MakeDefaults("dns.google", "one.one.one.one", "dns.quad9.net");
}

EditionDefaults Edition10Defaults() {
  return MakeDefaults("www.google.com", "www.cloudflare.com", "dns.quad9.net");
}

}  // namespace pingard
