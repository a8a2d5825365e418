// pingard_lab_bench: the whole-program comparisons on the namespace lab.
//
//   pingard_lab_bench [--smoke] OUTDIR accuracy|footprint|reaction|shutdown...
//
// Each comparison writes OUTDIR/<n>-<name>.md (its part of
// docs/benchmarks.md) and OUTDIR/<name>.tsv (the raw figures). Every address
// used is a lab address (tests/lab: 198.18.0.0/15 behind unreachable guard
// routes) inside namespaces made here and torn down on the way out, also when
// a comparison fails; a programme started here dies with this process.
//
// Needs root. --smoke runs each comparison with tiny counts, to show that it
// still works, not to measure.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"

namespace {

using namespace pingard;
using testlab::NetworkNamespace;
using testlab::VethLink;

// Set by main before a comparison runs; each comparison reads it to choose its run counts,
// intervals and durations.
bool gSmoke = false;
// Set once by main from the first argument after the optional flag. Emit joins it with a slash and
// a file name, and nothing here creates the directory, so it has to exist beforehand.
std::string gOutDir;
// Seeded afresh in each process, so the random moments differ from one invocation to the next. It
// has no lock; Uniform draws from it on the main thread only, not on the sniffer's thread.
std::mt19937 gRandom{std::random_device{}()};

// ---------------------------------------------------------------- helpers

double NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Zero or negative delays return at once, which lets callers pass "target time minus now" even
// when the target has passed. 1500.25 ms becomes 1 s plus 500 * 1000000 + 250000 ns, keeping
// tv_nsec below one second as nanosleep demands.
void SleepMs(double ms) {
  if (ms <= 0) return;
  const auto whole = static_cast<long>(ms);
  timespec delay{whole / 1000, (whole % 1000) * 1000000L +
                                   static_cast<long>((ms - static_cast<double>(whole)) * 1e6)};
  // nanosleep writes the unslept rest back into delay, so an interrupting signal only splits the
  // sleep and does not shorten it.
  while (::nanosleep(&delay, &delay) == -1 && errno == EINTR) {
  }
}

double Uniform(double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(gRandom);
}

// Linear interpolation between the two nearest ranks, with p from 0 to 1. For {1, 2, 3, 4} and p =
// 0.5 the position is 1.5, so the result is 2 + (3 - 2) * 0.5 = 2.5. The vector is taken by value
// because it is sorted here, and callers keep their samples in run order. No samples give NaN,
// which Fixed prints as "n/a".
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const double at = p * static_cast<double>(values.size() - 1);
  const auto low = static_cast<size_t>(std::floor(at));
  // At p = 1 the position is the last index and low + 1 would lie past the end, so high is held at
  // the last element.
  const size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

double Median(const std::vector<double>& values) {
  return Percentile(values, 0.5);
}
// NaN for no samples, like Percentile. Goal checks rely on it: a comparison such as Max(v) <=
// bound is false for NaN, so an empty series cannot count as met.
double Min(const std::vector<double>& v) {
  return v.empty() ? NAN : *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
  return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

// NaN stands for "no sample" throughout the bench and becomes "n/a" here, so a table row stays
// readable when a tool gave no answers.
std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// "median (min–max)" of repeated runs.
std::string MedianRange(const std::vector<double>& v, int decimals) {
  return Fixed(Median(v), decimals) + " (" + Fixed(Min(v), decimals) + "–" +
         Fixed(Max(v), decimals) + ")";
}

std::string Verdict(bool met) {
  return met ? "**met**" : "**missed**";
}

// Replaces an existing file. A path that cannot be opened leaves the stream failed, and the
// exception then ends the running comparison, to be reported by main.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// An unreadable or vanished file gives an empty string and no exception. The /proc readers below
// depend on that, since a thread can end between the directory listing and the read. Copying the
// stream buffer also works for /proc files, which report a size of zero.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Called once at the end of a comparison, so one that throws on the way leaves its earlier result
// files untouched. The report is echoed to standard output after both files are written.
void Emit(const std::string& file, const std::string& markdown, const std::string& tsvName,
          const std::string& tsv) {
  WriteText(gOutDir + "/" + file, markdown);
  WriteText(gOutDir + "/" + tsvName, tsv);
  std::cout << markdown << std::flush;
}

// "198.18.7.2" -> "198.18.7."
std::string Base(const std::string& address) {
  return address.substr(0, address.rfind('.') + 1);
}

// One [HostN] section of watchdog.ini. The order of a host list matters: WaitForRoundTrips judges
// the first rows of the table, so hosts that are expected to answer go first.
struct HostEntry {
  std::string Address;
  std::string Name;
  int TimeoutMs;
  bool DoReset;
};

// A watchdog.ini naming only lab addresses: the four hosts and the reset host.
std::string WatchdogIni(int maxTimeouts, int pingInterval, const std::string& resetHost,
                        const std::vector<HostEntry>& hosts) {
  // Entry i of the challenges belongs to entry i of the answers, and ChallengesCount below has to
  // equal their number. The access point of the reaction comparison is driven through this
  // dialogue.
  static const char* const kChallenges[] = {"password:", "Command>", "(y/n)?"};
  static const char* const kAnswers[] = {"tulvexon", "reset system", "y"};
  std::string ini = "[Constants]\r\nMaxTimeouts=" + std::to_string(maxTimeouts) +
                    "\r\nPingInterval=" + std::to_string(pingInterval) +
                    "\r\n[ResetHost]\r\nHostname=" + resetHost + "\r\nChallengesCount=3\r\n";
  for (int i = 0; i < 3; ++i) {
    ini += "Challenge" + std::to_string(i + 1) + "=" + kChallenges[i] + "\r\n";
    ini += "Answer" + std::to_string(i + 1) + "=" + kAnswers[i] + "\r\n";
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    ini += "[Host" + std::to_string(i + 1) + "]\r\nDisplayName=" + hosts[i].Name +
           "\r\nHostname=" + hosts[i].Address +
           "\r\nTimeout=" + std::to_string(hosts[i].TimeoutMs) +
           "\r\nTimeoutDoReset=" + (hosts[i].DoReset ? "1" : "0") + "\r\n";
  }
  return ini;
}

// pingard-headless in a directory of its own, standard output through a
// pipe, each line stamped when it arrived; empty environment, no arguments.
class Headless {
 public:
  // Forks and execs the program with its standard output on a pipe and its standard error in a
  // file in the same directory. The directory must already hold watchdog.ini, because the child
  // changes into it before exec.
  explicit Headless(const std::string& directory) {
    // Both ends are close-on-exec, so the program inherits neither of them. dup2 clears that flag
    // on the copy, so descriptor 1 alone survives the exec.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    const std::string errPath = directory + "/stderr.txt";
    sigset_t signals;
    // The parent's earlier mask is kept for restoring after the fork. The child inherits the
    // blocked mask, and exec preserves it.
    sigset_t previous;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Blocked across exec: a signal that comes before the program has set
    // itself up waits for it instead of ending it.
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Opened before chdir, since errPath is built from directory and a relative one would no
      // longer resolve afterwards. If it cannot be opened, the child keeps the bench's standard
      // error.
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // _exit skips the exit handlers and stdio buffers copied from the parent. 126 tells a failed
      // chdir from a failed exec, which ends with 127.
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      ::dup2(out[1], 1);
      if (err >= 0) ::dup2(err, 2);
      char* const argv[] = {const_cast<char*>(PINGARD_HEADLESS_PATH), nullptr};
      // The empty list makes each run independent of the caller's locale and settings.
      char* const envp[] = {nullptr};
      ::execve(PINGARD_HEADLESS_PATH, argv, envp);
      ::_exit(127);
    }
    // Restored in the parent only, so Ctrl-C works on the bench again. The write end is closed
    // next: while the parent held it, the pipe would not report end of file after the child's
    // exit.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(out[1]);
    out_ = out[0];
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // A pidfd becomes readable when the process ends, so Stop can wait with a timeout and take the
    // end time before reaping.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Headless() {
    // The kill is needed when Stop timed out or was not reached because of an exception. After a
    // successful Stop the process is reaped and its pid may belong to another process, so reaped_
    // keeps the signal away from it.
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line and when it arrived; false after timeoutMs.
  bool NextLine(std::string& line, double& atMs, double timeoutMs) {
    const double deadline = NowMs() + timeoutMs;
    for (;;) {
      const size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        // stamps_ holds one entry for each newline in buffer_, in the same order. Both are
        // shortened together here; removing only one would give later lines the wrong times.
        atMs = stamps_.front();
        stamps_.erase(stamps_.begin());
        return true;
      }
      const double left = deadline - NowMs();
      // Rounded up because poll takes whole milliseconds: with 0.4 ms left, truncating would poll
      // with 0 and give up before the deadline.
      if (left <= 0 || !Fill(static_cast<int>(std::ceil(left)))) return false;
    }
  }

  // Reads until a line starts with prefix; its arrival time, or NaN.
  double WaitFor(const std::string& prefix, double timeoutMs, std::string* found = nullptr) {
    const double deadline = NowMs() + timeoutMs;
    std::string line;
    double at = 0;
    // Clamped to 0 after the deadline, so lines already in the buffer are still looked at before
    // giving up.
    while (NextLine(line, at, std::max(0.0, deadline - NowMs()))) {
      // rfind with position 0 can match only at the start, which makes this a starts-with test.
      if (line.rfind(prefix, 0) == 0) {
        if (found) *found = line;
        return at;
      }
    }
    return NAN;
  }

  // Asks for the table until the rows of the given hosts show round trips.
  bool WaitForRoundTrips(size_t hosts, double timeoutMs) {
    // Matches a row whose fourth field is a number followed directly by "ms"; a row with other
    // text in that field does not count as answered.
    static const std::regex kMs(R"(row\t\d\t[^\t]*\t\d+ms\t.*)");
    const double deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
      ::kill(pid_, SIGUSR1);
      size_t rows = 0;
      size_t good = 0;
      std::string line;
      double at = 0;
      // All four rows are consumed even when an early one fails, so the next request does not
      // start in the middle of an old table. A full second without a line ends the pass.
      while (rows < 4 && NextLine(line, at, 1000)) {
        if (line.rfind("row\t", 0) != 0) continue;
        if (rows < hosts && std::regex_match(line, kMs)) ++good;
        ++rows;
      }
      if (good == hosts) return true;
      SleepMs(100);
    }
    return false;
  }

