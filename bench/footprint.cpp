// 2. Footprint while watching: CPU time, wake-ups and peak memory of
// pingard-headless and the tray program against fping and four pings probing
// the same four hosts at the same pace, all at the same time.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>

#include "bench/comparisons.h"

namespace pingard::bench {

namespace {

constexpr int kPacesMs[] = {2000, 500};

struct Usage {
  double CpuNs = 0;      // on-CPU time of the live threads (schedstat)
  double CpuTicks = 0;   // utime + stime of the process, every thread that ran
  double PeakRssKb = 0;  // VmHWM
  double AnonRssKb = 0;  // RssAnon: the process's own memory, at the moment of reading
  double FileRssKb = 0;  // RssFile: program and library pages mapped from the page cache
  double Voluntary = 0;  // voluntary context switches (wake-ups), all live threads
  double Involuntary = 0;
};

double StatusField(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + ":");
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + key.size() + 1, nullptr);
}

Usage UsageOf(pid_t pid) {
  Usage usage;
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string status = ReadText(base + "/status");
  if (status.empty()) throw std::runtime_error("process " + std::to_string(pid) + " is gone");
  usage.PeakRssKb = StatusField(status, "VmHWM");
  usage.AnonRssKb = StatusField(status, "RssAnon");
  usage.FileRssKb = StatusField(status, "RssFile");
  // Fields 14 and 15 of stat, counted after the ")" that ends the name.
  const std::string stat = ReadText(base + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) usage.CpuTicks += std::stod(field);
  }
  if (DIR* tasks = ::opendir((base + "/task").c_str())) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string task = base + "/task/" + entry->d_name;
      const std::string taskStatus = ReadText(task + "/status");
      usage.Voluntary += StatusField(taskStatus, "voluntary_ctxt_switches");
      usage.Involuntary += StatusField(taskStatus, "nonvoluntary_ctxt_switches");
      usage.CpuNs += std::strtod(ReadText(task + "/schedstat").c_str(), nullptr);
    }
    ::closedir(tasks);
  }
  return usage;
}

Usage UsageOf(const std::vector<pid_t>& pids) {
  Usage total;
  for (const pid_t pid : pids) {
    const Usage one = UsageOf(pid);
    total.CpuNs += one.CpuNs;
    total.CpuTicks += one.CpuTicks;
    total.PeakRssKb += one.PeakRssKb;
    total.AnonRssKb += one.AnonRssKb;
    total.FileRssKb += one.FileRssKb;
    total.Voluntary += one.Voluntary;
    total.Involuntary += one.Involuntary;
  }
  return total;
}

// Headless: pingard-headless as installed (history on, metrics off);
// HeadlessBare: history and metrics off; HeadlessAll: history and metrics on,
// /metrics scraped every 15 s as a Prometheus server would.
enum class Kind { Headless, HeadlessBare, HeadlessAll, Tray, Fping, Pings };

constexpr double kScrapeEveryMs = 15000;

bool IsHeadless(Kind kind) {
  return kind == Kind::Headless || kind == Kind::HeadlessBare || kind == Kind::HeadlessAll;
}

// One watcher in a namespace of its own, with its four hosts in another one
// behind a veth link: no watcher sees the others' ICMP.
struct Watcher {
  Watcher(Kind kind, int paceMs) : What(kind), PaceMs(paceMs), Hosts("fh", 4, &Client) {}
  Kind What;
  int PaceMs;
  testlab::NetworkNamespace Client{"fc"};
  AnsweringHosts Hosts;
  testlab::TempDirectory Dir;
  std::vector<pid_t> Pids;
  Usage Start;
  std::vector<Usage> Marks;

  std::string Name() const {
    const std::string pace = std::to_string(PaceMs);
    switch (What) {
      case Kind::Headless:
        return "pingard-headless";
      case Kind::HeadlessBare:
        return "pingard-headless, history and metrics off";
      case Kind::HeadlessAll:
        return "pingard-headless, history and metrics on";
      case Kind::Tray:
        return "pingard (tray, offscreen)";
      case Kind::Fping:
        return "fping -l -p " + pace;
      case Kind::Pings:
        return "4 × ping -i " + Fixed(PaceMs / 1000.0, PaceMs % 1000 == 0 ? 0 : 1);
    }
    return "";
  }
};

