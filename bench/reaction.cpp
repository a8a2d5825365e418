// 3. Reaction time: from the moment the lab internet stops answering to
// "Trying to reset...", the reset session against the lab access point, and
// the same dialogue played by expect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "bench/comparisons.h"
#include "tests/reset/access_point_lab.h"

namespace pingard::bench {

namespace {

// Notes the arrival time of every echo reply from a set of addresses, on a
// raw socket of the caller's namespace (raw sockets see every ICMP message).
class ReplySniffer {
 public:
  // The socket is opened before the thread starts, so Run finds a valid descriptor. When opening
  // fails, the exception leaves no thread behind that would need joining.
  explicit ReplySniffer(std::set<std::string> sources) : sources_(std::move(sources)) {
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) throw std::runtime_error("raw socket failed");
    thread_ = std::thread([this] { Run(); });
  }
  // The order matters: stop_ ends the loop in Run, join waits for it, and only then is the
  // descriptor closed, so the thread never polls a closed or reused one. Joining can take up to
  // one poll timeout, 50 ms.
  ~ReplySniffer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  // Not copyable: the object owns a descriptor and a thread that works on this very instance.
  ReplySniffer(const ReplySniffer&) = delete;
  ReplySniffer& operator=(const ReplySniffer&) = delete;

  // Returns a copy, so the caller can walk through it while the thread goes on appending.
  std::vector<double> Times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_.size();
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop look at stop_ even when no packet arrives. Timeouts and
      // errors both just start the next round.
      if (::poll(&entry, 1, 50) <= 0) continue;
      uint8_t buffer[2048];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      // Stamped right after the receive, before parsing and before a possible wait for the mutex,
      // so neither delays the recorded time.
      const double at = NowMs();
      // A raw IPv4 socket delivers the IP header too: at least 20 bytes of it plus 8 of ICMP
      // header.
      if (got < 28) continue;
      // The low four bits give the IP header length in 32-bit words: 0x45 means 5 × 4 = 20 bytes.
      // Options make it longer, so the length is checked again below before the ICMP type is read;
      // type 0 is an echo reply.
      const size_t header = static_cast<size_t>(buffer[0] & 0x0F) * 4;
      if (static_cast<size_t>(got) < header + 8 || buffer[header] != 0) continue;
      char source[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, buffer + 12, source, sizeof source);
      if (sources_.count(source) == 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      times_.push_back(at);
    }
  }

  // Not changed after construction, so the thread reads it without the lock. Only times_ is shared
  // under mutex_.
  std::set<std::string> sources_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<double> times_;
  std::thread thread_;
};

struct Timing {
  int Runs, ExpectRuns, MaxTimeouts, IntervalMs, TimeoutMs;
  // The full settings give 5 × (2000 + 1000) + 2000 = 17000 ms, the smoke settings 2 × (200 + 200)
  // + 200 = 1000 ms.
  double BoundMs() const { return MaxTimeouts * (IntervalMs + TimeoutMs) + IntervalMs; }
};

// The figures of the runs, one vector per measure.
struct Figures {
  // OneRun adds to the first five only when a run succeeded, one value to each, so they stay
  // equally long. ExpectRuns fills the last two.
  std::vector<double> ToTrying, Margins, Session, LastToOk, CutToFirst, Expect, ExpectProcess;
  int Failures = 0;
  int ExpectFailures = 0;
};

