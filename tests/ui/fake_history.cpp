#include "tests/ui/fake_history.h"

#include <cmath>

namespace pingard::test {

namespace {

class FakeReader : public IHistoryReader {
 public:
  explicit FakeReader(FakeHistory& history) : history_(history) { ++history_.LiveReaders; }
  ~FakeReader() override { --history_.LiveReaders; }

  std::vector<OutageRecord> Outages(WallMs since) const override {
    history_.OutageQueries.push_back(since);
    std::vector<OutageRecord> out;
    for (const OutageRecord& r : history_.Outages) {
      if (r.Start >= since || !r.End || *r.End >= since) out.push_back(r);
    }
    return out;
  }

  std::vector<LatencyBucket> Latency(int32_t host, WallMs from, WallMs to,
                                     WallMs bucketMs) const override {
    history_.LatencyQueries.push_back({host, from, to, bucketMs});
    std::vector<LatencyBucket> out;
    const auto it = history_.Latency.find(host);
    if (it == history_.Latency.end()) return out;
    // Regrouped into the buckets asked for, as a store would do.
    for (const LatencyBucket& b : it->second) {
      if (b.Start < from || b.Start >= to) continue;
      const WallMs start = from + (b.Start - from) / bucketMs * bucketMs;
      if (out.empty() || out.back().Start != start) {
        LatencyBucket fresh = b;
        fresh.Start = start;
        out.push_back(fresh);
        continue;
      }
      LatencyBucket& m = out.back();
      const int64_t a = m.Probes - m.Lost;
      const int64_t c = b.Probes - b.Lost;
      if (c > 0) {
        m.MinMs = a > 0 ? std::min(m.MinMs, b.MinMs) : b.MinMs;
        m.MaxMs = a > 0 ? std::max(m.MaxMs, b.MaxMs) : b.MaxMs;
        m.MeanMs = (m.MeanMs * static_cast<double>(a) + b.MeanMs * static_cast<double>(c)) /
                   static_cast<double>(a + c);
      }
      m.Probes += b.Probes;
      m.Lost += b.Lost;
    }
    return out;
  }

  std::optional<int64_t> Revision() const override { return history_.Revision; }

 private:
  FakeHistory& history_;
};

}  // namespace

std::unique_ptr<IHistoryReader> FakeHistory::Reader() {
  return std::make_unique<FakeReader>(*this);
}

FakeHistory SampleHistory(WallMs now) {
  constexpr WallMs kMinute = 60 * 1000;
  FakeHistory history;
  const WallMs first = now - 24 * 60 * kMinute;
  const WallMs outageStart = now - 5 * 60 * kMinute;
  const WallMs outageEnd = outageStart + 7 * kMinute;
  for (int32_t host = 0; host < 4; ++host) {
    const double base = host == 3 ? 1.5 : 12.0 + 6.0 * host;
    for (WallMs t = first - first % kMinute; t < now; t += kMinute) {
      const double hour = static_cast<double>(t % (24 * 60 * kMinute)) / (60.0 * kMinute);
      const double busy = 1.0 + 0.8 * std::pow(std::sin(hour / 24.0 * 3.14159), 6);
      LatencyBucket b;
      b.Start = t;
      b.Probes = 20;
      b.Lost = (t >= outageStart && t < outageEnd && host != 3) ? 20 : ((t / kMinute) % 97 == 0);
      b.MeanMs = base * busy;
      b.MinMs = b.MeanMs * 0.7;
      b.MaxMs = b.MeanMs * (1.6 + 0.4 * std::sin(static_cast<double>(t / kMinute)));
      history.Latency[host].push_back(b);
    }
  }
  history.Outages = {
      {now - 40 * kMinute, now - 38 * kMinute, false, {"AP"}, 0, ""},
      {outageStart,
       outageEnd,
       true,
       {"dns.google", "one.one.one.one", "dns.quad9.net"},
       1,
       "Reset OK"},
      {outageStart - kMinute, outageEnd, false, {"dns.quad9.net"}, 0, ""},
      {now - 15 * 60 * kMinute,
       now - 15 * 60 * kMinute + 95 * 1000,
       false,
       {"one.one.one.one"},
       0,
       ""},
  };
  return history;
}

}  // namespace pingard::test
