// What the lab comparisons share: time, statistics, the namespace lab's
// answering hosts, and pingard-headless started the way the tests start it.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/lab/lab.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_program.h"

namespace pingard::bench {

// How a run of the driver goes: the --smoke flag (tiny counts, to show that
// a comparison still works, not to measure) and where its files go.
struct RunSettings {
  bool Smoke = false;
  std::string OutDir;
};

double NowMs();
void SleepMs(double ms);
double Uniform(double low, double high);

double Percentile(std::vector<double> values, double p);
double Median(const std::vector<double>& values);
double Min(const std::vector<double>& values);
double Max(const std::vector<double>& values);
// Width from the 10th to the 90th percentile.
double Spread(const std::vector<double>& values);

std::string ReadText(const std::string& path);

// "198.18.7.2" -> "198.18.7."
std::string Base(const std::string& address);

// count answering hosts in a namespace of their own behind one veth link
// (to the root namespace, or to outer): .2, .3, ... of the link's prefix.
struct AnsweringHosts {
  AnsweringHosts(const std::string& tag, int count, testlab::NetworkNamespace* outer = nullptr);
  testlab::NetworkNamespace Namespace;
  testlab::VethLink Link;
  std::vector<std::string> Addresses;
};

// pingard-headless in directory (which holds watchdog.ini), as the tests
// start it, killed when this driver ends; standard error to directory/stderr.txt.
std::unique_ptr<testsupport::ChildProcess> StartHeadless(const std::string& directory);
// Asks for the table until the first `hosts` rows show round trips.
bool WaitForRoundTrips(testsupport::ChildProcess& program, size_t hosts, double timeoutMs);

}  // namespace pingard::bench