  // Sends the exit command and returns ms until the process ended (NaN when
  // it did not within timeoutMs), with its exit status.
  double Stop(int signal, double timeoutMs, int& status) {
    const double start = NowMs();
    ::kill(pid_, signal);
    pollfd entry{pidfd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeoutMs));
    // Taken before waitpid, so that reaping is not part of the measured time.
    const double end = NowMs();
    if (ready != 1) return NAN;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return end - start;
  }

 private:
  // Does at most one read. False covers a timeout, an interrupted poll, end of file and a read
  // error alike.
  bool Fill(int timeoutMs) {
    pollfd entry{out_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    const double at = NowMs();
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      // Lines that arrive in one chunk share one stamp. A line split over two reads gets the stamp
      // of the read that brought its newline.
      if (chunk[i] == '\n') stamps_.push_back(at);
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  // Bytes read but not yet handed out; the tail may be an incomplete line, which has no entry in
  // stamps_.
  std::string buffer_;
  std::vector<double> stamps_;
};

// Notes the arrival time of every echo reply from a set of addresses, on a
// raw socket of the caller's namespace (raw sockets see every ICMP message).
class ReplySniffer {
 public:
  // The socket is opened on the calling thread, because a socket belongs to the namespace in which
  // it was created. The thread starts last, when the descriptor and the address set are ready.
  explicit ReplySniffer(std::set<std::string> sources) : sources_(std::move(sources)) {
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) throw std::runtime_error("raw socket failed");
    thread_ = std::thread([this] { Run(); });
  }
  ~ReplySniffer() {
    // The thread notices the flag after at most one 50 ms poll. It is joined before the socket is
    // closed, so it cannot poll a descriptor number that has been closed or reused.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  ReplySniffer(const ReplySniffer&) = delete;
  ReplySniffer& operator=(const ReplySniffer&) = delete;

  // Returns a copy taken under the lock, in order of arrival. The caller can walk it while the
  // thread goes on adding times.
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
      if (::poll(&entry, 1, 50) <= 0) continue;
      uint8_t buffer[2048];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      const double at = NowMs();
      // An IPv4 raw socket delivers the IP header as well: 20 bytes at the least plus 8 bytes of
      // ICMP header make 28. Anything shorter cannot be an echo reply.
      if (got < 28) continue;
      // The low four bits of the first byte give the header length in 32-bit words. 0x45 gives 5 *
      // 4 = 20 bytes; IP options make it longer, so the length is checked again below before the
      // ICMP type is read.
      const size_t header = static_cast<size_t>(buffer[0] & 0x0F) * 4;
      // ICMP type 0 is an echo reply. Requests and unreachable messages seen on the same socket
      // are dropped here.
      if (static_cast<size_t>(got) < header + 8 || buffer[header] != 0) continue;
      char source[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, buffer + 12, source, sizeof source);
      // Compared as text, so the set has to hold addresses in the plain dotted form that inet_ntop
      // writes.
      if (sources_.count(source) == 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      times_.push_back(at);
    }
  }

  std::set<std::string> sources_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  // Guards times_ only; sources_ and fd_ are not changed while the thread runs.
  std::mutex mutex_;
  std::vector<double> times_;
  std::thread thread_;
};

// ------------------------------------------------- 1. round-trip accuracy

struct Series {
  std::string Tool;
  std::vector<double> Rtt;
  int Lost = 0;
};

// Takes the pause between probes, while the two functions below take the period from one request
// to the next. With a delay of 20 ms, a gap of 25 here and a period of 45 there space the probes
// about equally.
Series ProberSeries(const std::string& address, int count, int gapMs) {
  Series series{"TPingProber (pingard)", {}, 0};
  const auto result = testlab::RunCommand(
      {PINGARD_BENCH_PROBE_PATH, address, std::to_string(count), std::to_string(gapMs), "1000"});
  std::istringstream lines(result.Output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "-") {
      ++series.Lost;
    } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      series.Rtt.push_back(std::stod(line));
    }
  }
  return series;
}