void StartPingard(Watcher& w) {
  testsupport::HeadlessConfig config;
  config.Hosts = w.Hosts.Addresses;
  config.Names = {"host1", "host2", "host3", "host4"};
  config.Timeouts = {1000, 1000, 1000, 1000};
  config.DoReset = {true, true, true, false};
  config.MaxTimeouts = 5;
  config.PingInterval = w.PaceMs;
  // The reset host is one of the answering hosts; the rule never fires.
  config.ResetHost = w.Hosts.Addresses[0];
  const std::string& dir = w.Dir.Path();
  std::string ini = testsupport::WatchdogIni(config);
  if (w.What == Kind::HeadlessBare) ini += "[History]\r\nEnabled=0\r\n";
  if (w.What == Kind::HeadlessAll) ini += "[Metrics]\r\nListen=127.0.0.1:9469\r\n";
  w.Dir.WriteFile("watchdog.ini", ini, 0600);
  std::vector<std::string> argv = {"env", "-i", "-C", dir};
  if (IsHeadless(w.What)) {
    argv.push_back(PINGARD_HEADLESS_PATH);
  } else {
    ::mkdir((dir + "/run").c_str(), 0700);
    argv.insert(argv.end(), {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir + "/run",
                             "HOME=" + dir, PINGARD_TRAY_PATH});
  }
  w.Pids.push_back(w.Client.StartProcess(argv, {0, dir + "/output.txt"}));
}

void StartWatcher(Watcher& w) {
  const auto& a = w.Hosts.Addresses;
  const testlab::StartOptions options{0, w.Dir.File("output.txt")};
  switch (w.What) {
    case Kind::Headless:
    case Kind::HeadlessBare:
    case Kind::HeadlessAll:
    case Kind::Tray:
      StartPingard(w);
      break;
    case Kind::Fping:
      w.Pids.push_back(w.Client.StartProcess(
          {"fping", "-l", "-p", std::to_string(w.PaceMs), "-q", a[0], a[1], a[2], a[3]}, options));
      break;
    case Kind::Pings:
      for (const std::string& address : a) {
        w.Pids.push_back(w.Client.StartProcess(
            {"ping", "-n", "-q", "-i", Fixed(w.PaceMs / 1000.0, 1), address}, options));
      }
      break;
  }
}

// What one watcher used over the measured span.
struct Figures {
  double CpuS = 0;
  double TicksS = 0;
  double PeakMiB = 0;
  double AnonMiB = 0;  // at the end
  double FileMiB = 0;
  double WakeUps = 0;
  std::vector<double> CpuMsPerMin;
  std::vector<double> WakeUpsPerMin;
};

Figures FiguresOf(const Watcher& w, double windowMin, Section& section) {
  Figures f;
  Usage previous = w.Start;
  const auto tsvRow = [&](size_t window, const Usage& u) {
    section.Tsv() << w.Name() << "\t" << w.PaceMs << "\t" << window << "\t" << u.CpuNs << "\t"
                  << u.CpuTicks << "\t" << u.PeakRssKb << "\t" << u.Voluntary << "\t"
                  << u.Involuntary << "\n";
  };
  tsvRow(0, previous);
  for (size_t i = 0; i < w.Marks.size(); ++i) {
    const Usage& mark = w.Marks[i];
    f.CpuMsPerMin.push_back((mark.CpuNs - previous.CpuNs) / 1e6 / windowMin);
    f.WakeUpsPerMin.push_back((mark.Voluntary - previous.Voluntary) / windowMin);
    tsvRow(i + 1, mark);
    previous = mark;
  }
  const Usage& last = w.Marks.back();
  f.CpuS = (last.CpuNs - w.Start.CpuNs) / 1e9;
  f.TicksS = last.CpuTicks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  f.PeakMiB = last.PeakRssKb / 1024.0;
  f.AnonMiB = last.AnonRssKb / 1024.0;
  f.FileMiB = last.FileRssKb / 1024.0;
  f.WakeUps = last.Voluntary - w.Start.Voluntary;
  return f;
}

