// A home's path in the namespace lab: this machine, the access point "ap"
// (the lab's BusyBox telnetd device, tests/reset/access_point_lab.h), a
// provider router "isp" behind it and the "internet" namespace behind that,
// which holds three hosts. ap and isp forward and send "Time to live
// exceeded" without a rate limit, so a trace from here toward an internet
// host sees ap at TTL 1, isp at TTL 2 and the host at TTL 3.
//
// Two cuts, each a veth end taken down on the far side of a router (the
// router keeps its routes, so what it forwards there vanishes, while it
// still answers for itself):
//   - the access point's uplink: isp's end of ap-isp. ap answers its own
//     pings and TTL 1, nothing beyond it answers (the break is at the device);
//   - the provider's uplink: the internet's end of isp-inet. isp still
//     answers TTL 2 (the break lies beyond the device).
// Each has a script that brings it back (the end up, the neighbour entry and
// routes that went with it); the access point's power cycle can run the
// first one. A router's own end taken down would make it answer "Net
// unreachable" instead, but those answers pass a token bucket of the whole
// machine (net.ipv4.route.error_cost, one a second per sender), which the
// program's probes empty: a trace would see the provider only now and then.
//
// Needs root; everything is torn down by the destructor (and by the lab's
// guard process when the test process dies).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"

namespace pingard::recoverytest {

// Empty when the routed lab can run here (root, BusyBox with telnetd); else why not.
std::string MissingForRoutedLab();

class RoutedLab {
 public:
  // device: the access point's console (password, script); its power cycle
  // is the lab's to set (SetPowerCycleRestoresUplink).
  explicit RoutedLab(resettest::AccessPointOptions device = {});
  ~RoutedLab();
  RoutedLab(const RoutedLab&) = delete;
  RoutedLab& operator=(const RoutedLab&) = delete;

  // The access point's address toward this machine: the reset host, hop 1.
  const std::string& AccessPoint() const;
  // The provider router's address toward the access point: what its "Time to
  // live exceeded" comes from, hop 2.
  const std::string& Provider() const;
  // Three addresses of the internet namespace, hop 3.
  const std::vector<std::string>& InternetHosts() const { return internetHosts_; }

  resettest::AccessPointLab& Device() { return *device_; }
  // The provider router's and the internet's namespaces, for what a test
  // runs or changes there (servers, filters, sysctls).
  testlab::NetworkNamespace& ProviderNamespace() { return provider_; }
  testlab::NetworkNamespace& InternetNamespace() { return internet_; }

  void CutAccessPointUplink();
  void CutProviderUplink();
  void RestoreProviderUplink();
  // An executable script (#!/bin/sh, root needed) that brings the access
  // point's uplink back, run from any network namespace of this machine.
  const std::string& RestoreAccessPointUplinkScript() const { return restoreAccessPoint_; }
  // True: the access point's power cycle runs that script; false (the
  // default): it reboots without mending anything.
  void SetPowerCycleRestoresUplink(bool restores);

 private:
  testlab::TempDirectory dir_;
  std::string powerCycle_;  // what the access point's power cycle runs
  std::unique_ptr<resettest::AccessPointLab> device_;
  testlab::NetworkNamespace provider_{"isp"};
  std::unique_ptr<testlab::VethLink> accessUplink_;  // ap (outer) - isp (inner)
  testlab::NetworkNamespace internet_{"in"};
  std::unique_ptr<testlab::VethLink> providerUplink_;  // isp (outer) - inet (inner)
  std::vector<std::string> internetHosts_;
  std::string restoreAccessPoint_;
  std::string restoreProvider_;
};

}  // namespace pingard::recoverytest