// ping prints no line for a probe without an answer, so losses are the count asked for minus the
// times found. The period goes to -i in seconds: 45 ms becomes "0.045".
Series PingSeries(const std::string& address, int count, int periodMs) {
  Series series{"iputils ping", {}, 0};
  const auto result = testlab::RunCommand({"ping", "-n", "-c", std::to_string(count), "-i",
                                           Fixed(periodMs / 1000.0, 3), "-W", "1", address});
  static const std::regex kTime(R"(time=([0-9.]+) ms)");
  std::istringstream lines(result.Output);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, kTime)) series.Rtt.push_back(std::stod(match[1]));
  }
  series.Lost = count - static_cast<int>(series.Rtt.size());
  return series;
}

Series FpingSeries(const std::string& address, int count, int periodMs) {
  Series series{"fping", {}, 0};
  const auto result = testlab::RunCommand({"fping", "-C", std::to_string(count), "-p",
                                           std::to_string(periodMs), "-t", "1000", "-q", address});
  // "198.18.3.2 : 0.05 0.04 - 0.05"
  std::istringstream lines(result.Output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(" : ");
    // The name in front of " : " has to equal the address exactly, so other output that holds the
    // same separator is not parsed as numbers.
    if (colon == std::string::npos || line.substr(0, colon) != address) continue;
    std::istringstream values(line.substr(colon + 3));
    std::string value;
    while (values >> value) {
      if (value == "-") {
        ++series.Lost;
      } else {
        series.Rtt.push_back(std::stod(value));
      }
    }
  }
  return series;
}

// For each delay it starts one responder, runs the three tools one after another against it and
// stops it. One missed delay makes the goal missed for the whole comparison.
void Accuracy() {
  const int count = gSmoke ? 10 : 100;
  const std::vector<int> delays = {0, 5, 20, 50};

  NetworkNamespace far("ac");
  VethLink link(far);
  // The kernel would answer a request at once, ahead of the delayed reply, and every tool would
  // then measure the kernel and not the set delay.
  far.SetEchoIgnored(true);
  const std::string address = link.InnerIPv4();

  std::ostringstream md;
  std::ostringstream tsv;
  tsv << "delay_ms\ttool\trtt_ms\n";
  md << "## 1. Round-trip accuracy\n\n"
     << "A host in a namespace answers echo requests after a set delay (the lab's raw-socket "
        "responder, `delay` mode; the kernel's own answers are off). "
     << count << " probes per tool and delay, one after the other, about (delay + 25 ms) apart: "
     << "`TPingProber` through `pingard_bench_probe` (the prober the workers use; whole "
        "milliseconds, as `RoundTripMs` holds them), `ping -c "
     << count << " -i PERIOD -W 1` and `fping -C " << count << " -p PERIOD -t 1000 -q`. "
     << "Spread is the width from the 10th to the 90th percentile.\n\n"
     << "Goal: our median within 1 ms of the set delay and of `ping`'s median at every delay; "
        "spread no wider than `ping`'s.\n\n";

  bool medianGoal = true;
  bool spreadGoal = true;
  std::ostringstream notes;
  for (const int delay : delays) {
    const pid_t responder =
        far.StartProcess({testlab::IcmpResponderPath(), "delay", std::to_string(delay)},
                         testlab::StartOptions{2000, ""});
    const int period = delay + 25;
    std::vector<Series> all;
    all.push_back(ProberSeries(address, count, 25));
    all.push_back(PingSeries(address, count, period));
    all.push_back(FpingSeries(address, count, period));
    // Stopped before the next delay starts its own; two responders in the namespace would both
    // answer the same request.
    far.StopProcess(responder, 500);

    // Relies on the order of the push_back calls above: our prober first, ping second. The vector
    // is not grown after this, so the references stay valid.
    const Series& ours = all[0];
    const Series& ping = all[1];
    const double pingMedian = Median(ping.Rtt);
    const double pingSpread = Percentile(ping.Rtt, 0.9) - Percentile(ping.Rtt, 0.1);
    md << "### Set delay " << delay << " ms\n\n"
       << "| tool | answers | median ms | spread ms (p10–p90) | min ms | max ms | median − set "
          "delay | median ÷ ping's | spread ÷ ping's |\n"
       << "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Series& series : all) {
      for (const double value : series.Rtt) {
        tsv << delay << "\t" << series.Tool << "\t" << value << "\n";
      }
      const double median = Median(series.Rtt);
      const double spread = Percentile(series.Rtt, 0.9) - Percentile(series.Rtt, 0.1);
      md << "| " << series.Tool << " | " << series.Rtt.size() << "/"
         << series.Rtt.size() + static_cast<size_t>(series.Lost) << " | " << Fixed(median, 3)
         << " | " << Fixed(Percentile(series.Rtt, 0.1), 3) << "–"
         << Fixed(Percentile(series.Rtt, 0.9), 3) << " (" << Fixed(spread, 3) << ") | "
         << Fixed(Min(series.Rtt), 3) << " | " << Fixed(Max(series.Rtt), 3) << " | "
         << Fixed(median - delay, 3) << " | "
         << (pingMedian > 0 ? Fixed(median / pingMedian, 2) : "n/a") << " | "
         << (pingSpread > 0 ? Fixed(spread / pingSpread, 2) : "n/a") << " |\n";
    }
    const double ourMedian = Median(ours.Rtt);
    const double ourSpread = Percentile(ours.Rtt, 0.9) - Percentile(ours.Rtt, 0.1);
    // One lost probe is enough to miss the goal. With a set delay of 5 ms, our median 6 and ping's
    // 5.08, the differences are 1.0 and 0.92, so the goal is met. If either median is NaN the
    // comparisons are false and the goal is missed.
    const bool medianMet = ours.Lost == 0 && std::fabs(ourMedian - delay) <= 1.0 &&
                           std::fabs(ourMedian - pingMedian) <= 1.0;
    const bool spreadMet = ourSpread <= pingSpread;
    medianGoal = medianGoal && medianMet;
    spreadGoal = spreadGoal && spreadMet;
    md << "\nMedian within 1 ms of " << delay << " ms and of ping's " << Fixed(pingMedian, 3)
       << " ms: " << Verdict(medianMet) << ". Spread " << Fixed(ourSpread, 3)
       << " ms against ping's " << Fixed(pingSpread, 3) << " ms: " << Verdict(spreadMet) << ".\n\n";
  }
  md << "Accuracy goals: median " << Verdict(medianGoal) << ", spread " << Verdict(spreadGoal)
     << ".";
  if (!spreadGoal) {
    md << " The prober stamps requests with the 32-bit millisecond tick and `RoundTripMs` is a "
          "whole number of milliseconds, so a round trip of d ms reads as d or d+1 depending on "
          "where the tick boundary falls: any delay that is not a whole number of ms (every real "
          "one: the responder and the kernel add some tens of µs) spreads over 1 ms, while "
          "`ping` measures in µs. Meeting it would take a finer clock for the stamp (µs from "
          "`CLOCK_MONOTONIC`) and a finer round-trip field; the window shows whole ms, so "
          "users would not see the difference.";
  }
  md << "\n\n";
  Emit("1-accuracy.md", md.str(), "accuracy.tsv", tsv.str());
}

