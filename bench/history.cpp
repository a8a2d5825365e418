// 5. The history's figures: the size history.db reaches after a year of
// watching with the defaults, and how long pingard-headless --outages takes
// over it, and the tray program's memory with its history window open on
// it. No lab: only files, and the tray program's hosts on loopback. A year
// is not waited for; its rows are written directly, in the shape the
// history's writer leaves them, and the writer itself then opens the file
// and folds and prunes as it would.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/comparisons.h"
#include "core/defaults.h"
#include "history/history_store.h"
#include "history/schema.h"
#include "history/sqlite_db.h"

namespace pingard::bench {

namespace {

using history::Database;
using history::kDayMs;
using history::kHourMs;
using history::kMinuteMs;
using history::Statement;

// The defaults: four hosts, a probe every 2000 ms, resets enabled for hosts
// 1 to 3 (host 4 is the access point itself).
constexpr WallMs kPaceMs = 2000;
constexpr std::array<bool, kHostCount> kResetEnabled = {true, true, true, false};
constexpr int32_t kMaxTimeouts = 5;

// What the watching met: round trips around a base per host with a jitter
// and rare spikes, a few percent of the probes lost at random, host outages
// now and then and, less often, the link down (every reset-enabled host at
// once) with reset sessions until it comes back.
constexpr std::array<double, kHostCount> kBaseRttMs = {14, 11, 21, 1};
constexpr double kJitterMeanMs = 3;
constexpr double kSpikeShare = 0.01;
constexpr double kSpikeMostMs = 250;
constexpr double kLostShare = 0.02;
constexpr double kHostOutagesPerDay = 3;
constexpr double kLinkOutagesPerDay = 1.0 / 3;
constexpr double kResetRepeatMs = 180'000;  // another session while the link stays down
// The writer's hourly pass last ran this long before "now": what it has not
// folded or pruned yet is still there, as in a running program.
constexpr WallMs kSinceLastPassMs = 50 * kMinuteMs;

// One probe result, on a host's own grid of probe times.
struct Probe {
  WallMs Time = 0;
  int64_t RttMs = -1;  // -1: lost
};

struct OutageRow {
  WallMs Start = 0;
  WallMs End = 0;
  int32_t Host = -1;  // -1: the link
  std::string Names;  // one per line
};

struct ResetRow {
  WallMs Start = 0;
  WallMs End = 0;
  ResetOutcome Outcome = ResetOutcome::Ok;
  std::string Text;
};

// A stretch of watching, simulated. No outage spans the seam, the moment
// from which the writer itself is given the watching.
class Watching {
 public:
  Watching(WallMs begin, WallMs seam, WallMs end, uint64_t seed)
      : begin_(begin), seam_(seam), end_(end), random_(seed) {
    const auto defaults = Edition104Defaults();
    for (int32_t host = 0; host < kHostCount; ++host) {
      names_[static_cast<size_t>(host)] = defaults.DisplayNames[static_cast<size_t>(host)];
    }
    MakeOutages();
  }

  const std::array<std::string, kHostCount>& Names() const { return names_; }
  const std::vector<OutageRow>& Outages() const { return outages_; }
  const std::vector<ResetRow>& Resets() const { return resets_; }

  // Host `host`'s probes in [from, to), in time order; calls for one host
  // must come in time order (the outage cursor only moves forward). A probe
  // lost at random is followed by an answered one: two failures in a row
  // would make an outage of their own.
  template <typename Each>
  void Probes(int32_t host, WallMs from, WallMs to, Each each) {
    const size_t h = static_cast<size_t>(host);
    for (WallMs t = GridAtOrAfter(host, from); t < to; t += kPaceMs) {
      const bool down = Down(h, t);
      const bool lost = !down && !lostLast_[h] && Chance(kLostShare);
      lostLast_[h] = lost;
      each(Probe{t, down || lost ? -1 : Rtt(h)});
    }
  }

 private:
  // Each host probes on its own grid, a quarter of the pace after the last.
  static WallMs Phase(int32_t host) { return host * kPaceMs / 4; }
  // The first probe time of host at or after time (times are far from 0).
  static WallMs GridAtOrAfter(int32_t host, WallMs time) {
    return Phase(host) + (time - Phase(host) + kPaceMs - 1) / kPaceMs * kPaceMs;
  }

  double Uniform01() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  bool Chance(double p) { return Uniform01() < p; }
  double Between(double low, double high) { return low + (high - low) * Uniform01(); }
  // Spread evenly on a log scale: as many outages of 10 s to 1 min as of 1 to 6 min.
  double LogBetween(double low, double high) {
    return std::exp(Between(std::log(low), std::log(high)));
  }
  WallMs NextGap(double perDay) {
    return static_cast<WallMs>(std::exponential_distribution<double>(perDay)(random_) * kDayMs);
  }

  int64_t Rtt(size_t host) {
    double ms =
        kBaseRttMs[host] + std::exponential_distribution<double>(1 / kJitterMeanMs)(random_);
    if (Chance(kSpikeShare)) ms += Between(0, kSpikeMostMs);
    return std::llround(ms);
  }

  bool Down(size_t host, WallMs time) {
    auto& spans = down_[host];
    size_t& at = cursor_[host];
    while (at < spans.size() && spans[at].second <= time) ++at;
    return at < spans.size() && spans[at].first <= time;
  }

  void MakeOutages();