// How many rows of the table pingard-headless printed at the end show a
// round trip and no loss.
int AnsweredRows(Watcher& headless) {
  ::kill(headless.Pids[0], SIGUSR1);
  SleepMs(300);
  static const std::regex kRow(R"(row\t\d\t[^\t]*\t\d+ms\t[^\t]*\t0%)");
  std::istringstream lines(ReadText(headless.Dir.File("output.txt")));
  int answered = 0;
  for (std::string line; std::getline(lines, line);) {
    answered += std::regex_match(line, kRow) ? 1 : 0;
  }
  return std::min(answered, 4);
}

struct Span {
  double Seconds;
  int Windows;
  double WarmUpMs;
  double MeasuredS = 0;
};

// One scrape of /metrics from inside the watcher's namespace.
void Scrape(Watcher& w) {
  w.Client.Run({"busybox", "wget", "-q", "-O", "/dev/null", "http://127.0.0.1:9469/metrics"});
}

// Sleeps until untilMs, scraping the watchers with metrics on every kScrapeEveryMs.
void SleepScraping(std::vector<std::unique_ptr<Watcher>>& watchers, double untilMs,
                   double& nextScrapeMs) {
  while (NowMs() < untilMs) {
    if (NowMs() >= nextScrapeMs) {
      for (auto& w : watchers) {
        if (w->What == Kind::HeadlessAll) Scrape(*w);
      }
      nextScrapeMs += kScrapeEveryMs;
    }
    SleepMs(std::min(untilMs, nextScrapeMs) - NowMs());
  }
}

void Measure(std::vector<std::unique_ptr<Watcher>>& watchers, Span& span) {
  for (auto& w : watchers) StartWatcher(*w);
  double nextScrapeMs = NowMs() + 1000;
  SleepScraping(watchers, NowMs() + span.WarmUpMs, nextScrapeMs);
  for (auto& w : watchers) w->Start = UsageOf(w->Pids);
  const double begin = NowMs();
  for (int i = 1; i <= span.Windows; ++i) {
    SleepScraping(watchers, begin + span.Seconds * 1000.0 * i / span.Windows, nextScrapeMs);
    for (auto& w : watchers) w->Marks.push_back(UsageOf(w->Pids));
  }
  span.MeasuredS = (NowMs() - begin) / 1000.0;
}

void Introduce(Section& section, const Span& span) {
  section.Text()
      << "## 2. Footprint while watching\n\n"
      << "Four hosts answering from a namespace, probed every 2000 ms and every 500 ms "
         "(`PingInterval`, `Timeout` 1000 ms; `fping -p` and `ping -i` at the same pace). Each "
         "watcher runs in a namespace of its own with its four hosts behind its own veth link, "
         "so that no watcher reads the others' echo replies on its raw sockets; all run at the "
         "same time. Measured over "
      << Fixed(span.MeasuredS, 0) << " s after a warm-up of " << Fixed(span.WarmUpMs / 1000, 0)
      << " s, in " << span.Windows << " windows of " << Fixed(span.Seconds / span.Windows, 0)
      << " s (the per-minute figures are the median and range over those windows). "
         "CPU: on-CPU time of every thread from `/proc/PID/task/*/schedstat` (ns resolution); "
         "\"CPU incl. start\" is utime + stime from `/proc/PID/stat` (10 ms ticks) since exec. "
         "Wake-ups: `voluntary_ctxt_switches` summed over `/proc/PID/task/*/status`. Peak RSS: "
         "`VmHWM` from `/proc/PID/status`; beside it `RssAnon` + `RssFile` at the end: the "
         "process's own memory, and the program and library pages it maps from the page cache "
         "(shared with every process that uses the same files; the kernel maps them in blocks of "
         "up to 64 KiB around each page touched). The four `ping` processes are summed.\n\n"
      << "`pingard-headless` runs as installed (history on, metrics off); at 2000 ms it also "
         "runs with history and metrics off, and with both on (`[Metrics] Listen`, `/metrics` "
         "fetched every 15 s from inside its namespace, as a Prometheus server would).\n\n"
      << "Goals: at a 2000 ms pace, CPU time of `pingard-headless` at most that of `fping`; at "
         "a 500 ms pace, wake-ups of `pingard-headless` at most 2 × `fping`'s and its CPU time "
         "at most 1.0 × `fping`'s; peak RSS of `pingard-headless` under 8 MiB and of the tray "
         "program (history on, its window closed) under 48 MiB; with history and metrics on, "
         "CPU time at most 1.1 × and peak RSS at most 1 MiB more than with both off.\n\n";
}

