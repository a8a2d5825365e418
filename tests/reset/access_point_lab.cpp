/*
 * Plays an access point for the reset tests inside a network namespace, with BusyBox telnetd and,
 * on request, httpd and sshd as its servers. The constructor writes the settings and scripts
 * first, starts the wanted servers, waits until they listen, then puts a recording relay in front
 * of telnetd. That relay runs on its own thread and shares the recorded bytes and the connection
 * count with the test's thread under a mutex. The servers and the test otherwise meet through
 * files in the lab's temporary directory, such as the answers read and the power cycle mark. The
 * destructor stops the relay before the servers.
 */
#include "tests/reset/access_point_lab.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/wait_until.h"

namespace pingard::resettest {

namespace {

constexpr uint16_t kTelnetPort = 23;
constexpr uint16_t kSshPort = 22;
// Bounds how long the tap sleeps before it looks at stop_ again, and so how long the destructor
// waits for an idle tap; WaitPowerCycled polls at the same step.
constexpr int kPollStepMs = 20;

// Makes one shell word of the text. Inside single quotes just the quote itself is special, so it
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text
// becomes '', still a word.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// These names go into device.conf without quotes, so they must stay free of blanks and shell
// characters.
const char* BehaviourName(DeviceBehaviour behaviour) {
  switch (behaviour) {
    case DeviceBehaviour::ClosesAfterPassword:
      return "closes-after-password";
    case DeviceBehaviour::MuteAfterPassword:
      return "mute-after-password";
    case DeviceBehaviour::HangsUpOnAWrongPassword:
      return "hangs-up-on-a-wrong-password";
    case DeviceBehaviour::Normal:
      break;
  }
  return "normal";
}

// Must run inside the device's namespace, where the address exists. A socket keeps the namespace
// it was made in, so the tap thread can accept on it from outside. The caller owns the descriptor.
int ListenOrThrow(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(kTelnetPort);
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on " + address + " port 23");
  }
  return fd;
}

// Where a symbolic link points; empty when it cannot be read.
std::string LinkTarget(const std::string& path) {
  char target[256];
  // readlink adds no terminating zero, so the string is built from the returned length. Namespace
  // links are short, like mnt:[4026531840], and fit the buffer easily.
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// send may take just part of the data, so the loop moves on by what was taken. MSG_NOSIGNAL turns
// a vanished peer into a false return; without it SIGPIPE would end the test process.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

bool BusyBoxHas(const std::string& applet) {
  // The line end in the search keeps "telnet" from matching the line "telnetd".
  return testlab::RunCommand({"busybox", "--list"}).Output.find(applet + "\n") != std::string::npos;
}

// Walks the bytes once and copies what is not a command. For example 'y', 255 251 1, CR LF comes
// out as 'y', CR LF. Input cut off inside a command ends the walk without an error.
std::string TelnetData(const std::string& wire) {
  constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
  std::string data;
  size_t i = 0;
  while (i < wire.size()) {
    const auto byte = static_cast<unsigned char>(wire[i]);
    if (byte != kIac) {
      data += wire[i++];
      continue;
    }
    if (i + 1 >= wire.size()) break;
    const auto command = static_cast<unsigned char>(wire[i + 1]);
    if (command == kIac) {
      data += wire[i + 1];
      i += 2;
    } else if (command >= kWill && command <= kDont) {
      i += 3;
    } else if (command == kSb) {
      // A subnegotiation runs up to IAC SE, and both of those go too. If the end is missing, i
      // lands past the last byte and the outer loop stops.
      size_t end = i + 2;
      while (end + 1 < wire.size() && !(static_cast<unsigned char>(wire[end]) == kIac &&
                                        static_cast<unsigned char>(wire[end + 1]) == kSe)) {
        ++end;
      }
      i = end + 2;
    } else {
      i += 2;
    }
  }
  return data;
}

AccessPointLab::AccessPointLab(AccessPointOptions options)
    : options_(std::move(options)), ns_("ap"), link_(ns_) {
  // Comes before the servers: telnetd is started with console_, which this sets, and the reboot
  // CGI reads the device.conf written here.
  WriteScripts();
  if (options_.RunHttpd) StartHttpd();
  if (options_.RunSsh) StartSsh();
  if (!options_.RunTelnet) return;

  testlab::StartOptions start;
  start.LogPath = dir_.File("telnetd.log");
  // telnetd serves the namespace's own loopback; the tap in front of it
  // serves the device's address.
  telnetd_ = ns_.StartProcess({"busybox", "telnetd", "-F", "-K", "-f", "/dev/null", "-p", "23",
                               "-b", "127.0.0.1", "-l", console_},
                              start);
  // The tap has no socket yet, so a listener found on port 23 is telnetd's. The two can share the
  // port later because they bind different addresses.
  if (!ns_.WaitForTcpListener(kTelnetPort, 3000)) {
    throw std::runtime_error("telnetd did not start listening: " +
                             testlab::RunCommand({"cat", dir_.File("telnetd.log")}).Output);
  }
  ns_.RunInside([this] { tapListener_ = ListenOrThrow(Address()); });
  // Started last, since the thread uses tapListener_ and connects to telnetd.
  tap_ = std::thread([this] { Tap(); });
}

AccessPointLab::~AccessPointLab() {
  // The thread must be gone before its listener is closed; otherwise it could poll a descriptor
  // number that now belongs to something else. Both tap loops check this flag, so the join also
  // ends while a connection is open. The ids below stay -1 for servers that were not started.
  stop_ = true;
  if (tap_.joinable()) tap_.join();
  if (tapListener_ >= 0) ::close(tapListener_);
  if (telnetd_ > 0) ns_.StopProcess(telnetd_, 500);
  if (httpd_ > 0) ns_.StopProcess(httpd_, 500);
  if (sshd_ > 0) StopSsh();
}

// Prepares the web root and its CGI scripts, then starts httpd. The reboot script hands the delay,
// the command and the directory to a new shell as $1 to $3, so their text needs no second round of
// quoting. setsid and the redirections free that shell from the request, which can then finish at
// once.
void AccessPointLab::StartHttpd() {
  const std::string lab = ShellQuoted(dir_.Path());
  dir_.WriteFile("httpd.conf", "/cgi-bin:" + options_.HttpUser + ":" + options_.Password + "\n");
  testlab::RunOrThrow({"mkdir", "-p", dir_.File("www/cgi-bin")});
  // The power cycle outlives the request, as the console's does.
  dir_.WriteFile(
      "www/cgi-bin/reboot",
      "#!/bin/sh\n"
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"
      "LAB_DIR=" +
          lab +
          "\n"
          ". \"$LAB_DIR/device.conf\"\n"
          "head -c \"${CONTENT_LENGTH:-0}\" > \"$LAB_DIR/http_body\"\n"
          "printf '%s' \"$REQUEST_METHOD\" > \"$LAB_DIR/http_method\"\n"
          "printf 'Content-Type: text/plain\\r\\n\\r\\nRebooting...\\n'\n"
          "setsid sh -c 'sleep \"$1\"; eval \"$2\"; : > \"$3/power_cycled\"' power-cycle \\\n"
          "  \"$BOOT\" \"$POWER_CYCLE\" \"$LAB_DIR\" </dev/null >/dev/null 2>&1 &\n",
      0755);
  dir_.WriteFile("www/cgi-bin/fail",
                 "#!/bin/sh\n"
                 "printf 'Status: 500 Internal Server Error\\r\\n"
                 "Content-Type: text/plain\\r\\n\\r\\nbroken\\n'\n",
                 0755);
  // sed prints digits just when the whole query is pad=N; otherwise pad is empty and counts as 0.
  // With pad=3 and the body "hi" the answer starts with "...hi".
  dir_.WriteFile("www/cgi-bin/echo",
                 "#!/bin/sh\n"
                 "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"
                 "printf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
                 "pad=$(printf '%s' \"$QUERY_STRING\" | sed -n 's/^pad=\\([0-9]*\\)$/\\1/p')\n"
                 "head -c \"${pad:-0}\" /dev/zero | tr '\\0' .\n"
                 "head -c \"${CONTENT_LENGTH:-0}\"\n"
                 "printf '\\n'\n"
                 "env | grep '^HTTP_' | sort\n",
                 0755);
  dir_.WriteFile("www/cgi-bin/moved",
                 "#!/bin/sh\n"
                 "printf 'Status: 302 Found\\r\\nLocation: /cgi-bin/fail\\r\\n\\r\\n'\n",
                 0755);
  testlab::StartOptions start;
  start.LogPath = dir_.File("httpd.log");
  httpd_ = ns_.StartProcess({"busybox", "httpd", "-f", "-p", Address() + ":80", "-h",
                             dir_.File("www"), "-c", dir_.File("httpd.conf")},
                            start);
  if (!ns_.WaitForTcpListener(80, 3000)) {
    throw std::runtime_error("httpd did not start listening: " +
                             testlab::RunCommand({"cat", dir_.File("httpd.log")}).Output);
  }
}

std::string AccessPointLab::HttpBody() const {
  return testlab::RunCommand({"cat", dir_.File("http_body")}).Output;
}

std::string AccessPointLab::HttpMethod() const {
  return testlab::RunCommand({"cat", dir_.File("http_method")}).Output;
}

void AccessPointLab::StopSsh() {
  // Each connection's sshd process leaves sshd's process group; one whose
  // client vanished with the link would outlive the lab. Everything in
  // sshd's private mount namespace is sshd's and goes with it.
  // The namespace is held open until the search ends: once sshd's last
  // process is gone, the kernel gives its number to the next new mount
  // namespace (any `ip -n` of a test running beside this one makes one),
  // and that test's processes would be killed here.
  const std::string path = "/proc/" + std::to_string(sshd_) + "/ns/mnt";
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Has to be read before the stop below, because the /proc entry goes away with the process.
  const std::string mountNamespace = held == -1 ? std::string() : LinkTarget(path);
  ns_.StopProcess(sshd_, 500);
  // Closes the descriptor on each way out of the function, after the search through /proc.
  struct Release {
    int Fd;
    ~Release() {
      if (Fd != -1) ::close(Fd);
    }
  } release{held};
  // Never the namespace this process shares with the rest of the machine.
  if (mountNamespace.empty() || mountNamespace == LinkTarget("/proc/self/ns/mnt")) return;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = ::readdir(proc)) {
    // Entries that are not processes, such as "self" or "..", give 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == sshd_) continue;
    // A process that ended meanwhile gives an empty target, which cannot match because
    // mountNamespace is known not to be empty here.
    if (LinkTarget("/proc/" + std::string(entry->d_name) + "/ns/mnt") == mountNamespace) {
      ::kill(pid, SIGKILL);
    }
  }
  ::closedir(proc);
}

void AccessPointLab::StartSsh() {
  for (const char* key : {"ssh_host_ed25519_key", "client_key"}) {
    testlab::RunOrThrow(
        {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "pingard-lab", "-f", dir_.File(key)});
  }
  dir_.WriteFile("authorized_keys", testlab::RunOrThrow({"cat", dir_.File("client_key.pub")}),
                 0600);

  // The machine's /etc/shadow with root's password replaced, for sshd's eyes only.
  std::string hash = testlab::RunOrThrow({"openssl", "passwd", "-6", options_.Password});
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  std::ifstream machine("/etc/shadow");
  std::string shadow = "root:" + hash + ":19000:0:99999:7:::\n";
  for (std::string line; std::getline(machine, line);) {
    // Drops the machine's own root entry so that the new one is the sole entry for root. The colon
    // keeps accounts whose names merely begin with "root". If the file cannot be read, root's line
    // stands alone.
    if (line.rfind("root:", 0) != 0) shadow += line + "\n";
  }
  dir_.WriteFile("shadow", shadow, 0640);

  // UsePAM is off so that sshd checks passwords against the shadow file itself, the one replaced
  // below. StrictModes is off because sshd would otherwise judge the owners and modes of the
  // directories above authorized_keys.
  std::ostringstream config;
  config << "Port " << kSshPort << "\n"
         << "ListenAddress " << Address() << "\n"
         << "HostKey " << dir_.File("ssh_host_ed25519_key") << "\n"
         << "PidFile none\n"
         << "StrictModes no\n"
         << "UsePAM no\n"
         << "UseDNS no\n"
         << "PermitRootLogin yes\n"
         << "PasswordAuthentication yes\n"
         << "KbdInteractiveAuthentication no\n"
         << "PubkeyAuthentication yes\n"
         << "AuthorizedKeysFile " << dir_.File("authorized_keys") << "\n"
         << "PrintMotd no\n"
         << "LogLevel VERBOSE\n";
  if (!options_.SshForceCommand.empty()) {
    // As a script file the text may hold quotes and several lines, which one sshd_config line
    // could not take.
    dir_.WriteFile("force_command",
                   "#!/bin/sh\n"
                   "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n" +
                       options_.SshForceCommand + "\n",
                   0755);
    config << "ForceCommand " << dir_.File("force_command") << "\n";
  }
  dir_.WriteFile("sshd_config", config.str(), 0600);

  // sshd wants /run/sshd, which this machine need not have: a fresh /run in
  // a private mount namespace, into which /run/netns is carried over.
  const std::string netns = dir_.File("netns");
  // The order matters: /run/netns is bound to a side directory before the tmpfs hides /run, then
  // moved onto the new /run/netns. The move may fail, as it does when there was no /run/netns to
  // carry over. The shadow file is bound before sshd starts, and exec lets sshd keep the process
  // id.
  const std::string script =
      "set -e\n"
      "mkdir -p " +
      netns +
      "\n"
      "if [ -d /run/netns ]; then mount --rbind /run/netns " +
      netns +
      "; fi\n"
      "mount -t tmpfs -o mode=0755 pingard-lab-run /run\n"
      "mkdir -m 0755 /run/sshd /run/netns\n"
      "mount --move " +
      netns +
      " /run/netns 2>/dev/null || true\n"
      "mount --bind " +
      dir_.File("shadow") +
      " /etc/shadow\n"
      "exec /usr/sbin/sshd -D -e -f " +
      dir_.File("sshd_config") + "\n";
  testlab::StartOptions start;
  start.LogPath = dir_.File("sshd.log");
  // Private propagation keeps the mounts made by the script from spreading to the rest of the
  // machine.
  sshd_ = ns_.StartProcess(
      {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script}, start);
  if (!ns_.WaitForTcpListener(kSshPort, 5000)) {
    throw std::runtime_error("sshd did not start listening: " + SshLog());
  }
}

std::string AccessPointLab::SshHostKeyFingerprint() const {
  // "256 SHA256:... comment (ED25519)"
  std::istringstream line(
      testlab::RunOrThrow({"ssh-keygen", "-l", "-f", dir_.File("ssh_host_ed25519_key.pub")}));
  std::string bits, fingerprint;
  line >> bits >> fingerprint;
  return fingerprint;
}

std::string AccessPointLab::SshClientKey() const {
  return dir_.File("client_key");
}

std::string AccessPointLab::SshLog() const {
  return testlab::RunCommand({"cat", dir_.File("sshd.log")}).Output;
}

void AccessPointLab::WriteScripts() {
  char boot[32];
  // Milliseconds become seconds for sleep: 100 gives 0.100 and 1500 gives 1.500. BootMs must not
  // be negative.
  std::snprintf(boot, sizeof boot, "%d.%03d", options_.BootMs / 1000, options_.BootMs % 1000);
  std::ostringstream settings;
  // A shell reads this file as code, so text chosen by the test is quoted; the unquoted values are
  // fixed words or digits.
  settings << "# Written by the test: the device's settings.\n"
           << "BANNER='Lab access point'\n"
           << "PASSWORD=" << ShellQuoted(options_.Password) << "\n"
           << "COMMAND=" << ShellQuoted(options_.Command) << "\n"
           << "CONFIRM=" << ShellQuoted(options_.Confirm) << "\n"
           << "BEHAVIOUR=" << BehaviourName(options_.Behaviour) << "\n"
           << "BOOT=" << boot << "\n"
           << "POWER_CYCLE=" << ShellQuoted(options_.PowerCycleCommand) << "\n"
           << "ECHO=" << (options_.Echo ? "on" : "off") << "\n";
  dir_.WriteFile("device.conf", settings.str(), 0644);
  console_ = dir_.CopyExecutable(PINGARD_ACCESS_POINT_CONSOLE);
}

// A file that does not exist yet reads as no lines. Answers from later sessions on the same lab
// are added to earlier ones: after two full sessions of three answers there are six lines.
std::vector<std::string> AccessPointLab::Received() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_.File("received"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The reboot CGI makes the mark after its command has run, so the command's effects can be relied
// on by then. Nothing in this class removes the mark, so a second cycle looks like the first.
bool AccessPointLab::PowerCycled() const {
  return ::access(dir_.File("power_cycled").c_str(), F_OK) == 0;
}

bool AccessPointLab::WaitPowerCycled(int timeoutMs) const {
  return test::WaitUntil([this] { return PowerCycled(); }, timeoutMs, {}, kPollStepMs);
}

std::string AccessPointLab::Wire() {
  // The tap thread may be appending right now, so the caller gets a copy made under the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_;
}

int AccessPointLab::FinishedConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

// Serves one connection at a time; further clients wait in the listen queue until Relay returns.
// The count goes up after the client is closed, so a test that sees it finds that connection's
// bytes already in Wire().
void AccessPointLab::Tap() {
  while (!stop_) {
    pollfd entry{tapListener_, POLLIN, 0};
    if (::poll(&entry, 1, kPollStepMs) <= 0) continue;
    const int client = ::accept4(tapListener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Relay(client);
    ::close(client);
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
  }
}

void AccessPointLab::Relay(int client) {
  int server = -1;
  // An exception leaving the tap thread would end the whole test process, so a failure here counts
  // as having no server. The client is then closed by Tap and still counted as finished.
  try {
    ns_.RunInside([&server] {
      server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in where{};
      where.sin_family = AF_INET;
      where.sin_port = htons(kTelnetPort);
      where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (server >= 0 &&
          ::connect(server, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        ::close(server);
        server = -1;
      }
    });
  } catch (...) {
    server = -1;
  }
  if (server < 0) return;

  // Each direction ends when its sender closes; the close is passed on as a
  // half-close, so both ends see what they would without the tap.
  bool clientOpen = true;
  bool serverOpen = true;
  while ((clientOpen || serverOpen) && !stop_) {
    // Zero events stop the wait for data from a side that has ended. poll reports hangups and
    // errors even so, which is why the flags are tested again before reading.
    pollfd entries[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                         {server, static_cast<short>(serverOpen ? POLLIN : 0), 0}};
    if (::poll(entries, 2, kPollStepMs) <= 0) continue;
    char buffer[16384];
    if (clientOpen && (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got > 0) {
        {
          // Recorded before it is passed on, so once the device has acted on an answer the bytes
          // are in wire_. The inner block gives the lock back before SendAll, which may block.
          std::lock_guard<std::mutex> lock(mutex_);
          wire_.append(buffer, static_cast<size_t>(got));
        }
        SendAll(server, buffer, static_cast<size_t>(got));
      } else {
        clientOpen = false;
        ::shutdown(server, SHUT_WR);
      }
    }
    if (serverOpen && (entries[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
      if (got > 0) {
        SendAll(client, buffer, static_cast<size_t>(got));
      } else {
        serverOpen = false;
        ::shutdown(client, SHUT_WR);
      }
    }
  }
  ::close(server);
}

}  // namespace pingard::resettest
