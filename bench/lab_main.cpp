// pingard_lab_bench: the whole-program comparisons on the namespace lab (the
// history's needs only files and, for the tray program it starts, loopback).
//
//   pingard_lab_bench [--smoke] OUTDIR accuracy|footprint|reaction|shutdown|history|checks...
//
// Each comparison writes OUTDIR/<n>-<name>.md (its part of
// docs/benchmarks.md), OUTDIR/<name>.tsv (the raw figures) and
// OUTDIR/<n>-<name>.goals.tsv (its goals and whether they were met; bench/run
// reads these). Every address used is a loopback address or a lab address
// (tests/lab: 198.18.0.0/15 behind unreachable guard routes) inside
// namespaces made here and torn down on the way out, also when a comparison fails; a program
// started here dies with this process.
//
// Needs root. --smoke runs each comparison with tiny counts, to show that it
// still works, not to measure.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "bench/comparisons.h"

namespace {

using namespace pingard::bench;

struct Comparison {
  const char* Name;
  int Number;  // its section in docs/benchmarks.md
  void (*Run)(const RunSettings&, Section&);
};

constexpr Comparison kComparisons[] = {
    {"accuracy", 1, CompareAccuracy}, {"footprint", 2, CompareFootprint},
    {"reaction", 3, CompareReaction}, {"shutdown", 4, CompareShutdown},
    {"history", 5, CompareHistory},   {"checks", 9, CompareChecks},
};

const Comparison* Find(const std::string& name) {
  for (const Comparison& comparison : kComparisons) {
    if (name == comparison.Name) return &comparison;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  RunSettings run;
  if (!args.empty() && args[0] == "--smoke") {
    run.Smoke = true;
    args.erase(args.begin());
  }
  if (args.size() < 2) {
    std::cerr << "usage: pingard_lab_bench [--smoke] OUTDIR "
                 "accuracy|footprint|reaction|shutdown|history|checks...\n";
    return 2;
  }
  if (!pingard::testlab::IsRoot()) {
    std::cerr << "pingard_lab_bench needs root for the namespace lab\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  run.OutDir = args[0];
  int status = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    const Comparison* comparison = Find(args[i]);
    if (comparison == nullptr) {
      std::cerr << "unknown comparison " << args[i] << "\n";
      return 2;
    }
    try {
      Section section(comparison->Number, comparison->Name);
      comparison->Run(run, section);
      section.Write(run.OutDir);
    } catch (const std::exception& error) {
      std::cerr << args[i] << " failed: " << error.what() << "\n";
      status = 1;
    }
  }
  return status;
}