// ------------------------------------------------ 2. footprint while watching

struct Usage {
  double CpuNs = 0;      // on-CPU time of the live threads (schedstat)
  double CpuTicks = 0;   // utime + stime of the process, every thread that ran
  double PeakRssKb = 0;  // VmHWM
  double Voluntary = 0;  // voluntary context switches, all live threads
  double Involuntary = 0;
};

// Reads a number from "Key:\t1234 kB": strtod skips the tab and stops at the unit. The first match
// wins, and "voluntary_ctxt_switches:" is also the tail of the nonvoluntary key. It works because
// the kernel prints the voluntary line first. A missing key gives 0.
double StatusField(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + ":");
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + key.size() + 1, nullptr);
}

// One snapshot of a running process. The CPU and switch counters are totals since the start, so
// callers subtract two snapshots to get a span.
Usage UsageOf(pid_t pid) {
  Usage usage;
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string status = ReadText(base + "/status");
  if (status.empty()) throw std::runtime_error("process " + std::to_string(pid) + " is gone");
  usage.PeakRssKb = StatusField(status, "VmHWM");
  // Fields 14 and 15 of stat, counted after the ")" that ends the name.
  const std::string stat = ReadText(base + "/stat");
  // The name may itself hold spaces and parentheses, so the search starts from the last ")".
  // Skipping it and the space after it makes the state letter the first word read, which is field
  // 3 and the loop's starting number.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) usage.CpuTicks += std::stod(field);
  }
  DIR* tasks = ::opendir((base + "/task").c_str());
  if (tasks) {
    while (dirent* entry = ::readdir(tasks)) {
      // Skips "." and ".."; the remaining entries are thread ids.
      if (entry->d_name[0] == '.') continue;
      const std::string task = base + "/task/" + entry->d_name;
      const std::string taskStatus = ReadText(task + "/status");
      usage.Voluntary += StatusField(taskStatus, "voluntary_ctxt_switches");
      usage.Involuntary += StatusField(taskStatus, "nonvoluntary_ctxt_switches");
      // The first number in schedstat is the time spent on a CPU in nanoseconds; strtod stops at
      // the space behind it. A thread that has just ended reads as empty and adds 0.
      usage.CpuNs += std::strtod(ReadText(task + "/schedstat").c_str(), nullptr);
    }
    ::closedir(tasks);
  }
  return usage;
}

// Adds up several processes so that the four pings count as one watcher. The peaks are added too,
// although they need not have occurred at the same moment, and memory shared between the processes
// is counted in each.
Usage UsageOf(const std::vector<pid_t>& pids) {
  Usage total;
  for (const pid_t pid : pids) {
    const Usage one = UsageOf(pid);
    total.CpuNs += one.CpuNs;
    total.CpuTicks += one.CpuTicks;
    total.PeakRssKb += one.PeakRssKb;
    total.Voluntary += one.Voluntary;
    total.Involuntary += one.Involuntary;
  }
  return total;
}

// One watcher in a namespace of its own, with its four hosts in another one
// behind a veth link: no watcher sees the others' ICMP.
struct Watcher {
  std::string Name;
  // Members are destroyed in reverse order, so the link goes before the two namespaces it joins.
  // Declaring Link first would leave it holding on to namespaces already gone.
  std::unique_ptr<NetworkNamespace> Client;
  std::unique_ptr<NetworkNamespace> Hosts;
  std::unique_ptr<VethLink> Link;
  std::unique_ptr<testlab::TempDirectory> Dir;
  std::vector<std::string> Addresses;
  std::vector<pid_t> Pids;
  // Snapshot taken after the warm-up; the first window is measured from it.
  Usage Start;
  // One snapshot at the end of each window, holding running totals and not differences.
  std::vector<Usage> Marks;
};

