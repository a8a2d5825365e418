#include "tests/recovery/routed_lab.h"

#include <sstream>
#include <stdexcept>

namespace pingard::recoverytest {

namespace {

constexpr const char* kPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n";

std::string Base(const std::string& address) {
  return address.substr(0, address.rfind('.') + 1);
}

// The MAC of a device inside a namespace ("02:70:67:...").
std::string MacOf(testlab::NetworkNamespace& space, const std::string& device) {
  std::istringstream words(space.RunOrThrow({"ip", "-br", "link", "show", "dev", device}));
  std::string name, state, mac;
  words >> name >> state >> mac;
  if (mac.size() != 17) throw std::runtime_error("no MAC for " + device + " in " + space.Name());
  return mac;
}

// Shell text that brings one end of a link back as it was: up, its
// permanent neighbour entry for the other end (an interface that goes down
// loses them) and the routes through the other end that went with it.
std::string RestoreScript(testlab::NetworkNamespace& space, const std::string& device,
                          testlab::NetworkNamespace& peer, const std::string& peerDevice,
                          const std::string& peerAddress, const std::vector<std::string>& routes) {
  const std::string in = "ip -n " + space.Name() + " ";
  std::string script = std::string("#!/bin/sh\n") + kPath + "set -e\n" + in + "link set " + device +
                       " up\n" + in + "neigh replace " + peerAddress + " lladdr " +
                       MacOf(peer, peerDevice) + " dev " + device + " nud permanent\n";
  for (const std::string& route : routes) {
    script += in + "route replace " + route + " via " + peerAddress + "\n";
  }
  return script;
}

void MakeRouter(testlab::NetworkNamespace& space) {
  space.SetSysctl("net.ipv4.ip_forward", "1");
  // Every probe of a trace gets its answer, however fast the traces come.
  space.SetSysctl("net.ipv4.icmp_ratelimit", "0");
}

}  // namespace

std::string MissingForRoutedLab() {
  if (!testlab::IsRoot()) return "needs root for the lab's network namespaces; CI runs it as root";
  if (!resettest::BusyBoxHas("telnetd")) {
    return "BusyBox without telnetd: apt-get install busybox-static";
  }
  return {};
}

RoutedLab::RoutedLab(resettest::AccessPointOptions device) {
  powerCycle_ = dir_.WriteFile("power_cycle", std::string("#!/bin/sh\n") + kPath + ":\n", 0755);
  device.PowerCycleCommand = powerCycle_;
  device_ = std::make_unique<resettest::AccessPointLab>(std::move(device));
  testlab::NetworkNamespace& ap = device_->Namespace();

  accessUplink_ = std::make_unique<testlab::VethLink>(provider_, &ap);
  providerUplink_ = std::make_unique<testlab::VethLink>(internet_, &provider_);
  MakeRouter(ap);
  MakeRouter(provider_);
  const std::string net = Base(providerUplink_->InnerIPv4());
  internetHosts_ = {net + "2", net + "3", net + "4"};
  for (size_t i = 1; i < internetHosts_.size(); ++i) {
    internet_.RunOrThrow(
        {"ip", "addr", "add", internetHosts_[i] + "/24", "dev", providerUplink_->InnerDevice()});
  }

  // Routes: here, both far prefixes through the access point (beside the
  // lab's unreachable guards, which stay for when it is gone); the access
  // point reaches the internet through the provider, the provider this
  // machine's link through the access point; the internet sends everything
  // back through the provider.
  const std::string ownPrefix = Base(AccessPoint()) + "0/24";
  for (const std::string& prefix : {accessUplink_->IPv4Prefix(), providerUplink_->IPv4Prefix()}) {
    testlab::RunOrThrow({"ip", "route", "add", prefix, "via", AccessPoint()});
  }
  ap.RunOrThrow(
      {"ip", "route", "add", providerUplink_->IPv4Prefix(), "via", accessUplink_->InnerIPv4()});
  provider_.RunOrThrow({"ip", "route", "add", ownPrefix, "via", accessUplink_->OuterIPv4()});
  internet_.RunOrThrow({"ip", "route", "add", "default", "via", providerUplink_->OuterIPv4()});

  restoreAccessPoint_ = dir_.WriteFile(
      "restore_access_point_uplink",
      RestoreScript(provider_, accessUplink_->InnerDevice(), ap, accessUplink_->OuterDevice(),
                    accessUplink_->OuterIPv4(), {ownPrefix}),
      0755);
  restoreProvider_ = dir_.WriteFile(
      "restore_provider_uplink",
      RestoreScript(internet_, providerUplink_->InnerDevice(), provider_,
                    providerUplink_->OuterDevice(), providerUplink_->OuterIPv4(), {"default"}),
      0755);
}

RoutedLab::~RoutedLab() {
  // The routes here go with the access point's link; the links behind it
  // before the namespaces they join (the members' order).
  providerUplink_.reset();
  accessUplink_.reset();
}

const std::string& RoutedLab::AccessPoint() const {
  return device_->Address();
}

const std::string& RoutedLab::Provider() const {
  return accessUplink_->InnerIPv4();
}

void RoutedLab::CutAccessPointUplink() {
  accessUplink_->SetInnerUp(false);
}

void RoutedLab::CutProviderUplink() {
  providerUplink_->SetInnerUp(false);
}

void RoutedLab::RestoreProviderUplink() {
  testlab::RunOrThrow({restoreProvider_});
}

void RoutedLab::SetPowerCycleRestoresUplink(bool restores) {
  dir_.WriteFile(
      "power_cycle",
      std::string("#!/bin/sh\n") + kPath + (restores ? "exec " + restoreAccessPoint_ : ":") + "\n",
      0755);
}

}  // namespace pingard::recoverytest
