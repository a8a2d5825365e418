// The access point of the lab: a network namespace with a veth link to the
// root namespace, BusyBox telnetd (and, as an option, BusyBox httpd with a
// reboot CGI) and a login script that plays the device's
// console (password, command menu, a (y/n) question; access_point_console.sh,
// which scripts/demo runs too). On the right answers
// the device "power cycles": after a short boot it runs a command given by
// the test (e.g. bringing the lab internet back) and marks that it did.
//
// What the client sends is recorded twice: by the login script, as the lines
// it read on its pty (BusyBox telnetd turns CR LF into CR and the pty turns
// that into a line end), and by a wire tap in front of telnetd, byte for byte
// as it crossed the network.
//
// On request it also runs OpenSSH's sshd on port 22 (see RunSsh).
//
// Needs root; names and addresses come from the lab and are unique per run;
// everything is torn down by the destructor (and by the lab's guard process
// when the test process dies).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/lab/lab.h"

namespace pingard::resettest {

enum class DeviceBehaviour {
  Normal,                   // prompts, checks, power cycles on the right answers
  ClosesAfterPassword,      // ends the session after the password
  MuteAfterPassword,        // says nothing more after the password
  HangsUpOnAWrongPassword,  // "Login incorrect" after a wrong password, then ends
};

struct AccessPointOptions {
  std::string Password = "tulvexon";
  std::string Command = "reset system";
  std::string Confirm = "y";
  DeviceBehaviour Behaviour = DeviceBehaviour::Normal;
  // Shell command of the power cycle (runs after BootMs, outliving the
  // telnet session); empty: only the mark.
  std::string PowerCycleCommand;
  int BootMs = 100;
  // False: the namespace and link exist but nothing serves port 23.
  bool RunTelnet = true;
  // True: BusyBox httpd serves the device's address on port 80 as the
  // device's web interface. /cgi-bin/reboot keeps the request's body and
  // power cycles like the console (200 "Rebooting..."); /cgi-bin/fail
  // answers 500, /cgi-bin/moved redirects to it (302); /cgi-bin/echo
  // echoes the request as a device's diagnostics page would: the query's
  // "pad=N" bytes of '.', the request's body, a line end and the request's
  // headers as the CGI sees them (HTTP_*=value lines). Everything under /cgi-bin needs
  // HttpUser and Password (basic authentication).
  bool RunHttpd = false;
  std::string HttpUser = "admin";
  // True: the console leaves the pty's echo on (no "stty -echo"), as many
  // login scripts do, and every answer comes back to the client.
  bool Echo = false;
  // True: OpenSSH's sshd serves port 22 at the device's address, with a host
  // key made for this lab (SshHostKeyFingerprint). root logs in with Password
  // or with the key at SshClientKey(); its commands run in the device's
  // namespace. sshd runs in a mount namespace of its own in which /etc/shadow
  // gives root that password and /run is a fresh tmpfs (with /run/netns
  // carried over, so "ip netns exec" works in commands): nothing of the
  // machine's own files changes.
  bool RunSsh = false;
  // With RunSsh: shell text that sshd runs in place of every command
  // (ForceCommand), as a device's own shell would; the command asked for is
  // in $SSH_ORIGINAL_COMMAND. Empty: the command itself runs.
  std::string SshForceCommand;
};

// True when BusyBox is there and has the applet ("telnetd", "httpd").
bool BusyBoxHas(const std::string& applet);

// Telnet commands removed from bytes a client sent (IAC IAC kept as 255).
std::string TelnetData(const std::string& wire);

class AccessPointLab {
 public:
  explicit AccessPointLab(AccessPointOptions options = {});
  ~AccessPointLab();
  AccessPointLab(const AccessPointLab&) = delete;
  AccessPointLab& operator=(const AccessPointLab&) = delete;

  // The device's address as the watchdog sees it (port 23 there).
  const std::string& Address() const { return link_.InnerIPv4(); }
  testlab::NetworkNamespace& Namespace() { return ns_; }

  // The answer lines the login script read, in order.
  std::vector<std::string> Received() const;
  bool PowerCycled() const;
  bool WaitPowerCycled(int timeoutMs) const;
  // The body and method of the last request /cgi-bin/reboot ran for.
  std::string HttpBody() const;
  std::string HttpMethod() const;
  // Everything clients sent through the tap, as it was on the wire.
  std::string Wire();
  // Number of connections the tap has seen end.
  int FinishedConnections();

  // With RunSsh: the host key's fingerprint as ssh-keygen -l shows it
  // ("SHA256:..."), the private key root may log in with (no passphrase),
  // and what sshd logged so far.
  std::string SshHostKeyFingerprint() const;
  std::string SshClientKey() const;
  std::string SshLog() const;

 private:
  void WriteScripts();
  void StartHttpd();
  void StartSsh();
  void StopSsh();
  void Tap();
  void Relay(int client);

  AccessPointOptions options_;
  testlab::TempDirectory dir_;
  std::string console_;  // the login program: the console script, copied into dir_
  testlab::NetworkNamespace ns_;
  testlab::VethLink link_;
  pid_t telnetd_ = -1;
  pid_t httpd_ = -1;
  pid_t sshd_ = -1;
  int tapListener_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string wire_;
  int finished_ = 0;
  std::thread tap_;
};

}  // namespace pingard::resettest