// Builds all the networks first, then starts all the watchers, so that they share the same warm-up
// and the same load on the machine. Snapshots are taken of all watchers at each window's end and
// turned into figures only after the programs have stopped.
void Footprint() {
  const double seconds = gSmoke ? 6 : 300;
  const int windows = gSmoke ? 2 : 5;
  const double warmUpMs = gSmoke ? 2500 : 10000;
  const bool haveTray = std::strlen(PINGARD_TRAY_PATH) > 0;

  // The order is relied on further down: headless is first, the tray second if present, fping last
  // but one and ping last. The beginning of each name also chooses how the watcher is started.
  std::vector<std::string> names = {"pingard-headless"};
  if (haveTray) names.push_back("pingard (tray, offscreen)");
  names.push_back("fping -l -p 2000");
  names.push_back("4 × ping -i 2");

  std::vector<std::unique_ptr<Watcher>> watchers;
  for (const std::string& name : names) {
    auto watcher = std::make_unique<Watcher>();
    watcher->Name = name;
    watcher->Client = std::make_unique<NetworkNamespace>("fc");
    watcher->Hosts = std::make_unique<NetworkNamespace>("fh");
    watcher->Link = std::make_unique<VethLink>(*watcher->Hosts, watcher->Client.get());
    watcher->Dir = std::make_unique<testlab::TempDirectory>();
    const std::string net = Base(watcher->Link->InnerIPv4());
    for (int i = 2; i <= 5; ++i) {
      watcher->Addresses.push_back(net + std::to_string(i));
      // The link already carries the address ending in 2; adding it again would fail, so only 3 to
      // 5 are added.
      if (i > 2) {
        watcher->Hosts->RunOrThrow({"ip", "addr", "add", net + std::to_string(i) + "/24", "dev",
                                    watcher->Link->InnerDevice()});
      }
    }
    watchers.push_back(std::move(watcher));
  }

  for (auto& watcher : watchers) {
    const auto& a = watcher->Addresses;
    const std::string& dir = watcher->Dir->Path();
    testlab::StartOptions options{0, dir + "/output.txt"};
    if (watcher->Name.rfind("pingard", 0) == 0) {
      std::vector<HostEntry> hosts;
      for (size_t i = 0; i < 4; ++i) {
        // The first three hosts take part in the reset rule and the fourth does not.
        hosts.push_back({a[i], "host" + std::to_string(i + 1), 1000, i < 3});
      }
      // The reset host is the hosts' own namespace; it answers, so the rule never fires.
      watcher->Dir->WriteFile("watchdog.ini", WatchdogIni(5, 2000, a[0], hosts), 0600);
      // env replaces itself with the program by exec, so the recorded pid goes on to name the
      // program and its counters can be read from /proc. -i clears the environment and -C changes
      // into the directory that holds watchdog.ini.
      std::vector<std::string> argv = {"env", "-i", "-C", dir};
      if (watcher->Name == "pingard-headless") {
        argv.push_back(PINGARD_HEADLESS_PATH);
      } else {
        ::mkdir((dir + "/run").c_str(), 0700);
        argv.insert(argv.end(), {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir + "/run",
                                 "HOME=" + dir, PINGARD_TRAY_PATH});
      }
      watcher->Pids.push_back(watcher->Client->StartProcess(argv, options));
    } else if (watcher->Name.rfind("fping", 0) == 0) {
      watcher->Pids.push_back(watcher->Client->StartProcess(
          {"fping", "-l", "-p", "2000", "-q", a[0], a[1], a[2], a[3]}, options));
    } else {
      for (const std::string& address : a) {
        watcher->Pids.push_back(
            watcher->Client->StartProcess({"ping", "-n", "-q", "-i", "2", address}, options));
      }
    }
  }

  SleepMs(warmUpMs);
  for (auto& watcher : watchers) watcher->Start = UsageOf(watcher->Pids);
  const double begin = NowMs();
  for (int w = 1; w <= windows; ++w) {
    // Sleeps towards a fixed point on the timeline, not for a fixed length, so the time spent
    // reading /proc does not pile up. With 300 s in 5 windows the marks fall at 60, 120, 180, 240
    // and 300 s.
    SleepMs(begin + seconds * 1000.0 * w / windows - NowMs());
    for (auto& watcher : watchers) watcher->Marks.push_back(UsageOf(watcher->Pids));
  }
  const double measuredS = (NowMs() - begin) / 1000.0;

  // The headless program must have probed its hosts all along.
  std::string headlessRows;
  {
    Watcher& headless = *watchers[0];
    ::kill(headless.Pids[0], SIGUSR1);
    SleepMs(300);
    headlessRows = ReadText(headless.Dir->File("output.txt"));
  }
  for (auto& watcher : watchers) {
    for (const pid_t pid : watcher->Pids) watcher->Client->StopProcess(pid, 3000);
  }

  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  // Window length in minutes: 300 / 5 / 60 = 1 in a full run and 6 / 2 / 60 = 0.05 in a smoke run.
  // There, 30 ms of CPU time in one window is reported as 600 ms per minute.
  const double windowMin = seconds / windows / 60.0;
  struct Figures {
    double CpuS;
    double TicksS;
    double PeakMiB;
    std::vector<double> CpuMsPerMin;
    std::vector<double> WakeUpsPerMin;
    double WakeUps;
  };
  std::map<std::string, Figures> figures;
  std::ostringstream tsv;
  tsv << "tool\twindow\tcpu_ns\tcpu_ticks\tpeak_rss_kb\tvoluntary\tinvoluntary\n";
  for (auto& watcher : watchers) {
    Figures f{};
    // Moves on by one mark per pass, so each window's figures are the difference between two
    // neighbouring snapshots.
    Usage previous = watcher->Start;
    tsv << watcher->Name << "\t0\t" << previous.CpuNs << "\t" << previous.CpuTicks << "\t"
        << previous.PeakRssKb << "\t" << previous.Voluntary << "\t" << previous.Involuntary << "\n";
    for (size_t w = 0; w < watcher->Marks.size(); ++w) {
      const Usage& mark = watcher->Marks[w];
      f.CpuMsPerMin.push_back((mark.CpuNs - previous.CpuNs) / 1e6 / windowMin);
      f.WakeUpsPerMin.push_back((mark.Voluntary - previous.Voluntary) / windowMin);
      tsv << watcher->Name << "\t" << w + 1 << "\t" << mark.CpuNs << "\t" << mark.CpuTicks << "\t"
          << mark.PeakRssKb << "\t" << mark.Voluntary << "\t" << mark.Involuntary << "\n";
      previous = mark;
    }
    const Usage& last = watcher->Marks.back();
    f.CpuS = (last.CpuNs - watcher->Start.CpuNs) / 1e9;
    // No start value is subtracted, so this figure includes start-up and warm-up, unlike CpuS.
    f.TicksS = last.CpuTicks / tick;
    // The last mark is enough, because the kernel's peak value does not fall while the process
    // runs.
    f.PeakMiB = last.PeakRssKb / 1024.0;
    f.WakeUps = last.Voluntary - watcher->Start.Voluntary;
    figures[watcher->Name] = f;
  }

  std::ostringstream md;
  md << "## 2. Footprint while watching\n\n"
     << "Four hosts answering from a namespace, `PingInterval` 2000 ms (`Timeout` 1000 ms); "
        "`ping -i 2` and `fping -p 2000` probe as often. Each watcher runs in a namespace of its "
        "own with its four hosts behind its own veth link, so that no watcher reads the others' "
        "echo replies on its raw sockets; all run at the same time. Measured over "
     << Fixed(measuredS, 0) << " s after a warm-up of " << Fixed(warmUpMs / 1000, 0) << " s, in "
     << windows << " windows of " << Fixed(seconds / windows, 0)
     << " s (the per-minute figures are the median and range over those windows). "
        "CPU: on-CPU time of every thread from `/proc/PID/task/*/schedstat` (ns resolution); "
        "\"CPU incl. start\" is utime + stime from `/proc/PID/stat` (10 ms ticks) since exec. "
        "Wake-ups: `voluntary_ctxt_switches` summed over `/proc/PID/task/*/status`. Peak RSS: "
        "`VmHWM` from `/proc/PID/status`. The four `ping` processes are summed.\n\n"
     << "Goal: CPU time of `pingard-headless` at most that of `fping`; peak RSS of "
        "`pingard-headless` under 8 MiB and of the tray program under 64 MiB.\n\n"
     << "| watcher | CPU s (measured span) | CPU ms per minute | CPU s incl. start | peak RSS MiB "
        "| wake-ups per minute |\n|---|---:|---:|---:|---:|---:|\n";
  for (const std::string& name : names) {
    const Figures& f = figures[name];
    md << "| " << name << " | " << Fixed(f.CpuS, 3) << " | " << MedianRange(f.CpuMsPerMin, 1)
       << " | " << Fixed(f.TicksS, 2) << " | " << Fixed(f.PeakMiB, 2) << " | "
       << MedianRange(f.WakeUpsPerMin, 0) << " |\n";
  }
  md << "\nRatios (row ÷ column; CPU over the measured span, peak RSS, wake-ups):\n\n"
     << "| | ÷ fping CPU | ÷ 4 × ping CPU | ÷ fping RSS | ÷ 4 × ping RSS | ÷ fping wake-ups | ÷ 4 "
        "× ping wake-ups |\n|---|---:|---:|---:|---:|---:|---:|\n";
  // Counted from the end, so it finds fping whether or not the tray row is present.
  const Figures& fping = figures[names[names.size() - 2]];
  const Figures& pings = figures[names.back()];
  // Leaves out the last two names, which are the divisors. Written as i + 2 < size because size is
  // unsigned.
  for (size_t i = 0; i + 2 < names.size(); ++i) {
    const Figures& f = figures[names[i]];
    md << "| " << names[i] << " | " << Fixed(f.CpuS / fping.CpuS, 2) << " | "
       << Fixed(f.CpuS / pings.CpuS, 2) << " | " << Fixed(f.PeakMiB / fping.PeakMiB, 2) << " | "
       << Fixed(f.PeakMiB / pings.PeakMiB, 2) << " | " << Fixed(f.WakeUps / fping.WakeUps, 2)
       << " | " << Fixed(f.WakeUps / pings.WakeUps, 2) << " |\n";
  }
  const Figures& headless = figures[names[0]];
  const bool cpuMet = headless.CpuS <= fping.CpuS;
  const bool rssMet = headless.PeakMiB < 8.0;
  md << "\n- CPU of `pingard-headless` " << Fixed(headless.CpuS, 3) << " s against fping's "
     << Fixed(fping.CpuS, 3) << " s: " << Verdict(cpuMet) << ".";
  if (!cpuMet) {
    md << " The difference is " << Fixed((headless.CpuS - fping.CpuS) * 1000, 1) << " ms over "
       << Fixed(measuredS, 0)
       << " s; compare it with the per-minute range above. Where the "
          "cost comes from: the program wakes about "
       << Fixed(headless.WakeUps / fping.WakeUps, 1)
       << " times as often as fping, because each host has its own worker thread (its pause, "
          "its probe, its reply) and every result is handed to the main thread and waited for. "
          "fping serves all hosts from one thread and one socket. Meeting the goal with a margin "
          "would take fewer wake-ups per probe: one thread probing all four hosts over one "
          "socket, or results that the worker does not wait to see handled; both change how "
          "the workers are built, so they are not made here.";
  }
  md << "\n"
     << "- Peak RSS of `pingard-headless` " << Fixed(headless.PeakMiB, 2)
     << " MiB, under 8 MiB: " << Verdict(rssMet) << ".\n";
  if (haveTray) {
    const Figures& tray = figures[names[1]];
    md << "- Peak RSS of the tray program " << Fixed(tray.PeakMiB, 2)
       << " MiB (offscreen platform), under 64 MiB: " << Verdict(tray.PeakMiB < 64.0) << ".\n";
  } else {
    md << "- Tray program not built (no Qt): not measured.\n";
  }
  int answered = 0;
  {
    // Stricter than the pattern in WaitForRoundTrips: the row also has to end in a loss of exactly
    // 0%, so one lost probe in the shown figure makes the host not count.
    static const std::regex kRow(R"(row\t\d\t[^\t]*\t\d+ms\t[^\t]*\t0%)");
    std::istringstream lines(headlessRows);
    std::string line;
    while (std::getline(lines, line)) answered += std::regex_match(line, kRow) ? 1 : 0;
  }
  md << "- Check: at the end `pingard-headless` showed a round trip and 0% loss for " << answered
     << " of 4 hosts.\n\n";
  Emit("2-footprint.md", md.str(), "footprint.tsv", tsv.str());
}

