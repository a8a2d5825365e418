#include "ui/tray_status.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <utility>

#include "ui/czech_text.h"
#include "ui/legacy_text.h"

namespace pingard {

namespace {

QString LossText(int64_t probes, int64_t lost) {
  if (probes == 0) return QStringLiteral("Ztráta za 10 min: zatím bez výsledků");
  const double percent = 100.0 * static_cast<double>(lost) / static_cast<double>(probes);
  // A few lost probes among many must not read as no loss at all.
  const QString value = (lost > 0 && percent < 1.0)
                            ? QStringLiteral("méně než 1")
                            : QString::number(static_cast<int64_t>(std::lround(percent)));
  return QStringLiteral("Ztráta za 10 min: %1 %").arg(value);
}

}  // namespace

QString TrayToolTipText(const TrayStatusFacts& facts, const QTimeZone& zone) {
  QStringList lines{QStringLiteral("Pingard")};
  if (!facts.AnyResult) {
    lines << QStringLiteral("Zatím žádné výsledky");
  } else if (facts.Silent.empty()) {
    lines << QStringLiteral("Všechny adresy odpovídají");
  } else {
    QStringList names;
    for (const std::string& name : facts.Silent) names << DisplayText(name);
    lines << QStringLiteral("Neodpovídá: %1").arg(names.join(QStringLiteral(", ")));
  }
  lines << LossText(facts.RecentProbes, facts.RecentLost);
  if (facts.ResetSince) {
    lines << QStringLiteral("Restart probíhá od %1").arg(TimeOfDayText(*facts.ResetSince, zone));
  } else if (facts.LastResetTime) {
    lines << QStringLiteral("Poslední restart: %1, %2")
                 .arg(MomentText(*facts.LastResetTime, zone),
                      QString::fromStdString(facts.LastResetText));
  } else {
    lines << QStringLiteral("Poslední restart: zatím žádný");
  }
  if (facts.PausedUntil) lines << ResetsPausedText(*facts.PausedUntil, zone);
  return lines.join(QLatin1Char('\n'));
}

QString ResetsPausedText(WallMs until, const QTimeZone& zone) {
  const QString time = QDateTime::fromMSecsSinceEpoch(until, zone).toString(QStringLiteral("H:mm"));
  return QStringLiteral("Restarty pozastaveny do %1").arg(time);
}

void TrayStatus::HostsChanged(const HostIdentities& hosts) {
  for (size_t n = 0; n < hosts_.size(); ++n) {
    HostState& state = hosts_[n];
    // A changed address is another host: what the old one did says nothing.
    if (state.Address != hosts[n].Address) state.LastAnswered.reset();
    state.Address = hosts[n].Address;
    state.Name = hosts[n].DisplayName;
  }
  Changed();
}

void TrayStatus::ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) {
  if (host < 0 || host >= kHostCount) return;
  const bool answered = roundTripMs >= 0;
  hosts_[static_cast<size_t>(host)].LastAnswered = answered;
  anyResult_ = true;

  const WallMs second = time - time % 1000;
  if (seconds_.empty() || seconds_.back().Start < second) {
    seconds_.push_back(Second{second, 0, 0});
  }
  // A clock set back lands in the newest second rather than reordering.
  Second& slot = seconds_.back();
  ++slot.Probes;
  if (!answered) ++slot.Lost;
  while (!seconds_.empty() && seconds_.front().Start <= time - kRecentMs) seconds_.pop_front();
  Changed();
}

void TrayStatus::ResetStarted(WallMs time) {
  resetSince_ = time;
  Changed();
}

void TrayStatus::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  (void)outcome;
  resetSince_.reset();
  lastResetTime_ = time;
  lastResetText_ = text;
  Changed();
}

void TrayStatus::SetResetsPausedUntil(std::optional<WallMs> until) {
  if (resetsPausedUntil_ == until) return;
  resetsPausedUntil_ = until;
  Changed();
}

TrayStatusFacts TrayStatus::Facts() const {
  TrayStatusFacts facts;
  facts.AnyResult = anyResult_;
  for (const HostState& host : hosts_) {
    if (host.LastAnswered == false) facts.Silent.push_back(host.Name);
  }
  for (const Second& s : seconds_) {
    facts.RecentProbes += s.Probes;
    facts.RecentLost += s.Lost;
  }
  facts.ResetSince = resetSince_;
  facts.LastResetTime = lastResetTime_;
  facts.LastResetText = lastResetText_;
  facts.PausedUntil = resetsPausedUntil_;
  return facts;
}

}  // namespace pingard
