// 4. Shutdown: from SIGTERM (the exit command) to the end of
// pingard-headless, while its workers pause and while one is inside a probe.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "bench/comparisons.h"

namespace pingard::bench {

namespace {

// Threads of pid blocked in a network wait (poll, select, recv and their
// kin, by x86-64 system call number) right now.
int ThreadsInNetworkWait(pid_t pid) {
  // The numbers hold for x86-64 only; another architecture numbers its calls differently and needs
  // its own set.
  static const std::set<long> kNetworkWaits = {7, 23, 45, 47, 232, 270, 271, 281};
  int count = 0;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(base.c_str());
  // A process that has already gone has no task directory and counts as zero threads.
  if (!tasks) return 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string text = ReadText(base + "/" + entry->d_name + "/syscall");
    // The file begins with the call number for a thread blocked in a call, but with the word
    // "running" for one that runs. strtol would turn that word into 0, itself a valid call number,
    // so a leading digit is required first.
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
        kNetworkWaits.count(std::strtol(text.c_str(), nullptr, 10))) {
      ++count;
    }
  }
  ::closedir(tasks);
  return count;
}

struct Case {
  std::string Name;
  testsupport::HeadlessConfig Config;
  double RandomSpanMs;  // the signal comes at a uniform moment within this
  std::vector<double> Ms{};
  std::vector<double> InProbe{};
  int Failed = 0;

  // Bound of the shutdown sequence: every host's Timeout plus 1000 ms.
  double BoundMs() const {
    double bound = 1000;
    // Four hosts at 1000 ms give 5000 ms. With one of them at 3000 ms the bound is 7000 ms.
    for (const int32_t timeout : Config.Timeouts) bound += timeout;
    return bound;
  }
};

std::vector<Case> Cases(const std::vector<std::string>& alive, const std::string& dead,
                        int deadTimeout) {
  testsupport::HeadlessConfig pausing;
  pausing.Hosts = alive;
  pausing.Timeouts = {1000, 1000, 1000, 1000};
  pausing.DoReset = {true, true, true, true};
  pausing.MaxTimeouts = 5;
  pausing.PingInterval = 2000;
  // The reset host is an answering lab host; the reset rule never fires.
  pausing.ResetHost = alive[0];
  // Starts as a copy, so the cases differ only in the fourth host and in the interval.
  testsupport::HeadlessConfig probing = pausing;
  probing.Hosts[3] = dead;
  probing.Names[3] = "dead";
  probing.Timeouts[3] = deadTimeout;
  probing.DoReset[3] = false;
  probing.PingInterval = 100;
  // The last value of each case spans one round of its worker: the 2000 ms pause, or the dead
  // host's timeout plus its pause, 3000 + 100 = 3100 ms. A uniform moment within it meets any
  // phase, here a probe in about 97% of the runs.
  return {
      {"workers pausing (four hosts answering, `PingInterval` 2000)", pausing, 2000.0},
      // With the dead host, its worker is in a probe Timeout / (Timeout +
      // PingInterval) of the time.
      {"one worker inside a probe of a dead host (`Timeout` " + std::to_string(deadTimeout) +
           " ms, `PingInterval` 100)",
       probing, deadTimeout + 100.0},
  };
}