// ------------------------------------------------------ 3. reaction time

void Reaction() {
  const int runs = gSmoke ? 1 : 5;
  const int expectRuns = gSmoke ? 1 : 10;
  const int maxTimeouts = gSmoke ? 2 : 5;
  const int interval = gSmoke ? 200 : 2000;
  const int timeout = gSmoke ? 200 : 1000;
  // The cut can fall just after an answered probe, so up to one interval passes before the first
  // probe that fails; then each of the maxTimeouts rounds costs a timeout and a pause. Full run: 5
  // * (2000 + 1000) + 2000 = 17000 ms. Smoke run: 2 * (200 + 200) + 200 = 1000 ms.
  const double bound = maxTimeouts * (interval + timeout) + interval;

  // The lab internet: three hosts behind one link.
  NetworkNamespace internet("ri");
  VethLink internetLink(internet);
  const std::string net = Base(internetLink.InnerIPv4());
  const std::vector<std::string> hosts = {net + "2", net + "3", net + "4"};
  for (size_t i = 1; i < hosts.size(); ++i) {
    internet.RunOrThrow({"ip", "addr", "add", hosts[i] + "/24", "dev", internetLink.InnerDevice()});
  }
  // The access point: its power cycle brings the internet back.
  resettest::AccessPointOptions device;
  // Undoes exactly what SetEchoIgnored(true) does in the loop. In a successful run nothing else
  // turns the answers back on, so an answer after the reset shows that the power cycle took place.
  device.PowerCycleCommand = "ip netns exec " + internet.Name() +
                             " sysctl -q -w net.ipv4.icmp_echo_ignore_all=0"
                             " net.ipv6.icmp.echo_ignore_all=0";
  device.BootMs = 100;
  resettest::AccessPointLab accessPoint(device);

  testlab::TempDirectory dir;
  std::vector<HostEntry> entries;
  for (size_t i = 0; i < 3; ++i)
    entries.push_back({hosts[i], "net" + std::to_string(i + 1), timeout, true});
  // Placed last and without a reset flag: WaitForRoundTrips(3) then judges the three internet
  // hosts only, and silence from the device itself does not count towards a reset.
  entries.push_back({accessPoint.Address(), "AP", timeout, false});
  dir.WriteFile("watchdog.ini", WatchdogIni(maxTimeouts, interval, accessPoint.Address(), entries),
                0600);

  // Listens for the three internet hosts only, as replies from the access point go on during the
  // cut and would be taken for the first answer. It is created before the program so that the
  // earliest replies are noted too.
  ReplySniffer sniffer({hosts.begin(), hosts.end()});
  Headless program(dir.Path());
  if (!program.WaitForRoundTrips(3, interval * 3 + 5000)) {
    throw std::runtime_error("reaction: the lab internet does not answer");
  }

  std::vector<double> toTrying, sessionMs, lastToOk, cutToFirst, margins;
  std::ostringstream tsv;
  tsv << "run\tcut_to_trying_ms\tbound_ms\tsession_ms\tlast_answer_to_ok_ms\tcut_to_first_answer_"
         "ms\n";
  int failures = 0;
  for (int run = 1; run <= runs; ++run) {
    // Steady answers, then the cut at a random phase of the interval.
    const size_t before = sniffer.Count();
    const double settle = NowMs() + 3.0 * interval + 1000;
    while (sniffer.Count() < before + 6 && NowMs() < settle) SleepMs(20);
    // Spreads the cut over one whole interval, because the reaction time depends on how far the
    // workers are into their pause.
    SleepMs(Uniform(0, interval));
    // Read before the switch, so the time the switch takes is counted in the reaction and cannot
    // flatter it.
    const double cut = NowMs();
    internet.SetEchoIgnored(true);
    std::string outcome;
    // Waits 10 s beyond the bound so that a late reaction is still measured and reported as a
    // miss, instead of being counted as no reset at all.
    const double trying = program.WaitFor("status\tTrying to reset...", bound + 10000);
    const double done = program.WaitFor("status\t", 70000, &outcome);
    if (std::isnan(trying) || std::isnan(done) || outcome.rfind("status\tReset OK", 0) != 0) {
      // A failed run adds no sample, but the count alone makes the bound goal missed.
      ++failures;
      std::cerr << "reaction run " << run << ": no reset or not OK: " << outcome << "\n";
      // The power cycle may not have happened, so the answers are restored by hand; otherwise the
      // next run would start with dead hosts.
      internet.SetEchoIgnored(false);
      SleepMs(interval * 2.0);
      continue;
    }
    // First answer after the reset: wait for it.
    const double firstDeadline = NowMs() + 2.0 * interval + timeout + 5000;
    double first = NAN;
    double last = NAN;
    // Scans the whole list on each pass. Times rise, so last ends up as the final answer before
    // the cut and first as the earliest one after it. If none comes in time, first stays NaN.
    while (NowMs() < firstDeadline && std::isnan(first)) {
      for (const double at : sniffer.Times()) {
        if (at < cut) last = at;
        if (at > cut && std::isnan(first)) first = at;
      }
      if (std::isnan(first)) SleepMs(10);
    }
    toTrying.push_back(trying - cut);
    // What was left of the bound: a reaction after 13500 ms with a bound of 17000 leaves 3500; a
    // negative value means too late.
    margins.push_back(bound - (trying - cut));
    sessionMs.push_back(done - trying);
    lastToOk.push_back(done - last);
    cutToFirst.push_back(first - cut);
    tsv << run << "\t" << trying - cut << "\t" << bound << "\t" << done - trying << "\t"
        << done - last << "\t" << first - cut << "\n";
  }
  int status = 0;
  // Ended before the expect runs, so that the device serves one client at a time and the two
  // timings do not disturb each other.
  program.Stop(SIGTERM, 10000, status);

  // The same dialogue played by expect against the same device.
  std::vector<double> expectMs, expectProcessMs;
  int expectFailures = 0;
  for (int run = 0; run < expectRuns; ++run) {
    const double start = NowMs();
    const auto result = testlab::RunCommand(
        {"expect", "-f", PINGARD_BENCH_SOURCE_DIR "/reset_dialogue.exp", accessPoint.Address()});
    const double end = NowMs();
    // The script prints the length of the dialogue itself. That figure is compared with the
    // program's session, while start to exit also holds the start-up of expect.
    static const std::regex kElapsed(R"(elapsed_ms (\d+))");
    std::smatch match;
    if (result.ExitCode != 0 || !std::regex_search(result.Output, match, kElapsed)) {
      ++expectFailures;
      std::cerr << "expect run failed (" << result.ExitCode << "): " << result.Output << "\n";
      continue;
    }
    expectMs.push_back(std::stod(match[1]));
    expectProcessMs.push_back(end - start);
    // These rows have their own layout under the shared header: the word expect, the dialogue time
    // and the process time.
    tsv << "expect\t" << match[1] << "\t" << end - start << "\n";
    SleepMs(200);
  }

  // Needs every run to have reset and the slowest to be within the bound; the median alone would
  // hide one late reaction.
  const bool boundMet = failures == 0 && !toTrying.empty() && Max(toTrying) <= bound;
  const double ratio = Median(sessionMs) / Median(expectMs);
  // Without samples on either side the ratio is NaN and the goal counts as missed. A session of
  // 330 ms against 300 ms gives 1.10, the most that is allowed.
  const bool ratioMet = !expectMs.empty() && !sessionMs.empty() && ratio <= 1.1;
  std::ostringstream md;
  md << "## 3. Reaction time\n\n"
     << "`pingard-headless` watches three lab-internet hosts (all with `TimeoutDoReset=1`) and "
        "the lab access point (BusyBox telnetd playing the device's console; its power cycle "
        "turns the internet's echo answers back on after a 100 ms boot). `MaxTimeouts` "
     << maxTimeouts << ", `PingInterval` " << interval << " ms, `Timeout` " << timeout
     << " ms. In each of " << runs
     << " runs the internet's echo answers are cut at a random moment (uniform over one "
        "interval, after steady answers); times come from the program's standard output "
        "(stamped on arrival) and from the echo replies seen on a raw socket beside it. "
        "Bound: `MaxTimeouts` × (`PingInterval` + `Timeout`) + `PingInterval` = "
     << Fixed(bound, 0) << " ms.\n\n"
     << "Goal: never later than the bound; reset session no slower than an `expect` script "
        "playing the same dialogue against the same BusyBox device (ratio at most 1.1).\n\n"
     << "| measure | median ms (min–max) | runs |\n|---|---:|---:|\n"
     << "| cut → \"Trying to reset...\" | " << MedianRange(toTrying, 0) << " | " << toTrying.size()
     << " |\n"
     << "| margin left of the bound | " << MedianRange(margins, 0) << " | " << margins.size()
     << " |\n"
     << "| reset session (\"Trying to reset...\" → \"Reset OK\") | " << MedianRange(sessionMs, 0)
     << " | " << sessionMs.size() << " |\n"
     << "| last answer → \"Reset OK\" | " << MedianRange(lastToOk, 0) << " | " << lastToOk.size()
     << " |\n"
     << "| cut → first answer after the reset | " << MedianRange(cutToFirst, 0) << " | "
     << cutToFirst.size() << " |\n"
     << "| `expect` + `busybox telnet`, same dialogue (spawn → eof) | " << MedianRange(expectMs, 0)
     << " | " << expectMs.size() << " |\n"
     << "| `expect` process, start → exit | " << MedianRange(expectProcessMs, 0) << " | "
     << expectProcessMs.size() << " |\n\n"
     << "- Latest \"Trying to reset...\" " << Fixed(Max(toTrying), 0) << " ms after the cut, bound "
     << Fixed(bound, 0) << " ms"
     << (failures ? " (" + std::to_string(failures) + " runs without a reset)" : "") << ": "
     << Verdict(boundMet) << ".\n"
     << "- Reset session ÷ `expect` dialogue (medians): " << Fixed(ratio, 2)
     << ", at most 1.1: " << Verdict(ratioMet) << ".\n";
  if (expectFailures) md << "- " << expectFailures << " `expect` runs failed.\n";
  md << "\n";
  Emit("3-reaction.md", md.str(), "reaction.tsv", tsv.str());
}