// One cut of the lab internet at a random phase of the interval, after steady
// answers; false when no "Reset OK" followed.
bool OneRun(int run, const Timing& t, testlab::NetworkNamespace& internet,
            testsupport::ChildProcess& program, ReplySniffer& sniffer, Figures& f,
            Section& section) {
  // Six further replies, two from each host when all three answer evenly, show that the internet
  // is back after the previous run. The wait is limited to three intervals plus a second, 7000 ms
  // with the full settings, and the run goes on either way.
  const size_t before = sniffer.Count();
  const double settle = NowMs() + 3.0 * t.IntervalMs + 1000;
  while (sniffer.Count() < before + 6 && NowMs() < settle) SleepMs(20);
  SleepMs(Uniform(0, t.IntervalMs));
  // Read before the switch, so the time needed to turn the answers off counts as part of the
  // reaction.
  const double cut = NowMs();
  internet.SetEchoIgnored(true);
  double trying = NAN;
  // Waits 10 s beyond the bound, so that a late reaction is still measured and shows up as a
  // negative margin instead of a lost run.
  if (program.WaitForLine([](const std::string& l) { return l == "status\tTrying to reset..."; },
                          t.BoundMs() + 10000)) {
    trying = program.LastLineAtMs();
  }
  const bool ended = program.WaitForLineStartingWith("status\t", 70000);
  const std::string outcome = ended ? program.Lines().back() : "";
  // rfind at position 0 is a prefix test, so text after "Reset OK" is accepted.
  if (std::isnan(trying) || outcome.rfind("status\tReset OK", 0) != 0) {
    std::cerr << "reaction run " << run << ": no reset or not OK: " << outcome << "\n";
    // Without a completed reset the access point may not have turned the answers back on. They are
    // restored here, with two intervals to recover, so that the next run starts from an answering
    // internet.
    internet.SetEchoIgnored(false);
    SleepMs(t.IntervalMs * 2.0);
    return false;
  }
  const double done = program.LastLineAtMs();
  // The first answer after the reset, and the last one before the cut.
  const double firstDeadline = NowMs() + 2.0 * t.IntervalMs + t.TimeoutMs + 5000;
  double first = NAN;
  double last = NAN;
  // Goes through all recorded times on each round: last ends as the latest reply before the cut,
  // first as the earliest one after it. It polls because that first reply may still be on its way
  // when "Reset OK" is printed.
  while (NowMs() < firstDeadline && std::isnan(first)) {
    for (const double at : sniffer.Times()) {
      if (at < cut) last = at;
      if (at > cut && std::isnan(first)) first = at;
    }
    if (std::isnan(first)) SleepMs(10);
  }
  // With a bound of 17000 ms, a reaction after 15000 ms leaves a margin of 2000 ms; a negative
  // margin means the bound was missed.
  f.ToTrying.push_back(trying - cut);
  f.Margins.push_back(t.BoundMs() - (trying - cut));
  f.Session.push_back(done - trying);
  f.LastToOk.push_back(done - last);
  f.CutToFirst.push_back(first - cut);
  section.Tsv() << run << "\t" << trying - cut << "\t" << t.BoundMs() << "\t" << done - trying
                << "\t" << done - last << "\t" << first - cut << "\n";
  return true;
}

// The same dialogue played by expect against the same device.
void ExpectRuns(const Timing& t, const std::string& device, Figures& f, Section& section) {
  static const std::regex kElapsed(R"(elapsed_ms (\d+))");
  for (int run = 0; run < t.ExpectRuns; ++run) {
    const double start = NowMs();
    // Two durations are kept: the one the script prints for the dialogue itself, and the one
    // around the whole process, which adds its start and exit.
    const auto result = testlab::RunCommand(
        {"expect", "-f", PINGARD_BENCH_SOURCE_DIR "/reset_dialogue.exp", device});
    const double end = NowMs();
    std::smatch match;
    // match points into result.Output, which must therefore live until the figures below are
    // stored.
    if (result.ExitCode != 0 || !std::regex_search(result.Output, match, kElapsed)) {
      ++f.ExpectFailures;
      std::cerr << "expect run failed (" << result.ExitCode << "): " << result.Output << "\n";
      continue;
    }
    f.Expect.push_back(std::stod(match[1]));
    f.ExpectProcess.push_back(end - start);
    section.Tsv() << "expect\t" << match[1] << "\t" << end - start << "\n";
    SleepMs(200);
  }
}

