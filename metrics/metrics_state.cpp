#include "metrics/metrics_state.h"

#include <cinttypes>
#include <cstdio>

#include "core/legacy_text.h"

namespace pingard {

namespace {

constexpr std::array<ResetOutcome, 5> kOutcomes = {
    ResetOutcome::Ok, ResetOutcome::ConnectFailed, ResetOutcome::StepFailed,
    ResetOutcome::MethodFailed, ResetOutcome::Cancelled};
constexpr std::array<RecoveryVerdict, 2> kVerdicts = {RecoveryVerdict::Helped,
                                                      RecoveryVerdict::NotHelped};

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out.append("# HELP ").append(name).append(" ").append(help);
  out.append("\n# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Sample(std::string& out, const char* name, const std::string& labels,
            const std::string& value) {
  out.append(name).append("{").append(labels).append("} ").append(value).append("\n");
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  const std::string text = DisplayTextUtf8(value);
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

MetricsState::MetricsState(const HostIdentities& hosts) {
  SetHosts(hosts);
}

void MetricsState::HostsChanged(const HostIdentities& hosts) {
  const std::lock_guard lock(mutex_);
  SetHosts(hosts);
}

void MetricsState::SetHosts(const HostIdentities& hosts) {
  for (size_t i = 0; i < hosts.size(); ++i) {
    HostRow& row = counted_.Hosts[i];
    if (row.Identity.Address == hosts[i].Address &&
        row.Identity.DisplayName == hosts[i].DisplayName && row.Identity.Check == hosts[i].Check) {
      row.Identity = hosts[i];
      continue;
    }
    row = HostRow{};
    row.Identity = hosts[i];
  }
}

void MetricsState::ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) {
  (void)time;
  if (host < 0 || host >= kHostCount) return;
  const std::lock_guard lock(mutex_);
  HostRow& row = counted_.Hosts[static_cast<size_t>(host)];
  row.HasResult = true;
  ++row.Probes;
  row.Answered = roundTripMs >= 0;
  if (row.Answered) {
    row.RoundTripMs = roundTripMs;
    row.Consecutive = 0;
  } else {
    ++row.Failures;
    ++row.Consecutive;
  }
}

void MetricsState::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  (void)time, (void)text;
  const std::lock_guard lock(mutex_);
  for (size_t i = 0; i < kOutcomes.size(); ++i) {
    if (kOutcomes[i] == outcome) ++counted_.Resets[i];
  }
}

void MetricsState::ResetJudged(WallMs time, const ResetJudgement& judgement) {
  (void)time;
  if (judgement.Step < 1 || judgement.Step > kMaxResetSteps) return;
  const std::lock_guard lock(mutex_);
  auto& counts = counted_.Verdicts[static_cast<size_t>(judgement.Step - 1)];
  for (size_t i = 0; i < kVerdicts.size(); ++i) {
    if (kVerdicts[i] == judgement.Verdict) ++counts[i];
  }
}

void MetricsState::DegradedChanged(WallMs time, const DegradedState& state) {
  (void)time;
  const std::lock_guard lock(mutex_);
  counted_.Degraded = state.Degraded;
}

std::string MetricsState::Render() const {
  Snapshot copy;
  {
    const std::lock_guard lock(mutex_);
    copy = counted_;
  }

  // Rows without an address are not watched and have no series.
  std::array<std::string, kHostCount> labels;
  for (size_t i = 0; i < labels.size(); ++i) {
    const HostIdentity& identity = copy.Hosts[i].Identity;
    if (identity.Address.empty()) continue;
    labels[i] = "host=\"" + EscapeLabelValue(identity.Address) + "\",name=\"" +
                EscapeLabelValue(identity.DisplayName) + "\",check=\"" +
                HostCheckName(identity.Check) + "\"";
  }
  const auto eachHost = [&](auto&& write) {
    for (size_t i = 0; i < labels.size(); ++i) {
      if (!labels[i].empty()) write(copy.Hosts[i], labels[i]);
    }
  };

  std::string out;
  out.reserve(2048);
  // A host without a result yet has no up or round-trip sample: nothing is
  // known about it, and a 0 would read as "down".
  Family(out, "pingard_up", "gauge", "1 when the host's last probe was answered, else 0.");
  eachHost([&](const HostRow& row, const std::string& label) {
    if (row.HasResult) Sample(out, "pingard_up", label, row.Answered ? "1" : "0");
  });
  Family(out, "pingard_rtt_seconds", "gauge",
         "Round trip of the host's last probe; absent while that probe went unanswered.");
  eachHost([&](const HostRow& row, const std::string& label) {
    if (!row.HasResult || !row.Answered) return;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId32 ".%03" PRId32, row.RoundTripMs / 1000,
                  row.RoundTripMs % 1000);
    Sample(out, "pingard_rtt_seconds", label, text);
  });
  Family(out, "pingard_probes_total", "counter", "Probes of the host that have ended.");
  eachHost([&](const HostRow& row, const std::string& label) {
    Sample(out, "pingard_probes_total", label, std::to_string(row.Probes));
  });
  Family(out, "pingard_probe_failures_total", "counter",
         "Probes of the host that got no answer in time.");
  eachHost([&](const HostRow& row, const std::string& label) {
    Sample(out, "pingard_probe_failures_total", label, std::to_string(row.Failures));
  });
  Family(out, "pingard_consecutive_failures", "gauge",
         "Probes of the host that failed since its last answer.");
  eachHost([&](const HostRow& row, const std::string& label) {
    Sample(out, "pingard_consecutive_failures", label, std::to_string(row.Consecutive));
  });
  Family(out, "pingard_degraded", "gauge",
         "1 while the link is degraded (every reset-enabled host losing or slow over its "
         "window, or down, and not all down), else 0.");
  out.append("pingard_degraded ").append(copy.Degraded ? "1" : "0").append("\n");
  Family(out, "pingard_resets_total", "counter", "Resets of the access point, by outcome.");
  for (size_t i = 0; i < kOutcomes.size(); ++i) {
    // Only restart methods other than telnet fail this way, and only the
    // user cancels: each series appears with its first such end.
    if ((kOutcomes[i] == ResetOutcome::MethodFailed || kOutcomes[i] == ResetOutcome::Cancelled) &&
        copy.Resets[i] == 0) {
      continue;
    }
    Sample(out, "pingard_resets_total",
           std::string("outcome=\"") + ResetOutcomeLabel(kOutcomes[i]) + "\"",
           std::to_string(copy.Resets[i]));
  }
  Family(out, "pingard_reset_verdicts_total", "counter",
         "Resets that ended \"Reset OK\", by whether the link was back in time, and by step.");
  // A step's series appear with its first judgement: most ladders have one step.
  for (size_t step = 0; step < copy.Verdicts.size(); ++step) {
    for (size_t i = 0; i < kVerdicts.size(); ++i) {
      if (copy.Verdicts[step][i] == 0) continue;
      Sample(out, "pingard_reset_verdicts_total",
             std::string("verdict=\"") + RecoveryVerdictLabel(kVerdicts[i]) + "\",step=\"" +
                 std::to_string(step + 1) + "\"",
             std::to_string(copy.Verdicts[step][i]));
    }
  }
  return out;
}

}  // namespace pingard
