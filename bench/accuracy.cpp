// 1. Round-trip accuracy: our prober, ping and fping against a host that
// answers after a set delay, and against loopback.
#include <cctype>
#include <cmath>
#include <regex>
#include <sstream>

#include "bench/comparisons.h"

namespace pingard::bench {

namespace {

constexpr int kDelaysMs[] = {0, 5, 20, 50};
constexpr int kGapMs = 25;  // between one probe's end and the next one's start

struct Series {
  std::string Tool;
  std::vector<double> Rtt;
  int Lost = 0;
};

Series ProberSeries(const std::string& address, int count) {
  Series series{"TPingProber (pingard)", {}, 0};
  const auto result = testlab::RunCommand(
      {PINGARD_BENCH_PROBE_PATH, address, std::to_string(count), std::to_string(kGapMs), "1000"});
  std::istringstream lines(result.Output);
  for (std::string line; std::getline(lines, line);) {
    if (line == "-") {
      ++series.Lost;
    } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      series.Rtt.push_back(std::stod(line));
    }
  }
  return series;
}

Series PingSeries(const std::string& address, int count, int periodMs) {
  Series series{"iputils ping", {}, 0};
  const auto result = testlab::RunCommand({"ping", "-n", "-c", std::to_string(count), "-i",
                                           Fixed(periodMs / 1000.0, 3), "-W", "1", address});
  static const std::regex kTime(R"(time=([0-9.]+) ms)");
  std::istringstream lines(result.Output);
  for (std::string line; std::getline(lines, line);) {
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
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos || line.substr(0, colon) != address) continue;
    std::istringstream values(line.substr(colon + 3));
    for (std::string value; values >> value;) {
      if (value == "-") {
        ++series.Lost;
      } else {
        series.Rtt.push_back(std::stod(value));
      }
    }
  }
  return series;
}

std::vector<Series> AllTools(const std::string& address, int count, int delayMs) {
  const int period = delayMs + kGapMs;
  return {ProberSeries(address, count), PingSeries(address, count, period),
          FpingSeries(address, count, period)};
}

// The table of one target; the figures go to the TSV under `label`.
void Table(Section& section, const std::string& label, double setDelay,
           const std::vector<Series>& all) {
  const double pingMedian = Median(all[1].Rtt);
  const double pingSpread = Spread(all[1].Rtt);
  std::vector<std::vector<std::string>> rows;
  for (const Series& series : all) {
    for (const double value : series.Rtt) {
      section.Tsv() << label << "\t" << series.Tool << "\t" << value << "\n";
    }
    const double median = Median(series.Rtt);
    const double spread = Spread(series.Rtt);
    rows.push_back({series.Tool,
                    std::to_string(series.Rtt.size()) + "/" +
                        std::to_string(series.Rtt.size() + static_cast<size_t>(series.Lost)),
                    Fixed(median, 3),
                    Fixed(Percentile(series.Rtt, 0.1), 3) + "–" +
                        Fixed(Percentile(series.Rtt, 0.9), 3) + " (" + Fixed(spread, 3) + ")",
                    Fixed(Min(series.Rtt), 3), Fixed(Max(series.Rtt), 3),
                    Fixed(median - setDelay, 3),
                    pingMedian > 0 ? Fixed(median / pingMedian, 2) : "n/a",
                    pingSpread > 0 ? Fixed(spread / pingSpread, 2) : "n/a"});
  }
  section.Text() << MarkdownTable(
                        {"tool", "answers", "median ms", "spread ms (p10–p90)", "min ms", "max ms",
                         "median − set delay", "median ÷ ping's", "spread ÷ ping's"},
                        rows)
                 << "\n";
}

void Introduce(Section& section, int count) {
  section.Text()
      << "## 1. Round-trip accuracy\n\n"
      << "A host in a namespace answers echo requests after a set delay (the lab's raw-socket "
         "responder, `delay` mode; the kernel's own answers are off). "
      << count << " probes per tool and delay, one after the other, about (delay + " << kGapMs
      << " ms) apart: `TPingProber` through `pingard_bench_probe` (the prober the workers use; "
         "whole milliseconds, as `RoundTripMs` holds them), `ping -c "
      << count << " -i PERIOD -W 1` and `fping -C " << count
      << " -p PERIOD -t 1000 -q`. Spread is the width from the 10th to the 90th percentile. "
         "The same "
      << count << " probes go to a loopback host (127.0.0.1, the kernel's own answers).\n\n"
      << "Goals: our median within 1 ms of the set delay and of `ping`'s median at every delay; "
         "our spread no wider than `ping`'s at every delay; every probe answered; a loopback "
         "host reads 0ms (the 90th percentile of our readings is 0 ms).\n\n";
}

}  // namespace

void CompareAccuracy(const RunSettings& run, Section& section) {
  const int count = run.Smoke ? 10 : 100;
  AnsweringHosts far("ac", 1);
  far.Namespace.SetEchoIgnored(true);
  const std::string address = far.Addresses[0];

  Introduce(section, count);
  section.Tsv() << "delay_ms\ttool\trtt_ms\n";
  int lost = 0;
  for (const int delay : kDelaysMs) {
    const pid_t responder =
        far.Namespace.StartProcess({testlab::IcmpResponderPath(), "delay", std::to_string(delay)},
                                   testlab::StartOptions{2000, ""});
    const std::vector<Series> all = AllTools(address, count, delay);
    far.Namespace.StopProcess(responder, 500);
    section.Text() << "### Set delay " << delay << " ms\n\n";
    Table(section, std::to_string(delay), delay, all);

    const Series& ours = all[0];
    const double ourMedian = Median(ours.Rtt);
    const double pingMedian = Median(all[1].Rtt);
    lost += ours.Lost;
    section.Add({.Name = "median round trip at " + std::to_string(delay) +
                         " ms: farthest from the set delay or ping's median",
                 .Unit = "ms",
                 .Decimals = 3,
                 .Ours = std::max(std::fabs(ourMedian - delay), std::fabs(ourMedian - pingMedian)),
                 .Limit = 1.0});
    section.Add({.Name = "round-trip spread (p10–p90) at " + std::to_string(delay) + " ms",
                 .Unit = "ms",
                 .Decimals = 3,
                 .Ours = Spread(ours.Rtt),
                 .Peer = "ping",
                 .PeerFigure = Spread(all[1].Rtt),
                 .Factor = 1.0});
  }

  const std::vector<Series> loopback = AllTools("127.0.0.1", count, 0);
  section.Text() << "### Loopback host (127.0.0.1)\n\n";
  Table(section, "loopback", 0, loopback);
  lost += loopback[0].Lost;
  section.Add({.Name = "probes without an answer", .Ours = static_cast<double>(lost), .Limit = 0});
  section.Add({.Name = "loopback host reads 0ms (p90 of our readings)",
               .Unit = "ms",
               .Ours = Percentile(loopback[0].Rtt, 0.9),
               .Limit = 0});
}

}  // namespace pingard::bench