  WallMs begin_;
  WallMs seam_;
  WallMs end_;
  std::mt19937_64 random_;
  std::array<std::string, kHostCount> names_;
  std::vector<OutageRow> outages_;
  std::vector<ResetRow> resets_;
  std::array<std::vector<std::pair<WallMs, WallMs>>, kHostCount> down_;
  std::array<size_t, kHostCount> cursor_{};
  std::array<bool, kHostCount> lostLast_{};
};

void Watching::MakeOutages() {
  // Candidates: host outages and link outages at random moments, in time
  // order; one that would overlap an outage of the same host is left out.
  struct Candidate {
    WallMs At;
    int32_t Host;  // -1: the link
  };
  std::vector<Candidate> candidates;
  for (WallMs t = begin_ + NextGap(kHostOutagesPerDay); t < end_;
       t += NextGap(kHostOutagesPerDay)) {
    candidates.push_back({t, static_cast<int32_t>(random_() % kHostCount)});
  }
  for (WallMs t = begin_ + NextGap(kLinkOutagesPerDay); t < end_;
       t += NextGap(kLinkOutagesPerDay)) {
    candidates.push_back({t, -1});
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.At < b.At; });
  std::array<WallMs, kHostCount> busyUntil{};
  // A host outage runs from its first failed probe to its next answered one.
  const auto hostOutage = [&](int32_t host, WallMs from, WallMs to) {
    const WallMs start = GridAtOrAfter(host, from);
    const WallMs end = std::max(GridAtOrAfter(host, to), start + 2 * kPaceMs);
    outages_.push_back({start, end, host, names_[static_cast<size_t>(host)]});
    down_[static_cast<size_t>(host)].emplace_back(start, end);
    busyUntil[static_cast<size_t>(host)] = end + kPaceMs;
    return std::pair{start, end};
  };
  for (const Candidate& c : candidates) {
    const WallMs lastsMs =
        static_cast<WallMs>(c.Host < 0 ? LogBetween(60'000, 900'000) : LogBetween(10'000, 900'000));
    // Everything is over before the end of the stretch, and on one side of the seam.
    const WallMs over = c.At + lastsMs + 10 * kPaceMs;
    if (over >= end_ || (c.At - kPaceMs < seam_ && over >= seam_)) continue;
    if (c.Host >= 0) {
      if (busyUntil[static_cast<size_t>(c.Host)] >= c.At) continue;
      hostOutage(c.Host, c.At, c.At + lastsMs);
      continue;
    }
    bool free = true;
    for (int32_t host = 0; host < kHostCount; ++host) {
      if (kResetEnabled[static_cast<size_t>(host)] &&
          busyUntil[static_cast<size_t>(host)] >= c.At) {
        free = false;
      }
    }
    if (!free) continue;
    // The link is down from the latest start of its hosts' outages to the
    // earliest end.
    WallMs linkStart = 0;
    WallMs linkEnd = INT64_MAX;
    std::string names;
    for (int32_t host = 0; host < kHostCount; ++host) {
      if (!kResetEnabled[static_cast<size_t>(host)]) continue;
      const auto [start, end] = hostOutage(host, c.At, c.At + lastsMs);
      linkStart = std::max(linkStart, start);
      linkEnd = std::min(linkEnd, end);
      if (!names.empty()) names += '\n';
      names += names_[static_cast<size_t>(host)];
    }
    outages_.push_back({linkStart, linkEnd, -1, names});
    // The first reset once the hosts have failed MaxTimeouts times, another
    // every few minutes while the link stays down.
    for (WallMs start = linkStart + (kMaxTimeouts - 1) * kPaceMs; start < linkEnd;
         start += kResetRepeatMs) {
      const double what = Uniform01();
      ResetRow reset;
      reset.Start = start + static_cast<WallMs>(Between(0, 1000));
      if (what < 0.85) {
        reset.End = reset.Start + static_cast<WallMs>(Between(2000, 6000));
        reset.Outcome = ResetOutcome::Ok;
        reset.Text = "Reset OK";
      } else if (what < 0.95) {
        reset.End = reset.Start + static_cast<WallMs>(Between(3000, 10'000));
        reset.Outcome = ResetOutcome::ConnectFailed;
        reset.Text = std::string("Unable to reset, cannot connect to ") + kDefaultResetHost;
      } else {
        reset.End = reset.Start + static_cast<WallMs>(Between(2000, 12'000));
        reset.Outcome = ResetOutcome::StepFailed;
        reset.Text =
            "Unable to reset, invalid response in step #" + std::to_string(1 + random_() % 3);
      }
      resets_.push_back(std::move(reset));
    }
  }
  std::sort(outages_.begin(), outages_.end(),
            [](const OutageRow& a, const OutageRow& b) { return a.Start < b.Start; });
  for (auto& spans : down_) std::sort(spans.begin(), spans.end());
}

// One history to build and measure.
struct Scenario {
  std::string Name;       // "a year"
  int32_t WatchedDays;    // how long the program has been watching
  int32_t RetentionDays;  // [History] RetentionDays
  WallMs DrivenMs;        // the last stretch, given to the writer as the program gives it
  bool HasGoals;
  // Filled in as it goes.
  std::map<std::string, int64_t> Rows{};
  std::map<std::string, double> TableMiB{};  // with its indexes
  int64_t Pages = 0;
  int64_t FreePages = 0;
  int64_t PageSize = 0;
  double FillS = 0;
  double PassMs = 0;
  double DriveS = 0;
  double OpenMiB = 0;    // database + -wal, the writer still open after its pass
  double WalMiB = 0;     // the -wal part of it
  double ClosedMiB = 0;  // the database once the writer has closed it
  std::vector<double> OutagesMs{};
  int64_t OutageLines = 0;
  // Outages of the driven stretch: as simulated, and as the writer's tracker
  // derived them from the results.
  int64_t DrivenOutagesMade = 0;
  int64_t DrivenOutagesKept = 0;
  // The tray program over this history (scenarios with goals, when built):
  // its memory before the history window opened and with it open.
  bool TrayMeasured = false;
  double TraySettleMs = 0;                // from start-up to the window's opening
  double TrayOpenMs = 0;                  // the window open before the memory is read
  std::map<std::string, int64_t> Tray{};  // as the probe printed it
};

double FileMiB(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / 1048576.0 : 0.0;
}

void Check(bool ok, const Database& db, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + db.Error());
}

// Writes the rows the watching up to `until` leaves when the writer's last
// pass ran 50 minutes before: results since the raw window's start,
// per-minute rows before them back to the minutes' window, hourly rows
// before those back to the retention (or to the start of the watching), and
// the outages and reset sessions not pruned yet. One transaction per table.
void Fill(const std::string& path, const Scenario& scenario, Watching& watching, WallMs watchedFrom,
          WallMs until) {
  const WallMs now = until;
  const WallMs lastPass = now - kSinceLastPassMs;
  const WallMs retentionMs = int64_t{scenario.RetentionDays} * kDayMs;
  const WallMs minutesKept = std::min(history::kMinutesKeptMs, retentionMs);
  // The bounds the last pass left, as the writer computes them.
  const WallMs rawFrom =
      std::max(watchedFrom, (lastPass - history::kRawKeptMs) / kMinuteMs * kMinuteMs);
  const WallMs minutesFrom = std::max(watchedFrom, (lastPass - minutesKept) / kHourMs * kHourMs);
  const WallMs hoursFrom = std::max(watchedFrom, (lastPass - retentionMs) / kHourMs * kHourMs);
  const WallMs prunedBefore = lastPass - retentionMs;

  Database db;
  Check(db.Open(path, SQLITE_OPEN_READWRITE), db, "open " + path);
  Check(db.Exec("PRAGMA synchronous=OFF") && db.Exec("PRAGMA cache_size=-65536"), db, "pragmas");
  sqlite3* h = db.Handle();
  const auto inTransaction = [&](const std::string& what, const auto& work) {
    Check(db.Exec("BEGIN"), db, what);
    work();
    Check(db.Exec("COMMIT"), db, what);
  };

  inTransaction("host", [&] {
    const auto defaults = Edition104Defaults();
    Statement put(h, "INSERT OR REPLACE INTO host(row, address, name, reset) VALUES(?,?,?,?)");
    for (int32_t host = 0; host < kHostCount; ++host) {
      const size_t row = static_cast<size_t>(host);
      Check(put.Bind(1, int64_t{host})
                .Bind(2, defaults.HostAddresses[row])
                .Bind(3, watching.Names()[row])
                .Bind(4, int64_t{kResetEnabled[row] ? 1 : 0})
                .Run(),
            db, "host");
    }
  });

  // Per-minute and hourly rows: the figures of the probes within each.
  const auto figures = [&](const char* sql, WallMs from, WallMs to, WallMs unitMs) {
    inTransaction(sql, [&] {
      Statement put(h, sql);
      // The first row's unit may have begun before the watching did.
      for (WallMs unit = from / unitMs * unitMs; unit < to; unit += unitMs) {
        for (int32_t host = 0; host < kHostCount; ++host) {
          int64_t probes = 0, lost = 0, sum = 0, least = INT64_MAX, most = -1;
          watching.Probes(host, std::max(unit, from), std::min(unit + unitMs, to),
                          [&](const Probe& p) {
                            ++probes;
                            if (p.RttMs < 0) {
                              ++lost;
                              return;
                            }
                            sum += p.RttMs;
                            least = std::min(least, p.RttMs);
                            most = std::max(most, p.RttMs);
                          });
          if (probes == 0) continue;
          const bool answered = most >= 0;
          Check(put.Bind(1, unit / unitMs)
                    .Bind(2, int64_t{host})
                    .Bind(3, probes)
                    .Bind(4, lost)
                    .Bind(5, answered ? std::optional<int64_t>(least) : std::nullopt)
                    .Bind(6, sum)
                    .Bind(7, answered ? std::optional<int64_t>(most) : std::nullopt)
                    .Run(),
                db, sql);
        }
      }
    });
  };
  figures("INSERT INTO hour(h, host, probes, lost, min_ms, sum_ms, max_ms) VALUES(?,?,?,?,?,?,?)",
          hoursFrom, minutesFrom, kHourMs);
  figures("INSERT INTO minute(m, host, probes, lost, min_ms, sum_ms, max_ms) VALUES(?,?,?,?,?,?,?)",
          minutesFrom, rawFrom, kMinuteMs);

  // The raw results, in the order the writer commits them.
  inTransaction("result", [&] {
    Statement put(h, "INSERT INTO result(t, host, rtt) VALUES(?,?,?)");
    std::vector<std::pair<int32_t, Probe>> batch;  // by host, merged per minute
    for (WallMs minute = rawFrom; minute < now; minute += kMinuteMs) {
      batch.clear();
      for (int32_t host = 0; host < kHostCount; ++host) {
        watching.Probes(host, minute, std::min(minute + kMinuteMs, now),
                        [&](const Probe& p) { batch.emplace_back(host, p); });
      }
      std::sort(batch.begin(), batch.end(),
                [](const auto& a, const auto& b) { return a.second.Time < b.second.Time; });
      for (const auto& [host, p] : batch) {
        Check(put.Bind(1, p.Time)
                  .Bind(2, int64_t{host})
                  .Bind(3, p.RttMs < 0 ? std::nullopt : std::optional<int64_t>(p.RttMs))
                  .Run(),
              db, "result");
      }
    }
  });

  inTransaction("outage", [&] {
    Statement put(h, "INSERT INTO outage(start_ms, end_ms, scope, host, names) VALUES(?,?,?,?,?)");
    for (const OutageRow& o : watching.Outages()) {
      if (o.End < prunedBefore || o.Start >= until) continue;
      Check(put.Bind(1, o.Start)
                .Bind(2, o.End)
                .Bind(3, std::string(o.Host < 0 ? "link" : "host"))
                .Bind(4, int64_t{o.Host})
                .Bind(5, o.Names)
                .Run(),
            db, "outage");
    }
  });
  inTransaction("reset", [&] {
    Statement put(h, "INSERT INTO reset(start_ms, end_ms, outcome, text) VALUES(?,?,?,?)");
    for (const ResetRow& r : watching.Resets()) {
      if (r.End < prunedBefore || r.Start >= until) continue;
      Check(put.Bind(1, r.Start)
                .Bind(2, r.End)
                .Bind(3, std::string(ResetOutcomeLabel(r.Outcome)))
                .Bind(4, r.Text)
                .Run(),
            db, "reset");
    }
  });
}

std::unique_ptr<history::HistoryStore> OpenStore(const std::string& dir, const Scenario& scenario,
                                                 std::function<WallMs()> clock) {
  history::StoreOptions options;
  options.RetentionDays = scenario.RetentionDays;
  options.Clock = std::move(clock);
  std::string error;
  auto store = history::HistoryStore::Open(dir, options, error);
  if (!store) throw std::runtime_error(error);
  return store;
}

// What the file holds and how it is laid out (read after the writer's pass).
void Count(const std::string& path, Scenario& scenario) {
  Database db;
  Check(db.Open(path, SQLITE_OPEN_READONLY), db, "open " + path);
  for (const char* table : {"result", "minute", "hour", "outage", "reset"}) {
    const auto count = db.QueryInt((std::string("SELECT count(*) FROM ") + table).c_str());
    Check(count.has_value(), db, table);
    scenario.Rows[table] = *count;
  }
  // Where the pages go, where SQLite has its dbstat table.
  Statement tables(db.Handle(), R"sql(
    SELECT CASE name WHEN 'result_t' THEN 'result' WHEN 'outage_start' THEN 'outage'
             WHEN 'reset_start' THEN 'reset' ELSE name END, sum(pgsize)
    FROM dbstat GROUP BY 1)sql");
  while (tables.Valid() && tables.Step()) {
    scenario.TableMiB[tables.Text(0)] = static_cast<double>(tables.Int(1)) / 1048576.0;
  }
  scenario.Pages = db.QueryInt("PRAGMA page_count").value_or(0);
  scenario.FreePages = db.QueryInt("PRAGMA freelist_count").value_or(0);
  scenario.PageSize = db.QueryInt("PRAGMA page_size").value_or(0);
}

// The watching from `from` to `now` given to the writer as the program gives
// it: every result and reset session through the observer calls, in time
// order, its clock following; a commit and a folding and pruning pass at
// the end of every hour.
void Drive(history::HistoryStore& store, Watching& watching, std::atomic<WallMs>& clock,
           WallMs from, WallMs now) {
  const auto defaults = Edition104Defaults();
  HostIdentities hosts;
  for (size_t row = 0; row < hosts.size(); ++row) {
    hosts[row] = {defaults.HostAddresses[row], watching.Names()[row], kResetEnabled[row]};
  }
  store.HostsChanged(hosts);
  struct Event {
    WallMs Time = 0;
    int32_t Host = -1;
    int64_t RttMs = -1;
    const ResetRow* Reset = nullptr;  // a reset session's start or end
    bool End = false;
  };
  std::vector<Event> events;
  for (WallMs hour = from; hour < now; hour += kHourMs) {
    const WallMs to = std::min(hour + kHourMs, now);
    events.clear();
    for (int32_t host = 0; host < kHostCount; ++host) {
      watching.Probes(host, hour, to, [&](const Probe& p) {
        events.push_back({p.Time, host, p.RttMs});
      });
    }
    for (const ResetRow& r : watching.Resets()) {
      if (r.Start >= hour && r.Start < to) events.push_back({r.Start, -1, -1, &r, false});
      if (r.Start >= from && r.End >= hour && r.End < to)
        events.push_back({r.End, -1, -1, &r, true});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.Time < b.Time; });
    for (const Event& e : events) {
      if (e.Reset == nullptr) {
        store.ProbeResult(e.Host, e.Time, static_cast<int32_t>(e.RttMs));
      } else if (!e.End) {
        store.ResetStarted(e.Time);
      } else {
        store.ResetEnded(e.Time, e.Reset->Outcome, e.Reset->Text);
      }
    }
    clock = to;
    store.Maintain();
    store.Flush();
  }
}

// pingard-headless --outages in the directory, with an empty environment and
// standard output to a file; its wall time from start to end.
double TimeOutages(const testlab::TempDirectory& dir, int64_t& lines) {
  testsupport::ChildOptions options = testsupport::HeadlessOptions(dir.Path(), {"--outages"});
  options.OutputFile = dir.File("outages.csv");
  options.Errors = testsupport::ErrorOutput::File;
  options.ErrorFile = dir.File("outages.err");
  options.DiesWithStarter = true;
  const double start = NowMs();
  testsupport::ChildProcess program(options);
  int status = 0;
  if (!program.WaitExit(30'000, status)) throw std::runtime_error("--outages did not end");
  const double ms = NowMs() - start;
  if (status != 0) {
    throw std::runtime_error("--outages ended with status " + std::to_string(status) + ": " +
                             ReadText(dir.File("outages.err")));
  }
  const std::string csv = ReadText(dir.File("outages.csv"));
  lines = std::count(csv.begin(), csv.end(), '\n');
  return ms;
}

constexpr double kTraySettleMs = 3000;  // after start-up, before the window opens
constexpr double kTrayOpenMs = 5000;    // the window open, the event loop running

bool HaveTrayProbe() {
  return std::strlen(PINGARD_TRAY_HISTORY_PROBE_PATH) > 0;
}

// The tray program in the directory (pingard_tray_history_probe: made as the
// tray program makes itself), watching four loopback hosts that answer, so
// the reset rule never fires; it opens its history window on "30 dní" and
// all hosts and prints its memory before and after. Started with an empty
// environment but for the offscreen platform, like the footprint's tray.
void MeasureTray(testlab::TempDirectory& dir, Scenario& scenario, bool smoke) {
  testsupport::HeadlessConfig config;
  config.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  config.Names = {"host1", "host2", "host3", "host4"};
  config.Timeouts = {1000, 1000, 1000, 1000};
  config.DoReset = {kResetEnabled[0], kResetEnabled[1], kResetEnabled[2], kResetEnabled[3]};
  config.MaxTimeouts = kMaxTimeouts;
  config.PingInterval = static_cast<int32_t>(kPaceMs);
  config.ResetHost = "127.0.0.1";
  dir.WriteFile("watchdog.ini", testsupport::WatchdogIni(config), 0600);
  ::mkdir(dir.File("run").c_str(), 0700);
  const double settleMs = smoke ? 1500 : kTraySettleMs;
  const double openMs = smoke ? 2000 : kTrayOpenMs;
  testsupport::ChildOptions options;
  options.Program = "/usr/bin/env";
  options.Arguments = {"-i",
                       "QT_QPA_PLATFORM=offscreen",
                       "XDG_RUNTIME_DIR=" + dir.File("run"),
                       "HOME=" + dir.Path(),
                       PINGARD_TRAY_HISTORY_PROBE_PATH,
                       Fixed(settleMs, 0),
                       Fixed(openMs, 0)};
  options.Directory = dir.Path();
  options.OutputFile = dir.File("tray.txt");
  options.Errors = testsupport::ErrorOutput::File;
  options.ErrorFile = dir.File("tray.err");
  options.DiesWithStarter = true;
  testsupport::ChildProcess program(options);
  int status = 0;
  if (!program.WaitExit(settleMs + openMs + 20'000, status)) {
    throw std::runtime_error("the tray program with its history window did not end");
  }
  std::istringstream lines(ReadText(dir.File("tray.txt")));
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      scenario.Tray[line.substr(0, tab)] = std::stoll(line.substr(tab + 1));
    }
  }
  if (status != 0 || scenario.Tray["reader_open"] != 1 || scenario.Tray["open_hwm_kb"] <= 0) {
    throw std::runtime_error("the tray program with its history window ended with status " +
                             std::to_string(status) + ": " + ReadText(dir.File("tray.err")));
  }
  scenario.TrayMeasured = true;
  scenario.TraySettleMs = settleMs;
  scenario.TrayOpenMs = openMs;
}

void Measure(Scenario& scenario, WallMs now, int outageRuns, bool smoke) {
  testlab::TempDirectory dir;
  // pingard-headless reads no watchdog.ini for --outages; should it ever
  // start watching instead, it finds loopback hosts, not the defaults.
  testsupport::HeadlessConfig guard;
  guard.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  dir.WriteFile("watchdog.ini", testsupport::WatchdogIni(guard), 0600);
  const std::string path = history::HistoryPath(dir.Path());
  const WallMs watchedFrom = now - int64_t{scenario.WatchedDays} * kDayMs;
  const WallMs seam = now - scenario.DrivenMs;
  Watching watching(watchedFrom, seam, now, 20261216 + static_cast<uint64_t>(scenario.WatchedDays));
  std::atomic<WallMs> clock{seam};
  const auto storeClock = [&clock] { return clock.load(); };
  // The file and its schema as the writer makes them.
  OpenStore(dir.Path(), scenario, storeClock).reset();
  const double fillStart = NowMs();
  Fill(path, scenario, watching, watchedFrom, seam);
  scenario.FillS = (NowMs() - fillStart) / 1000.0;
  {
    // Opened again: the pass after opening folds and prunes what came since
    // the last one. Then the writer is given the rest of the watching.
    const double passStart = NowMs();
    auto store = OpenStore(dir.Path(), scenario, storeClock);
    store->Maintain();
    store->Flush();
    scenario.PassMs = NowMs() - passStart;
    const double driveStart = NowMs();
    Drive(*store, watching, clock, seam, now);
    scenario.DriveS = (NowMs() - driveStart) / 1000.0;
    scenario.WalMiB = FileMiB(path + "-wal");
    scenario.OpenMiB = FileMiB(path) + scenario.WalMiB;
  }
  scenario.ClosedMiB = FileMiB(path) + FileMiB(path + "-wal");
  Count(path, scenario);
  scenario.DrivenOutagesMade = std::count_if(watching.Outages().begin(), watching.Outages().end(),
                                             [&](const OutageRow& o) { return o.Start >= seam; });
  {
    Database db;
    Check(db.Open(path, SQLITE_OPEN_READONLY), db, "open " + path);
    Statement kept(db.Handle(), "SELECT count(*) FROM outage WHERE start_ms >= ?");
    Check(kept.Valid() && kept.Bind(1, seam).Step(), db, "outages kept");
    scenario.DrivenOutagesKept = kept.Int(0);
  }
  const int64_t expected = scenario.Rows["outage"] + 1;  // and the header
  for (int run = 0; run < outageRuns; ++run) {
    int64_t lines = 0;
    scenario.OutagesMs.push_back(TimeOutages(dir, lines));
    if (lines != expected) {
      throw std::runtime_error("--outages printed " + std::to_string(lines) + " lines, not " +
                               std::to_string(expected));
    }
    scenario.OutageLines = lines;
  }
  if (scenario.HasGoals && HaveTrayProbe()) MeasureTray(dir, scenario, smoke);
}

std::string DrivenText(WallMs ms) {
  return ms % kDayMs == 0 ? std::to_string(ms / kDayMs) + " days"
                          : std::to_string(ms / kHourMs) + " hours";
}

void Describe(Section& section, const std::vector<Scenario>& scenarios, int outageRuns) {
  const Scenario& year = scenarios.front();
  const Scenario& steady = scenarios.back();
  section.Text()
      << "## 5. The history's size, reading time and window\n\n"
      << "What " << year.Name
      << " of watching with the defaults leaves in `history.db`: four "
         "hosts, a probe every 2000 ms each, resets enabled for hosts 1 to 3, `RetentionDays` "
      << year.RetentionDays
      << ". The time is not waited for. The history's writer creates the file (its own schema); "
         "then the rows up to the last "
      << DrivenText(year.DrivenMs)
      << " are written with SQL, one transaction per table, as the writer leaves them 50 "
         "minutes after its hourly pass: the results of the 2 days and 50 minutes before "
         "that moment, "
         "the per-minute rows back to 30 days, hourly rows for the rest, the outages and reset "
         "sessions. The writer then opens the file with its clock at that moment and runs the "
         "pass it runs after opening; the last "
      << DrivenText(year.DrivenMs)
      << " it is given as the program gives them (every result and reset session through "
         "its observer calls, its outages derived from the results by its own tracker), its "
         "clock stepping an hour at a time, with a commit and a folding and pruning pass at "
         "each step, so that its own deleting and reusing of pages shapes the file as it would. "
         "The size is measured at the end, the writer still open (database and `-wal`), and "
         "once it has closed the file.\n\n"
      << "The watching: round trips of 1 to 21 ms by host plus an exponential jitter (mean "
         "3 ms) and 1% spikes of up to 250 ms; 2% of the probes lost at random (never two in a "
         "row) and every probe of a host in an outage. About 3 host outages a day (10 s to 15 "
         "min, one host at random) and a link outage about every 3 days (hosts 1 to 3 down "
         "together, 1 to 15 min), each with reset sessions: the first after 5 failed probes, "
         "another every 3 minutes while the link stays down (85% \"Reset OK\", the others "
         "failures). The steady state is the same watching over its whole retention "
      << "(" << steady.WatchedDays << " days watched, hourly rows back to " << steady.RetentionDays
      << " days): once its windows are full, the file grows no more.\n\n"
      << "`pingard-headless --outages` then runs " << outageRuns
      << " times in the directory with an empty environment (`env -i`), standard output to a "
         "file; the time is from its start to its end, and each run must print the header and "
         "one line per outage kept.\n\n"
      << "The tray program is then started in the same directory (`env -i` with only "
         "`QT_QPA_PLATFORM=offscreen`, `XDG_RUNTIME_DIR` and `HOME`), as "
         "`pingard_tray_history_probe`: the tray program of edition 1.04 made as `pingard` "
         "makes itself (its window, controller, outage tracker and history writer), watching "
         "four hosts on 127.0.0.1 to 127.0.0.4 that answer (every 2000 ms, resets enabled for "
         "hosts 1 to 3, the reset host on loopback; the reset rule never fires). "
      << Fixed((year.TrayMeasured ? year.TraySettleMs : kTraySettleMs) / 1000, 1)
      << " s after start-up it opens its history window as the menu's \"Historie\" does, "
         "chooses \"30 dní\" and \"Všechny adresy\" (the graph of all hosts over 30 days, the "
         "outages of those days in the table) and lets its event loop run "
      << Fixed((year.TrayMeasured ? year.TrayOpenMs : kTrayOpenMs) / 1000, 1)
      << " s; `VmHWM` and `VmRSS` from `/proc/self/status` are read just before the window "
         "opens and at the end, with it still open.\n\n"
      << "Goals: `history.db` (with `-wal`) under 64 MiB after " << year.Name
      << "; `--outages` over it in under 1 s (median); peak RSS of the tray program with its "
         "history window open on the 30 days of all hosts under 64 MiB.\n\n";

  std::vector<std::vector<std::string>> rows;
  const auto cell = [](const Scenario& s, const char* table) {
    const auto mib = s.TableMiB.find(table);
    return std::to_string(s.Rows.at(table)) +
           (mib == s.TableMiB.end() ? "" : " (" + Fixed(mib->second, 2) + " MiB)");
  };
  for (const Scenario& s : scenarios) {
    rows.push_back({s.Name + " (" + std::to_string(s.WatchedDays) + " days watched)",
                    cell(s, "result"), cell(s, "minute"), cell(s, "hour"), cell(s, "outage"),
                    cell(s, "reset")});
  }
  section.Text() << "Rows at the end (and the pages each table takes with its index):\n\n"
                 << MarkdownTable({"history", "result", "minute", "hour", "outage", "reset"}, rows);
  rows.clear();
  for (const Scenario& s : scenarios) {
    rows.push_back({s.Name, Fixed(s.OpenMiB, 2), Fixed(s.WalMiB, 2), Fixed(s.ClosedMiB, 2),
                    std::to_string(s.Pages) + " × " + std::to_string(s.PageSize) + " B",
                    std::to_string(s.FreePages), Fixed(s.FillS, 1), Fixed(s.PassMs, 0),
                    Fixed(s.DriveS, 1), MedianRange(s.OutagesMs, 1)});
  }
  section.Text() << "\nSizes and times:\n\n"
                 << MarkdownTable(
                        {"history", "open: db + -wal MiB", "of it -wal MiB", "closed MiB", "pages",
                         "free pages", "rows written in s", "pass after opening ms",
                         "writer given the rest in s", "`--outages` ms, median (min–max)"},
                        rows)
                 << "\nThe times but that of `--outages` are how long the setting up took, not "
                    "goals.\n\n";
  if (year.TrayMeasured) {
    const auto mib = [&](const char* key) {
      return Fixed(static_cast<double>(year.Tray.at(key)) / 1024.0, 2);
    };
    section.Text()
        << "The tray program over " << year.Name << "'s history:\n\n"
        << MarkdownTable({"history window", "peak RSS (VmHWM) MiB", "RSS (VmRSS) MiB"},
                         {{"closed (before it opened)", mib("closed_hwm_kb"), mib("closed_rss_kb")},
                          {"open, 30 days, all hosts", mib("open_hwm_kb"), mib("open_rss_kb")}})
        << "\nIts table showed " << year.Tray.at("outages_shown") << " outages of the 30 days.\n\n";
  } else {
    section.Text() << "Tray program not built (no Qt): not measured with its history window.\n\n";
  }
  section.Text() << "Check: over the stretch given to the writer, its tracker recorded";
  for (const Scenario& s : scenarios) {
    section.Text() << (&s == &scenarios.front() ? " " : "; ") << s.DrivenOutagesKept
                   << " outages from the results where " << s.DrivenOutagesMade
                   << " were simulated (" << s.Name << ")";
  }
  section.Text() << ".\n\n";
}

// Two years of a watching that goes down often: outages spread evenly over
// the default retention, each a minute long with one reset session inside
// it, every third of them the link's (with its two hosts' outages around
// it); one still under way at the end.
struct ManyOutages {
  int64_t Outages = 0;
  int64_t Resets = 0;
  std::vector<double> Ms;
};

ManyOutages MeasureManyOutages(WallMs now, int64_t outages, int runs) {
  testlab::TempDirectory dir;
  testsupport::HeadlessConfig guard;
  guard.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  dir.WriteFile("watchdog.ini", testsupport::WatchdogIni(guard), 0600);
  Scenario schema{"two years", kDefaultHistoryRetentionDays, kDefaultHistoryRetentionDays,
                  history::kRawKeptMs, false};
  OpenStore(dir.Path(), schema, [now] { return now; }).reset();
  const std::string path = history::HistoryPath(dir.Path());
  ManyOutages many;
  {
    Database db;
    Check(db.Open(path, SQLITE_OPEN_READWRITE), db, "open " + path);
    Check(db.Exec("BEGIN"), db, "begin");
    Statement outage(db.Handle(),
                     "INSERT INTO outage(start_ms, end_ms, scope, host, names) VALUES(?,?,?,?,?)");
    Statement reset(
        db.Handle(),
        "INSERT INTO reset(start_ms, end_ms, outcome, text) VALUES(?,?,'ok','Reset OK')");
    Check(outage.Valid() && reset.Valid(), db, "prepare");
    const WallMs begin = now - int64_t{kDefaultHistoryRetentionDays} * kDayMs;
    const WallMs step = (now - begin) / outages;
    for (int64_t n = 0; n < outages; ++n) {
      const WallMs start = begin + n * step;
      const bool last = n + 1 == outages;
      const bool link = n % 3 == 0;
      Check(outage.Bind(1, start)
                .Bind(2, last ? std::nullopt : std::optional<int64_t>(start + 60'000))
                .Bind(3, std::string(link ? "link" : "host"))
                .Bind(4, int64_t{link ? -1 : n % 4})
                .Bind(5, std::string(link ? "gw\nisp" : "gw"))
                .Run(),
            db, "outage");
      Check(reset.Bind(1, start + 10'000).Bind(2, start + 40'000).Run(), db, "reset");
      ++many.Resets;
    }
    Check(db.Exec("COMMIT"), db, "commit");
    many.Outages = outages;
  }
  for (int run = 0; run < runs; ++run) {
    int64_t lines = 0;
    many.Ms.push_back(TimeOutages(dir, lines));
    if (lines != outages + 1) {
      throw std::runtime_error("--outages printed " + std::to_string(lines) + " lines, not " +
                               std::to_string(outages + 1));
    }
  }
  return many;
}

// Hosts probed without a pause (PingInterval 0): about 40,000 results a
// second, given to the writer with its clock at that pace; the largest size
// of history.db with its -wal after each 40,000 results (a second's worth).
struct FullPace {
  int64_t Results = 0;
  double LargestMiB = 0;
  double EndMiB = 0;
  double WrittenS = 0;
};

FullPace MeasureFullPace(int64_t results) {
  testlab::TempDirectory dir;
  history::StoreOptions options;
  const WallMs start = 1'797'391'588'000;
  options.Clock = [start] { return start; };
  std::string error;
  auto store = history::HistoryStore::Open(dir.Path(), options, error);
  if (!store) throw std::runtime_error(error);
  const std::string path = history::HistoryPath(dir.Path());
  const auto size = [&] {
    struct stat db {};
    struct stat wal {};
    const double bytes = (stat(path.c_str(), &db) == 0 ? double(db.st_size) : 0) +
                         (stat((path + "-wal").c_str(), &wal) == 0 ? double(wal.st_size) : 0);
    return bytes / (1 << 20);
  };
  FullPace pace;
  pace.Results = results;
  const auto began = std::chrono::steady_clock::now();
  for (int64_t n = 0; n < results; ++n) {
    store->ProbeResult(static_cast<int32_t>(n % 4), start - results / 40 + n / 40,
                       static_cast<int32_t>(1 + n % 20));
    if (n % 40'000 == 39'999) {
      store->Flush();
      pace.LargestMiB = std::max(pace.LargestMiB, size());
    }
  }
  store->Flush();
  pace.WrittenS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  pace.LargestMiB = std::max(pace.LargestMiB, size());
  pace.EndMiB = size();
  return pace;
}

}  // namespace

void CompareHistory(const RunSettings& run, Section& section) {
  using namespace std::chrono;
  const WallMs now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const int outageRuns = run.Smoke ? 2 : 5;
  std::vector<Scenario> scenarios;
  if (run.Smoke) {
    scenarios = {{"a week", 7, kDefaultHistoryRetentionDays, 2 * kHourMs, true},
                 {"steady state", 5, 4, 2 * kHourMs, false}};
  } else {
    scenarios = {{"a year", 365, kDefaultHistoryRetentionDays, history::kRawKeptMs, true},
                 {"steady state", kDefaultHistoryRetentionDays + 1, kDefaultHistoryRetentionDays,
                  history::kRawKeptMs, false}};
  }
  section.Tsv()
      << "history\twatched_days\tretention_days\tdriven_ms\tresult\tminute\thour\toutage\t"
         "reset\tpages\tfree_pages\tpage_size\topen_mib\twal_mib\tclosed_mib\tfill_s\t"
         "pass_ms\tdrive_s\tdriven_outages_made\tdriven_outages_kept\toutages_ms\t"
         "tray_closed_hwm_kb\ttray_closed_rss_kb\ttray_open_hwm_kb\ttray_open_rss_kb\t"
         "tray_outages_shown\n";
  for (Scenario& s : scenarios) {
    Measure(s, now, outageRuns, run.Smoke);
    std::string times;
    for (const double ms : s.OutagesMs) {
      if (!times.empty()) times += ',';
      times += Fixed(ms, 2);
    }
    section.Tsv() << s.Name << "\t" << s.WatchedDays << "\t" << s.RetentionDays << "\t"
                  << s.DrivenMs << "\t" << s.Rows["result"] << "\t" << s.Rows["minute"] << "\t"
                  << s.Rows["hour"] << "\t" << s.Rows["outage"] << "\t" << s.Rows["reset"] << "\t"
                  << s.Pages << "\t" << s.FreePages << "\t" << s.PageSize << "\t" << s.OpenMiB
                  << "\t" << s.WalMiB << "\t" << s.ClosedMiB << "\t" << s.FillS << "\t" << s.PassMs
                  << "\t" << s.DriveS << "\t" << s.DrivenOutagesMade << "\t" << s.DrivenOutagesKept
                  << "\t" << times;
    for (const char* key :
         {"closed_hwm_kb", "closed_rss_kb", "open_hwm_kb", "open_rss_kb", "outages_shown"}) {
      section.Tsv() << "\t" << (s.TrayMeasured ? std::to_string(s.Tray.at(key)) : "");
    }
    section.Tsv() << "\n";
  }
  Describe(section, scenarios, outageRuns);
  const ManyOutages many = MeasureManyOutages(now, run.Smoke ? 20'000 : 100'000, outageRuns);
  section.Text() << "Many outages: " << many.Outages << " outages spread evenly over "
                 << kDefaultHistoryRetentionDays
                 << " days (a minute each, every third the link's, the last still under way), "
                    "each with one reset session inside it ("
                 << many.Resets << " in all), written with SQL; `pingard-headless --outages` "
                 << "over them, " << outageRuns << " runs as above: " << MedianRange(many.Ms, 1)
                 << " ms, median (min–max).\n\n";
  const FullPace pace = MeasureFullPace(run.Smoke ? 400'000 : 2'400'000);
  section.Text() << "Hosts probed without a pause (`PingInterval` 0, about 40,000 results a "
                    "second): "
                 << pace.Results
                 << " results given to the writer with `MaxSizeMiB` 64, its clock at that pace "
                    "(written in "
                 << Fixed(pace.WrittenS, 1) << " s); `history.db` with `-wal` was at most "
                 << Fixed(pace.LargestMiB, 2) << " MiB (measured after each 40,000), "
                 << Fixed(pace.EndMiB, 2) << " MiB at the end.\n\n";
  section.Tsv() << "full_pace_results\tlargest_mib\tend_mib\twritten_s\n"
                << pace.Results << "\t" << pace.LargestMiB << "\t" << pace.EndMiB << "\t"
                << pace.WrittenS << "\n";
  section.Add({.Name = "`history.db` with `-wal` at `PingInterval` 0 after " +
                       std::to_string(pace.Results) + " results",
               .Unit = "MiB",
               .Decimals = 2,
               .Ours = pace.LargestMiB,
               .Limit = 64,
               .Strict = true});
  for (const Scenario& s : scenarios) {
    if (!s.HasGoals) continue;
    section.Add({.Name = "`history.db` with `-wal` after " + s.Name + " (4 hosts every 2 s)",
                 .Unit = "MiB",
                 .Decimals = 2,
                 .Ours = s.OpenMiB,
                 .Limit = 64,
                 .Strict = true});
    section.Add({.Name = "`pingard-headless --outages` over " + s.Name + "'s history (median)",
                 .Unit = "ms",
                 .Decimals = 1,
                 .Ours = Median(s.OutagesMs),
                 .Limit = 1000,
                 .Strict = true});
    if (&s == &scenarios.front()) {
      section.Add({.Name = "`pingard-headless --outages` over two years with " +
                           std::to_string(many.Outages) + " outages (median)",
                   .Unit = "ms",
                   .Decimals = 1,
                   .Ours = Median(many.Ms),
                   .Limit = 1000,
                   .Strict = true});
    }
    if (s.TrayMeasured) {
      section.Add({.Name = "peak RSS of the tray program (offscreen) with its history window "
                           "open on " +
                           s.Name + "'s history (30 days, all hosts)",
                   .Unit = "MiB",
                   .Decimals = 2,
                   .Ours = static_cast<double>(s.Tray.at("open_hwm_kb")) / 1024.0,
                   .Limit = 64,
                   .Strict = true});
    }
  }
}

}  // namespace pingard::bench