void OneRun(size_t index, int run, Case& c, Section& section) {
  // Declared before program, so it is destroyed after it and the directory outlasts the object
  // that controls the process.
  testlab::TempDirectory dir;
  dir.WriteFile("watchdog.ini", testsupport::WatchdogIni(c.Config), 0600);
  const auto program = StartHeadless(dir.Path());
  // Three hosts, not four, because the dead host in the second case never answers.
  if (!WaitForRoundTrips(*program, 3, c.Config.PingInterval * 2 + 5000)) {
    throw std::runtime_error("shutdown: the lab hosts do not answer");
  }
  SleepMs(Uniform(0, c.RandomSpanMs));
  // Counted immediately before the signal, since afterwards the workers begin to leave their
  // waits.
  const int inProbe = ThreadsInNetworkWait(program->Pid());
  // Waits 5 s longer than the bound, so that a shutdown above the bound is still measured instead
  // of being recorded as failed.
  const auto ms = program->Stop(SIGTERM, c.BoundMs() + 5000);
  const int status = program->ExitStatus();
  section.Tsv() << index + 1 << "\t" << run << "\t";
  // No duration, an end by a signal and a non-zero exit status all count as failures. WIFEXITED
  // comes first because WEXITSTATUS has a meaning only after a normal exit.
  if (!ms || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ++c.Failed;
    section.Tsv() << "failed\t" << c.BoundMs() << "\t" << inProbe << "\n";
    return;
  }
  // Reached only by successful runs, so the medians leave failed ones out and Failed reports them
  // separately.
  c.Ms.push_back(*ms);
  c.InProbe.push_back(inProbe);
  section.Tsv() << *ms << "\t" << c.BoundMs() << "\t" << inProbe << "\n";
}

void Report(int runs, const std::vector<Case>& cases, Section& section) {
  section.Text()
      << "## 4. Shutdown\n\n"
      << "`pingard-headless` gets SIGTERM (its exit command) at a random moment once its hosts "
         "answer; measured from `kill` to the end of the process (a pidfd becomes readable), "
      << runs
      << " runs per case, each a fresh process. \"In a network wait\" counts the "
         "program's threads blocked in poll/select/recv at the moment of the signal "
         "(`/proc/PID/task/*/syscall`). Bound of the shutdown sequence: the sum of the hosts' "
         "`Timeout` values plus 1000 ms.\n\n"
      << "Goals: under 50 ms while pausing; never above the bound of the shutdown sequence.\n\n";
  std::vector<std::vector<std::string>> rows;
  for (const Case& c : cases) {
    rows.push_back({c.Name, MedianRange(c.Ms, 1), Fixed(Median(c.InProbe), 0),
                    Fixed(c.BoundMs(), 0), std::to_string(c.Failed)});
  }
  section.Text() << MarkdownTable({"case", "exit → end ms, median (min–max)",
                                   "threads in a network wait, median", "bound ms", "failed runs"},
                                  rows)
                 << "\n";
  // One failed run turns the figure into NaN and the goal into "not measured", so the slowest of
  // the remaining runs does not stand for the whole case.
  const auto slowest = [](const Case& c) { return c.Failed ? NAN : Max(c.Ms); };
  // Relies on Cases putting the pausing case first. That case is judged twice: strictly against 50
  // ms here and against its own bound in the loop below.
  section.Add({.Name = "slowest shutdown while pausing",
               .Unit = "ms",
               .Decimals = 1,
               .Ours = slowest(cases[0]),
               .Limit = 50,
               .Strict = true});
  for (const Case& c : cases) {
    section.Add({.Name = "slowest shutdown, " + c.Name,
                 .Unit = "ms",
                 .Decimals = 1,
                 .Ours = slowest(c),
                 .Limit = c.BoundMs()});
  }
}

}  // namespace

void CompareShutdown(const RunSettings& run, Section& section) {
  const int runs = run.Smoke ? 2 : 10;
  AnsweringHosts alive("sa", 4);
  AnsweringHosts dead("sd", 1);
  // The host stays in place but ignores echo requests, so a probe of it gets no reply and waits
  // for its Timeout.
  dead.Namespace.SetEchoIgnored(true);
  std::vector<Case> cases = Cases(alive.Addresses, dead.Addresses[0], run.Smoke ? 1000 : 3000);
  section.Tsv() << "case\trun\texit_to_end_ms\tbound_ms\tthreads_in_network_wait\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    // The case is passed by reference and gathers its figures over the runs; Report reads them
    // once both cases are done.
    for (int r = 1; r <= runs; ++r) OneRun(i, r, cases[i], section);
  }
  Report(runs, cases, section);
}

}  // namespace pingard::bench
