/*
 * Formats measured figures, judges goals against their bounds and writes a comparison's result
 * files. NaN stands for a missing figure and travels through the whole chain: Fixed prints it as
 * "n/a", Bound passes it on, Measured turns false and the verdict becomes "not measured" rather
 * than "missed". A comparison first fills a Section's two streams and its goal list. Write then
 * derives bounds, verdicts and texts from the stored figures, so a Goal holds no result that could
 * go stale.
 */
#include "bench/report.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "bench/lab_common.h"

namespace pingard::bench {

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Also catches a failed open, since writing to a stream in a failed state leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string WithUnit(const std::string& figure, const std::string& unit) {
  // The condition covers both tests: "5" with "ms" becomes "5 ms", while "n/a" stays without a
  // unit.
  return unit.empty() || figure == "n/a" ? figure : figure + " " + unit;
}

}  // namespace

std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string MedianRange(const std::vector<double>& values, int decimals) {
  return Fixed(Median(values), decimals) + " (" + Fixed(Min(values), decimals) + "–" +
         Fixed(Max(values), decimals) + ")";
}

double Goal::Bound() const {
  // An empty Peer selects the fixed Limit. With a peer, Factor 1.1 and PeerFigure 400 give 440,
  // and a NaN in either makes the bound NaN.
  return Peer.empty() ? Limit : Factor * PeerFigure;
}

bool Goal::Measured() const {
  return !std::isnan(Ours) && !std::isnan(Bound());
}

bool Goal::Met() const {
  // At exactly the bound, 50 against 50, a strict goal is missed and an ordinary one is met.
  return Measured() && (Strict ? Ours < Bound() : Ours <= Bound());
}

std::string Goal::BoundText() const {
  const std::string relation = Strict ? "< " : "≤ ";
  if (Peer.empty()) return relation + WithUnit(Fixed(Limit, Decimals), Unit);
  return relation + Fixed(Factor, 1) + " × " + Peer + "'s (" +
         WithUnit(Fixed(Bound(), Decimals), Unit) + ")";
}

std::string Goal::ResultText() const {
  if (!Measured()) return "not measured";
  if (Met()) return "met";
  // Ours 52.3 against a limit of 50, with one decimal, gives "missed by 2.3 ms".
  std::string gap = "missed by " + WithUnit(Fixed(Ours - Bound(), Decimals), Unit);
  // The ratio needs a peer, and the test for a positive figure avoids dividing by zero.
  if (!Peer.empty() && PeerFigure > 0) {
    gap += " (" + Fixed(Ours / PeerFigure, 2) + " × " + Peer + "'s)";
  }
  return gap;
}

std::string MarkdownTable(const std::vector<std::string>& header,
                          const std::vector<std::vector<std::string>>& rows, bool numeric) {
  std::string table = "|";
  std::string rule = "|";
  for (size_t i = 0; i < header.size(); ++i) {
    table += " " + header[i] + " |";
    // A trailing colon right-aligns a Markdown column; the first column holds names and keeps the
    // default.
    rule += (i > 0 && numeric) ? "---:|" : "---|";
  }
  table += "\n" + rule + "\n";
  for (const auto& row : rows) {
    table += "|";
    for (const std::string& cell : row) table += " " + cell + " |";
    table += "\n";
  }
  return table;
}

Section::Section(int number, std::string name) : number_(number), name_(std::move(name)) {}

void Section::Write(const std::string& outDir) const {
  const std::string stem = std::to_string(number_) + "-" + name_;
  std::vector<std::vector<std::string>> rows;
  std::ostringstream goals;
  goals << "section\tgoal\tunit\tours\tpeer\tpeer_figure\tbound\tverdict\tours_text\t"
           "peer_text\tbound_text\tresult_text\n";
  for (const Goal& goal : goals_) {
    const std::string ours = WithUnit(Fixed(goal.Ours, goal.Decimals), goal.Unit);
    const std::string peer =
        goal.Peer.empty()
            ? ""
            : goal.Peer + " " + WithUnit(Fixed(goal.PeerFigure, goal.Decimals), goal.Unit);
    const char* verdict = goal.Met() ? "met" : goal.Measured() ? "missed" : "not measured";
    rows.push_back({goal.Name, ours, peer, goal.BoundText(), "**" + goal.ResultText() + "**"});
    // The first figures are written unrounded by Decimals and without units, for reading by a
    // program; the texts shown to people follow in the last four columns.
    goals << number_ << "\t" << goal.Name << "\t" << goal.Unit << "\t" << goal.Ours << "\t"
          << goal.Peer << "\t" << goal.PeerFigure << "\t" << goal.Bound() << "\t" << verdict << "\t"
          << ours << "\t" << peer << "\t" << goal.BoundText() << "\t" << goal.ResultText() << "\n";
  }
  std::string markdown = text_.str();
  if (!goals_.empty()) {
    markdown += "Goals of this section:\n\n" +
                MarkdownTable({"goal", "ours", "peer", "bound", "result"}, rows, false) + "\n";
  }
  WriteText(outDir + "/" + stem + ".md", markdown);
  WriteText(outDir + "/" + name_ + ".tsv", tsv_.str());
  WriteText(outDir + "/" + stem + ".goals.tsv", goals.str());
  std::cout << markdown << std::flush;
}

}  // namespace pingard::bench