// ------------------------------------------------------------ 4. shutdown

// Threads of pid blocked in a network wait (poll, select, recv) right now.
int ThreadsInNetworkWait(pid_t pid) {
  // System call numbers differ between CPU architectures, so this set has to fit the machine the
  // bench is built for.
  static const std::set<long> kNetworkWaits = {7, 23, 45, 47, 232, 270, 271, 281};
  int count = 0;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(base.c_str());
  if (!tasks) return 0;
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string text = ReadText(base + "/" + entry->d_name + "/syscall");
    // The file starts with the call number only while the thread is blocked in a system call. It
    // reads "running" for a thread on a CPU and starts with -1 for one blocked elsewhere; the
    // digit test drops both.
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
        kNetworkWaits.count(std::strtol(text.c_str(), nullptr, 10))) {
      ++count;
    }
  }
  ::closedir(tasks);
  return count;
}

// Runs two cases with the same steps: start a fresh program, wait for answers, pick a random
// moment, count the waiting threads, send SIGTERM and time the end.
void Shutdown() {
  const int runs = gSmoke ? 2 : 10;
  const int deadTimeout = gSmoke ? 1000 : 3000;

  NetworkNamespace alive("sa");
  VethLink aliveLink(alive);
  NetworkNamespace dead("sd");
  VethLink deadLink(dead);
  // The dead host's namespace exists and has a route, but does not answer, so each probe lasts its
  // full timeout and does not fail early with an error.
  dead.SetEchoIgnored(true);
  const std::string net = Base(aliveLink.InnerIPv4());
  for (int i = 3; i <= 5; ++i) {
    alive.RunOrThrow(
        {"ip", "addr", "add", net + std::to_string(i) + "/24", "dev", aliveLink.InnerDevice()});
  }

  struct Case {
    std::string Name;
    int Interval;
    std::vector<HostEntry> Hosts;
    double Bound = 0;
    std::vector<double> Ms;
    std::vector<double> InProbe;
    int Failed = 0;
  };
  std::vector<Case> cases(2);
  cases[0].Name = "workers pausing (four hosts answering, `PingInterval` 2000)";
  cases[0].Interval = 2000;
  cases[1].Name = "one worker inside a probe of a dead host (`Timeout` " +
                  std::to_string(deadTimeout) + " ms, `PingInterval` 100)";
  cases[1].Interval = 100;
  for (int i = 0; i < 4; ++i) {
    cases[0].Hosts.push_back(
        {net + std::to_string(i + 2), "h" + std::to_string(i + 1), 1000, true});
    cases[1].Hosts.push_back(
        i < 3 ? HostEntry{net + std::to_string(i + 2), "h" + std::to_string(i + 1), 1000, true}
              : HostEntry{deadLink.InnerIPv4(), "dead", deadTimeout, false});
  }
  std::ostringstream tsv;
  tsv << "case\trun\texit_to_end_ms\tbound_ms\tthreads_in_network_wait\n";
  for (size_t c = 0; c < cases.size(); ++c) {
    Case& test = cases[c];
    // Four hosts with 1000 ms each plus 1000 give a bound of 5000 ms for the first case. The
    // second has 3 * 1000 + 3000 + 1000 = 7000 ms, or 5000 ms in a smoke run.
    for (const auto& host : test.Hosts) test.Bound += host.TimeoutMs;
    test.Bound += 1000;
    for (int run = 1; run <= runs; ++run) {
      // Declared before the program, so the program is gone before its directory is removed.
      testlab::TempDirectory dir;
      // The reset host is an answering lab host; the reset rule never fires.
      dir.WriteFile("watchdog.ini", WatchdogIni(5, test.Interval, net + "2", test.Hosts), 0600);
      Headless program(dir.Path());
      if (!program.WaitForRoundTrips(3, test.Interval * 2 + 5000)) {
        throw std::runtime_error("shutdown: the lab hosts do not answer");
      }
      // A random moment; with the dead host, its worker is in a probe
      // Timeout / (Timeout + PingInterval) of the time.
      SleepMs(Uniform(0, c == 0 ? test.Interval : deadTimeout + test.Interval));
      // Read right before the signal. In the second case the dead host's worker should be found
      // waiting in about 3000 / 3100, or 97%, of the runs.
      const int inProbe = ThreadsInNetworkWait(program.Pid());
      int status = 0;
      // The limit lies 5 s above the bound, so a shutdown that overruns is still timed and shows
      // up as a missed goal. Only one slower than that becomes NaN and a failed run.
      const double ms = program.Stop(SIGTERM, test.Bound + 5000, status);
      // The NaN test has to come first, as status is not filled in when the wait timed out. An end
      // by signal or with a non-zero exit code fails the run even if it was quick.
      if (std::isnan(ms) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ++test.Failed;
        tsv << c + 1 << "\t" << run << "\tfailed\t" << test.Bound << "\t" << inProbe << "\n";
        continue;
      }
      test.Ms.push_back(ms);
      test.InProbe.push_back(inProbe);
      tsv << c + 1 << "\t" << run << "\t" << ms << "\t" << test.Bound << "\t" << inProbe << "\n";
    }
  }

  std::ostringstream md;
  md << "## 4. Shutdown\n\n"
     << "`pingard-headless` gets SIGTERM (its exit command) at a random moment once its hosts "
        "answer; measured from `kill` to the end of the process (a pidfd becomes readable), "
     << runs
     << " runs per case, each a fresh process. \"In a network wait\" counts the "
        "program's threads blocked in poll/select/recv at the moment of the signal "
        "(`/proc/PID/task/*/syscall`). Bound of the shutdown sequence: the sum of the hosts' "
        "`Timeout` values plus 1000 ms.\n\n"
     << "Goal: under 50 ms while pausing; never above the bound of the shutdown sequence.\n\n"
     << "| case | exit → end ms, median (min–max) | threads in a network wait, median | bound ms "
        "| failed runs |\n|---|---:|---:|---:|---:|\n";
  for (const Case& test : cases) {
    md << "| " << test.Name << " | " << MedianRange(test.Ms, 1) << " | "
       << Fixed(Median(test.InProbe), 0) << " | " << Fixed(test.Bound, 0) << " | " << test.Failed
       << " |\n";
  }
  // Judges the slowest run, not the median. A failed run has no time in Ms, so it is checked
  // separately or it would go unnoticed.
  const bool pausingMet = cases[0].Failed == 0 && Max(cases[0].Ms) < 50.0;
  const bool boundMet = cases[0].Failed == 0 && cases[1].Failed == 0 &&
                        Max(cases[0].Ms) <= cases[0].Bound && Max(cases[1].Ms) <= cases[1].Bound;
  md << "\n- Slowest shutdown while pausing " << Fixed(Max(cases[0].Ms), 1)
     << " ms, under 50 ms: " << Verdict(pausingMet) << ".\n"
     << "- Slowest shutdown with a worker in a probe " << Fixed(Max(cases[1].Ms), 1)
     << " ms, bound " << Fixed(cases[1].Bound, 0)
     << " ms; never above the bound in either case: " << Verdict(boundMet) << ".\n\n";
  Emit("4-shutdown.md", md.str(), "shutdown.tsv", tsv.str());
}

}  // namespace

