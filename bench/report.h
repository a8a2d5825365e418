// How a comparison reports: its part of docs/benchmarks.md (Markdown), its
// raw figures (TSV) and its goals. A goal is data: a name, our figure, the
// peer's figure where the bound is a multiple of it, the bound, and whether
// it was met; bench/run reads the goals from <n>-<name>.goals.tsv and never
// from the Markdown.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace pingard::bench {

// value with `decimals` places; "n/a" for NaN.
std::string Fixed(double value, int decimals);
// "median (min–max)" of repeated runs.
std::string MedianRange(const std::vector<double>& values, int decimals);

struct Goal {
  std::string Name{};  // what is held to the bound
  std::string Unit{};  // of Ours, Peer and the bound
  int Decimals = 0;    // places shown
  double Ours = NAN;   // NaN: not measured
  std::string Peer{};  // the peer the bound is relative to; empty: a fixed bound
  double PeerFigure = NAN;
  double Factor = NAN;  // with a peer: bound = Factor × PeerFigure
  double Limit = NAN;   // without one: the bound itself
  bool Strict = false;  // Ours must stay below the bound, not only reach it

  double Bound() const;
  bool Measured() const;
  bool Met() const;
  std::string BoundText() const;   // "≤ 2 × fping's (960)", "< 50 ms"
  std::string ResultText() const;  // "met", "missed by 0.94 ms (16.05 × ping's)", "not measured"
};

// A Markdown table: a header row, then rows; columns after the first are
// right-aligned when numeric is set.
std::string MarkdownTable(const std::vector<std::string>& header,
                          const std::vector<std::vector<std::string>>& rows, bool numeric = true);

// One comparison's output, written when the comparison has run to its end.
class Section {
 public:
  Section(int number, std::string name);

  std::ostringstream& Text() { return text_; }  // the Markdown, after the section's heading
  std::ostringstream& Tsv() { return tsv_; }    // the raw figures
  void Add(Goal goal) { goals_.push_back(std::move(goal)); }
  const std::vector<Goal>& Goals() const { return goals_; }

  // Writes OUTDIR/<n>-<name>.md (the text and a table of its goals),
  // OUTDIR/<name>.tsv and OUTDIR/<n>-<name>.goals.tsv; prints the Markdown.
  void Write(const std::string& outDir) const;

 private:
  int number_;
  std::string name_;
  std::ostringstream text_;
  std::ostringstream tsv_;
  std::vector<Goal> goals_;
};

}  // namespace pingard::bench