void Report(const Timing& t, const Figures& f, Section& section) {
  section.Text()
      << "## 3. Reaction time\n\n"
      << "`pingard-headless` watches three lab-internet hosts (all with `TimeoutDoReset=1`) and "
         "the lab access point (BusyBox telnetd playing the device's console; its power cycle "
         "turns the internet's echo answers back on after a 100 ms boot). `MaxTimeouts` "
      << t.MaxTimeouts << ", `PingInterval` " << t.IntervalMs << " ms, `Timeout` " << t.TimeoutMs
      << " ms. In each of " << t.Runs
      << " runs the internet's echo answers are cut at a random moment (uniform over one "
         "interval, after steady answers); times come from the program's standard output "
         "(stamped on arrival) and from the echo replies seen on a raw socket beside it. "
         "Bound: `MaxTimeouts` × (`PingInterval` + `Timeout`) + `PingInterval` = "
      << Fixed(t.BoundMs(), 0) << " ms.\n\n"
      << "Goals: never later than the bound; reset session no slower than an `expect` script "
         "playing the same dialogue against the same BusyBox device (ratio at most 1.1).\n\n";
  // The number of values stands beside each median, so failed runs show as a smaller count.
  const auto row = [](const std::string& what, const std::vector<double>& v) {
    return std::vector<std::string>{what, MedianRange(v, 0), std::to_string(v.size())};
  };
  section.Text() << MarkdownTable(
                        {"measure", "median ms (min–max)", "runs"},
                        {row("cut → \"Trying to reset...\"", f.ToTrying),
                         row("margin left of the bound", f.Margins),
                         row("reset session (\"Trying to reset...\" → \"Reset OK\")", f.Session),
                         row("last answer → \"Reset OK\"", f.LastToOk),
                         row("cut → first answer after the reset", f.CutToFirst),
                         row("`expect` + `busybox telnet`, same dialogue (spawn → eof)", f.Expect),
                         row("`expect` process, start → exit", f.ExpectProcess)})
                 << "\n";
  if (f.Failures) section.Text() << "- " << f.Failures << " runs ended without a reset.\n";
  if (f.ExpectFailures) section.Text() << "- " << f.ExpectFailures << " `expect` runs failed.\n";
  if (f.Failures || f.ExpectFailures) section.Text() << "\n";
  // A single failed run makes the figure NaN and the goal "not measured", so the maximum of the
  // remaining runs cannot pass for a full result.
  section.Add({.Name = "latest \"Trying to reset...\" after the cut",
               .Unit = "ms",
               .Ours = f.Failures ? NAN : Max(f.ToTrying),
               .Limit = t.BoundMs()});
  // The bound is relative to the peer: an expect median of 400 ms would allow 440 ms.
  section.Add({.Name = "reset session (median)",
               .Unit = "ms",
               .Ours = Median(f.Session),
               .Peer = "expect",
               .PeerFigure = Median(f.Expect),
               .Factor = 1.1});
}

}  // namespace

void CompareReaction(const RunSettings& run, Section& section) {
  // The values follow the order of the fields: Runs, ExpectRuns, MaxTimeouts, IntervalMs,
  // TimeoutMs.
  const Timing t = run.Smoke ? Timing{1, 1, 2, 200, 200} : Timing{5, 10, 5, 2000, 1000};
  // The lab internet: three hosts behind one link; the access point's power
  // cycle brings it back.
  AnsweringHosts internet("ri", 3);
  resettest::AccessPointOptions device;
  // Runs in the internet's namespace and undoes SetEchoIgnored(true). This is how a successful
  // reset ends the outage that OneRun caused.
  device.PowerCycleCommand = "ip netns exec " + internet.Namespace.Name() +
                             " sysctl -q -w net.ipv4.icmp_echo_ignore_all=0"
                             " net.ipv6.icmp.echo_ignore_all=0";
  device.BootMs = 100;
  resettest::AccessPointLab accessPoint(device);

  testlab::TempDirectory dir;
  testsupport::HeadlessConfig config;
  config.Hosts = internet.Addresses;
  // The access point comes last, and Names, Timeouts and DoReset below follow the same order by
  // index. It has DoReset off, so the three internet hosts are the ones that ask for a reset.
  config.Hosts.push_back(accessPoint.Address());
  config.Names = {"net1", "net2", "net3", "AP"};
  config.Timeouts = {t.TimeoutMs, t.TimeoutMs, t.TimeoutMs, t.TimeoutMs};
  config.DoReset = {true, true, true, false};
  config.MaxTimeouts = t.MaxTimeouts;
  config.PingInterval = t.IntervalMs;
  config.ResetHost = accessPoint.Address();
  dir.WriteFile("watchdog.ini", testsupport::WatchdogIni(config), 0600);

  // Only the internet's addresses: the access point is not cut off, and its replies would
  // otherwise be taken for the internet's return.
  ReplySniffer sniffer({internet.Addresses.begin(), internet.Addresses.end()});
  const auto program = StartHeadless(dir.Path());
  if (!WaitForRoundTrips(*program, 3, t.IntervalMs * 3 + 5000)) {
    throw std::runtime_error("reaction: the lab internet does not answer");
  }
  section.Tsv() << "run\tcut_to_trying_ms\tbound_ms\tsession_ms\tlast_answer_to_ok_ms\t"
                   "cut_to_first_answer_ms\n";
  Figures f;
  for (int i = 1; i <= t.Runs; ++i) {
    if (!OneRun(i, t, internet.Namespace, *program, sniffer, f, section)) ++f.Failures;
  }
  // The program ends before expect starts, so the two do not use the device at the same time.
  program->Stop(SIGTERM, 10000);
  ExpectRuns(t, accessPoint.Address(), f, section);
  Report(t, f, section);
}

}  // namespace pingard::bench