// Runs the named comparisons in the order given. The exit status is 0 when all ran, 1 when at
// least one threw and 2 for wrong usage or missing root. A missed goal is only reported in the
// text and does not change the status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Recognised only as the first argument and then removed, so the output directory is args[0] in
  // both forms.
  if (!args.empty() && args[0] == "--smoke") {
    gSmoke = true;
    args.erase(args.begin());
  }
  // An output directory alone is not enough; at least one comparison has to be named.
  if (args.size() < 2) {
    std::cerr
        << "usage: pingard_lab_bench [--smoke] OUTDIR accuracy|footprint|reaction|shutdown...\n";
    return 2;
  }
  if (!testlab::IsRoot()) {
    std::cerr << "pingard_lab_bench needs root for the namespace lab\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  gOutDir = args[0];
  const std::map<std::string, std::function<void()>> comparisons = {{"accuracy", Accuracy},
                                                                    {"footprint", Footprint},
                                                                    {"reaction", Reaction},
                                                                    {"shutdown", Shutdown}};
  int status = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    // Names are looked up one at a time, so an unknown one ends the bench only after the
    // comparisons before it have run and written their files.
    const auto found = comparisons.find(args[i]);
    if (found == comparisons.end()) {
      std::cerr << "unknown comparison " << args[i] << "\n";
      return 2;
    }
    // Catching here makes sure the stack is unwound, which runs the destructors that end the
    // programs and remove the namespaces. The remaining comparisons then still get their turn.
    try {
      found->second();
    } catch (const std::exception& error) {
      std::cerr << args[i] << " failed: " << error.what() << "\n";
      status = 1;
    }
  }
  return status;
}
