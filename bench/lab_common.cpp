/*
 * Shared helpers for the lab comparisons: they time and pace a run, reduce its samples to figures,
 * set up hosts to probe and start the headless program. The statistics rest on Percentile, so they
 * give NaN for an empty sample. A caller starts the program with StartHeadless, then passes it to
 * WaitForRoundTrips before relying on its rows.
 */
#include "bench/lab_common.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>

namespace pingard::bench {

double NowMs() {
  return testsupport::MonotonicMs();
}

void SleepMs(double ms) {
  if (ms <= 0) return;
  const auto whole = static_cast<long>(ms);
  // 1500.25 ms becomes 1 s and 500250000 ns.
  timespec delay{whole / 1000, (whole % 1000) * 1000000L +
                                   static_cast<long>((ms - static_cast<double>(whole)) * 1e6)};
  // nanosleep writes the unslept time back into delay, so a signal does not restart the whole
  // pause.
  while (::nanosleep(&delay, &delay) == -1 && errno == EINTR) {
  }
}

double Uniform(double low, double high) {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(low, high)(generator);
}

// Takes a copy, so sorting leaves the caller's order alone. Interpolates between neighbours: for
// 10, 20, 30, 40 and p = 0.9, at is 2.7 and the result 37.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const double at = p * static_cast<double>(values.size() - 1);
  const auto low = static_cast<size_t>(std::floor(at));
  // At p = 1 there is no next element, so the last stands in for it.
  const size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

double Median(const std::vector<double>& values) {
  return Percentile(values, 0.5);
}

double Min(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

double Spread(const std::vector<double>& values) {
  return Percentile(values, 0.9) - Percentile(values, 0.1);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Base(const std::string& address) {
  // Without a dot, rfind gives npos, which wraps to 0 and yields an empty string.
  return address.substr(0, address.rfind('.') + 1);
}

AnsweringHosts::AnsweringHosts(const std::string& tag, int count, testlab::NetworkNamespace* outer)
    : Namespace(tag), Link(Namespace, outer) {
  const std::string net = Base(Link.InnerIPv4());
  for (int i = 0; i < count; ++i) {
    Addresses.push_back(net + std::to_string(i + 2));
    // Only the later addresses are added to the device: count 3 lists .2, .3 and .4 but adds .3
    // and .4.
    if (i > 0) {
      Namespace.RunOrThrow(
          {"ip", "addr", "add", Addresses.back() + "/24", "dev", Link.InnerDevice()});
    }
  }
}

std::unique_ptr<testsupport::ChildProcess> StartHeadless(const std::string& directory) {
  testsupport::ChildOptions options = testsupport::HeadlessOptions(directory);
  options.Errors = testsupport::ErrorOutput::File;
  options.ErrorFile = directory + "/stderr.txt";
  options.DiesWithStarter = true;
  return std::make_unique<testsupport::ChildProcess>(options);
}

bool WaitForRoundTrips(testsupport::ChildProcess& program, size_t hosts, double timeoutMs) {
  const auto rows = testsupport::RowsWhen(
      program,
      [hosts](const std::vector<testsupport::Row>& all) {
        return std::all_of(all.begin(), all.begin() + static_cast<long>(hosts),
                           testsupport::ShowsRoundTrip);
      },
      timeoutMs);
  // The size test comes first, keeping the iterator in range for up to 4 hosts.
  return rows.size() == 4 && std::all_of(rows.begin(), rows.begin() + static_cast<long>(hosts),
                                         testsupport::ShowsRoundTrip);
}

}  // namespace pingard::bench