// The tables of one pace: figures, then ratios to fping and to the pings.
void PaceTables(Section& section, int pace, const std::vector<const Watcher*>& watchers,
                const std::map<const Watcher*, Figures>& figures) {
  section.Text() << "### Every " << pace << " ms\n\n";
  std::vector<std::vector<std::string>> rows;
  const Figures* fping = nullptr;
  const Figures* pings = nullptr;
  for (const Watcher* w : watchers) {
    const Figures& f = figures.at(w);
    rows.push_back({w->Name(), Fixed(f.CpuS, 3), MedianRange(f.CpuMsPerMin, 1), Fixed(f.TicksS, 2),
                    Fixed(f.PeakMiB, 2), Fixed(f.AnonMiB, 2) + " + " + Fixed(f.FileMiB, 2),
                    MedianRange(f.WakeUpsPerMin, 0)});
    if (w->What == Kind::Fping) fping = &f;
    if (w->What == Kind::Pings) pings = &f;
  }
  section.Text() << MarkdownTable({"watcher", "CPU s (measured span)", "CPU ms per minute",
                                   "CPU s incl. start", "peak RSS MiB",
                                   "RSS at the end MiB (anonymous + file)", "wake-ups per minute"},
                                  rows)
                 << "\nRatios (row ÷ column; CPU over the measured span, peak RSS, wake-ups):\n\n";
  rows.clear();
  for (const Watcher* w : watchers) {
    if (!IsHeadless(w->What) && w->What != Kind::Tray) continue;
    const Figures& f = figures.at(w);
    rows.push_back({w->Name(), Fixed(f.CpuS / fping->CpuS, 2), Fixed(f.CpuS / pings->CpuS, 2),
                    Fixed(f.PeakMiB / fping->PeakMiB, 2), Fixed(f.PeakMiB / pings->PeakMiB, 2),
                    Fixed(f.WakeUps / fping->WakeUps, 2), Fixed(f.WakeUps / pings->WakeUps, 2)});
  }
  section.Text() << MarkdownTable({"", "÷ fping CPU", "÷ 4 × ping CPU", "÷ fping RSS",
                                   "÷ 4 × ping RSS", "÷ fping wake-ups", "÷ 4 × ping wake-ups"},
                                  rows)
                 << "\n";
}

