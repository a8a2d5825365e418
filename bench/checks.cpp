// 9. What a probe of each check costs: the process CPU time of one probe of
// every kind ([HostN] Check) against a loopback peer, beside an ICMP echo's.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/comparisons.h"

namespace pingard::bench {

namespace {

constexpr int kGapMs = 10;  // between one probe's end and the next one's start
constexpr int kHttpPort = 8080;
constexpr const char* kDnsName = "lab.example";

// A TCP listener on 127.0.0.1 inside the namespace that takes every
// connection and closes it again, on a thread of this driver: the probing
// program is another process, so none of this is counted against it.
class Acceptor {
 public:
  explicit Acceptor(testlab::NetworkNamespace& where) {
    where.RunInside([this] {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof(address);
      if (fd_ == -1 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
          ::listen(fd_, 512) != 0 ||
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("loopback listener: ") + std::strerror(errno));
      }
      port_ = ntohs(address.sin_port);
    });
    thread_ = std::thread([this] { Run(); });
  }
  ~Acceptor() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  uint16_t Port() const { return port_; }

 private:
  void Run() {
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection != -1) ::close(connection);
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// True once a UDP socket is bound to 127.0.0.1:53 inside the namespace
// (dnsmasq has opened its port), polled from /proc; false after timeoutMs.
bool WaitForDnsServer(testlab::NetworkNamespace& where, double timeoutMs) {
  const double end = NowMs() + timeoutMs;
  do {
    // "sl local_address ...": 127.0.0.1 port 53 as the kernel writes it.
    if (where.Run({"cat", "/proc/net/udp"}).Output.find(" 0100007F:0035 ") != std::string::npos) {
      return true;
    }
    SleepMs(20);
  } while (NowMs() < end);
  return false;
}

// The first three fields of /proc/loadavg.
std::string LoadAverage() {
  std::istringstream fields(ReadText("/proc/loadavg"));
  std::string one, five, fifteen;
  fields >> one >> five >> fifteen;
  return one + ", " + five + ", " + fifteen;
}

struct Kind {
  std::string Name;  // the check's key value
  std::string Peer;  // what answers it
  std::vector<std::string> Args;
  std::vector<double> CpuUsPerProbe;  // one figure per run: its CPU time ÷ its probes
  std::vector<double> WallUs;         // every probe's own span
  long Answered = 0;
  long Probes = 0;
};

// One run of pingard_bench_check inside the namespace; its probes' figures
// join kind's, and the raw lines go to the section's TSV.
void RunOnce(testlab::NetworkNamespace& where, Kind& kind, int count, int run, Section& section) {
  std::vector<std::string> argv = {PINGARD_BENCH_CHECK_PATH, std::to_string(count),
                                   std::to_string(kGapMs), kind.Name};
  argv.insert(argv.end(), kind.Args.begin(), kind.Args.end());
  const testlab::CommandResult result = where.Run(argv);
  kind.Probes += count;
  if (result.ExitCode != 0) {
    std::cerr << "checks: " << kind.Name << " run " << run << ": " << result.Output;
    return;
  }
  double cpuNs = 0;
  long lines = 0;
  std::istringstream output(result.Output);
  for (std::string line; std::getline(output, line);) {
    std::istringstream fields(line);
    double cpu = 0;
    double wall = 0;
    int answered = 0;
    if (!(fields >> cpu >> wall >> answered)) continue;
    cpuNs += cpu;
    ++lines;
    kind.WallUs.push_back(wall / 1000.0);
    kind.Answered += answered;
    section.Tsv() << kind.Name << "\t" << run << "\t" << cpu << "\t" << wall << "\t" << answered
                  << "\n";
  }
  if (lines > 0) kind.CpuUsPerProbe.push_back(cpuNs / 1000.0 / static_cast<double>(lines));
}

void Introduce(Section& section, int count, int runs) {
  section.Text()
      << "## 9. What a probe of each check costs\n\n"
      << "One prober per check, as a worker holds it, probes a loopback peer in a network "
         "namespace made for the run: `icmp` the kernel's own echo answers on 127.0.0.1 "
         "(`TPingProber`), `tcp` a listener on 127.0.0.1 that accepts and closes every "
         "connection, `dns` a real `dnsmasq` on 127.0.0.1:53 answering A queries for `"
      << kDnsName
      << "` from its own records, `http` BusyBox `httpd` on 127.0.0.1 serving a small page "
         "(`GET /`). The probers are the programs' own (`MakeHostProbe`, the one the three "
         "programs hand the controller), driven by `pingard_bench_check` in a process of its "
         "own: "
      << runs << " runs of " << count << " probes per check, the checks' runs taking turns, "
      << kGapMs
      << " ms between one probe's end and the next one's start, after a warm-up (the first "
         "answered probe, which loads what the check needs, and three more). CPU is the "
         "process's CPU clock (`CLOCK_PROCESS_CPUTIME_ID`: every thread of the prober's "
         "process, the kernel's work on its behalf included) read just before and just after "
         "each probe, so the pauses are not counted; the peers run in other processes and are "
         "not counted either. Wall is the span of one probe (from the call to its return).\n\n"
      << "No goal but that every probe is answered: the figures show what a check other than "
         "ping adds to the CPU time of watching, per probe.\n\n";
}

}  // namespace

void CompareChecks(const RunSettings& run, Section& section) {
  const int count = run.Smoke ? 20 : 500;
  const int runs = run.Smoke ? 2 : 5;

  testlab::NetworkNamespace peers("ck");
  testlab::TempDirectory files;
  Acceptor listener(peers);
  testlab::RunOrThrow({"mkdir", "-p", files.File("www")});
  files.WriteFile("www/index.html", "<html><body>lab</body></html>\n");
  peers.StartProcess({"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                      "--no-hosts", "--bind-interfaces", "--listen-address=127.0.0.1", "--port=53",
                      std::string("--address=/") + kDnsName + "/198.18.0.9",
                      "--pid-file=" + files.File("dnsmasq.pid"), "--log-facility=-"},
                     testlab::StartOptions{0, files.File("dnsmasq.log")});
  peers.StartProcess({"busybox", "httpd", "-f", "-p", "127.0.0.1:" + std::to_string(kHttpPort),
                      "-h", files.File("www")},
                     testlab::StartOptions{0, files.File("httpd.log")});
  if (!WaitForDnsServer(peers, 10000)) {
    throw std::runtime_error("dnsmasq did not start: " + ReadText(files.File("dnsmasq.log")));
  }
  if (!peers.WaitForTcpListener(kHttpPort, 10000)) {
    throw std::runtime_error("httpd did not start listening: " + ReadText(files.File("httpd.log")));
  }

  std::vector<Kind> kinds = {
      {"icmp", "kernel echo, 127.0.0.1", {"127.0.0.1"}, {}, {}, 0, 0},
      {"tcp", "listener, 127.0.0.1", {"127.0.0.1", std::to_string(listener.Port())}, {}, {}, 0, 0},
      {"dns", "dnsmasq, 127.0.0.1:53", {"127.0.0.1", kDnsName}, {}, {}, 0, 0},
      {"http",
       "BusyBox httpd, 127.0.0.1",
       {"http://127.0.0.1:" + std::to_string(kHttpPort) + "/"},
       {},
       {},
       0,
       0},
  };

  Introduce(section, count, runs);
  const std::string loadBefore = LoadAverage();
  section.Tsv() << "check\trun\tcpu_ns\twall_ns\tanswered\n";
  for (int r = 1; r <= runs; ++r) {
    for (Kind& kind : kinds) {
      // A check that answered nothing in its first run (a build whose prober
      // is missing, a peer that did not start) is not tried again.
      if (r > 1 && kind.Answered == 0) {
        kind.Probes += count;
        continue;
      }
      RunOnce(peers, kind, count, r, section);
    }
  }

  const double icmpCpu = Median(kinds[0].CpuUsPerProbe);
  std::vector<std::vector<std::string>> rows;
  long unanswered = 0;
  for (const Kind& kind : kinds) {
    unanswered += kind.Probes - kind.Answered;
    const double cpu = Median(kind.CpuUsPerProbe);
    const bool measured = !kind.CpuUsPerProbe.empty();
    rows.push_back({"`" + kind.Name + "`", kind.Peer,
                    std::to_string(kind.Answered) + "/" + std::to_string(kind.Probes),
                    measured ? MedianRange(kind.CpuUsPerProbe, 1) : "not measured (no answer)",
                    measured && icmpCpu > 0 ? Fixed(cpu / icmpCpu, 2) : "n/a",
                    measured ? Fixed(Median(kind.WallUs), 0) + " (" +
                                   Fixed(Percentile(kind.WallUs, 0.9), 0) + ")"
                             : "n/a"});
  }
  section.Text() << MarkdownTable({"check", "peer", "answers",
                                   "CPU µs per probe (runs: median, "
                                   "range)",
                                   "÷ ICMP's", "wall µs per probe (median, p90)"},
                                  rows)
                 << "\n"
                 << "Load average (1, 5, 15 min) of the machine before these runs: " << loadBefore
                 << "; after them: " << LoadAverage()
                 << ". The figures are CPU time, which other work running at the same time "
                    "changes less than it changes the wall-clock spans.\n\n";
  section.Add({.Name = "probes of the four checks without an answer (loopback peers)",
               .Ours = static_cast<double>(unanswered),
               .Limit = 0});
}

}  // namespace pingard::bench