void AddGoals(Section& section, int pace, const std::vector<const Watcher*>& watchers,
              const std::map<const Watcher*, Figures>& figures, double measuredMin) {
  const Figures* fping = nullptr;
  const Figures* bare = nullptr;
  for (const Watcher* w : watchers) {
    if (w->What == Kind::Fping) fping = &figures.at(w);
    if (w->What == Kind::HeadlessBare) bare = &figures.at(w);
  }
  const std::string at = " at " + std::to_string(pace) + " ms";
  const auto peakRss = [&](const std::string& who, double mib, double limitMib) {
    section.Add({.Name = "peak RSS of " + who + at,
                 .Unit = "MiB",
                 .Decimals = 2,
                 .Ours = mib,
                 .Limit = limitMib,
                 .Strict = true});
  };
  for (const Watcher* w : watchers) {
    const Figures& f = figures.at(w);
    if (w->What == Kind::Headless) {
      section.Add({.Name = "CPU time of pingard-headless" + at,
                   .Unit = "s",
                   .Decimals = 3,
                   .Ours = f.CpuS,
                   .Peer = "fping",
                   .PeerFigure = fping->CpuS,
                   .Factor = 1.0});
      if (pace == 500) {
        section.Add({.Name = "wake-ups of pingard-headless" + at,
                     .Unit = "per minute",
                     .Ours = f.WakeUps / measuredMin,
                     .Peer = "fping",
                     .PeerFigure = fping->WakeUps / measuredMin,
                     .Factor = 2.0});
      }
      peakRss("pingard-headless", f.PeakMiB, 8);
    } else if (w->What == Kind::HeadlessAll && bare != nullptr) {
      section.Add({.Name = "CPU time of pingard-headless with history and metrics on" + at,
                   .Unit = "s",
                   .Decimals = 3,
                   .Ours = f.CpuS,
                   .Peer = "both off",
                   .PeerFigure = bare->CpuS,
                   .Factor = 1.1});
      section.Add({.Name = "peak RSS added by history and metrics" + at,
                   .Unit = "MiB",
                   .Decimals = 2,
                   .Ours = f.PeakMiB - bare->PeakMiB,
                   .Limit = 1.0});
    } else if (w->What == Kind::Tray) {
      peakRss("the tray program (offscreen, history window closed)", f.PeakMiB, 48);
    }
  }
}

}  // namespace

void CompareFootprint(const RunSettings& run, Section& section) {
  Span span{run.Smoke ? 6.0 : 300.0, run.Smoke ? 2 : 5, run.Smoke ? 2500.0 : 10000.0};
  const bool haveTray = std::strlen(PINGARD_TRAY_PATH) > 0;
  std::vector<std::unique_ptr<Watcher>> watchers;
  for (const int pace : kPacesMs) {
    for (const Kind kind : {Kind::Headless, Kind::HeadlessBare, Kind::HeadlessAll, Kind::Tray,
                            Kind::Fping, Kind::Pings}) {
      // The tray program once, at the slower pace: its memory is the goal;
      // history and metrics against neither, at the pace of the defaults.
      if (kind == Kind::Tray && (!haveTray || pace != kPacesMs[0])) continue;
      if ((kind == Kind::HeadlessBare || kind == Kind::HeadlessAll) && pace != kPacesMs[0]) {
        continue;
      }
      watchers.push_back(std::make_unique<Watcher>(kind, pace));
    }
  }
  Measure(watchers, span);
  const int answered = AnsweredRows(*watchers[0]);
  for (auto& w : watchers) {
    for (const pid_t pid : w->Pids) w->Client.StopProcess(pid, 3000);
  }

  section.Tsv()
      << "tool\tpace_ms\twindow\tcpu_ns\tcpu_ticks\tpeak_rss_kb\tvoluntary\tinvoluntary\n";
  std::map<const Watcher*, Figures> figures;
  for (const auto& w : watchers) {
    figures[w.get()] = FiguresOf(*w, span.Seconds / span.Windows / 60.0, section);
  }
  Introduce(section, span);
  for (const int pace : kPacesMs) {
    std::vector<const Watcher*> atPace;
    for (const auto& w : watchers) {
      if (w->PaceMs == pace) atPace.push_back(w.get());
    }
    PaceTables(section, pace, atPace, figures);
    AddGoals(section, pace, atPace, figures, span.MeasuredS / 60.0);
  }
  if (!haveTray) section.Text() << "Tray program not built (no Qt): not measured.\n\n";
  section.Text() << "Check: at the end `pingard-headless` (every 2000 ms) showed a round trip and "
                    "0% loss for "
                 << answered << " of 4 hosts.\n\n";
}

}  // namespace pingard::bench
