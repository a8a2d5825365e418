#include "app/headless/console_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/core/grid_cells.h"

namespace pingard {
namespace {

// What a view printed, kept in memory.
class PrintedText {
 public:
  PrintedText() : stream_(open_memstream(&buffer_, &size_)) {}
  ~PrintedText() {
    std::fclose(stream_);
    std::free(buffer_);
  }
  PrintedText(const PrintedText&) = delete;
  PrintedText& operator=(const PrintedText&) = delete;

  std::FILE* Stream() const { return stream_; }
  std::string Text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

// The table printed on SIGUSR1 shows each row's cells in the window's order,
// and a cell outside the grid is refused rather than written to another one.
TEST(ConsoleView, RowsShowTheirCellsInOrderAndStrayCellsAreRefused) {
  PrintedText printed;
  ASSERT_NE(printed.Stream(), nullptr);
  ConsoleView view(printed.Stream());
  for (int32_t i = 0; i < kHostCount; ++i) {
    const std::string n = std::to_string(i + 1);
    view.SetHostText(i, HostColumn::Name, "host" + n);
    view.SetHostText(i, HostColumn::LastPing, n + "ms");
    view.SetHostText(i, HostColumn::Average, n + "0ms");
    view.SetHostText(i, HostColumn::Loss, n + "%");
  }
  view.SetHostText(2, HostColumn::Name, "gw\tap\r\n");

  for (const test::StrayCell& cell : test::kStrayCells) {
    view.SetHostText(cell.HostIndex, cell.Column, "stray");
    EXPECT_EQ(view.HostText(cell.HostIndex, cell.Column), "")
        << test::LabelName(cell.HostIndex, cell.Column);
  }
  EXPECT_EQ(view.HostText(3, HostColumn::Average), "40ms");

  view.PrintRows();
  EXPECT_EQ(printed.Text(),
            "row\t1\thost1\t1ms\t10ms\t1%\n"
            "row\t2\thost2\t2ms\t20ms\t2%\n"
            "row\t3\tgw ap  \t3ms\t30ms\t3%\n"
            "row\t4\thost4\t4ms\t40ms\t4%\n");
}

DegradedState Degraded(bool degraded, int32_t lossPercent, int32_t medianMs) {
  DegradedState state;
  state.Degraded = degraded;
  state.Since = 1;
  state.LossPercent = lossPercent;
  state.MedianMs = medianMs;
  state.Hosts = {0, 1};
  return state;
}

// What the recovery loop found and the link's quality, as lines of fields:
// the break before a session, the verdict on a "Reset OK", and a degraded
// stretch's start and end.
TEST(ConsoleView, BreakVerdictAndDegradedLines) {
  using Place = BreakLocation::Place;
  const struct {
    const char* Name;
    std::function<void(ConsoleView&)> Tell;
    const char* Line;
  } cases[] = {
      {"BeyondTheDevice",
       [](ConsoleView& v) {
         v.BreakLocated(1, {Place::BeyondDevice, "100.64.0.1", 3});
       },
       "break\tbeyond_device\t100.64.0.1\t3\n"},
      {"AtTheDevice",
       [](ConsoleView& v) {
         v.BreakLocated(1, {Place::AtDevice, "127.0.0.5", 1});
       },
       "break\tat_device\t127.0.0.5\t1\n"},
      {"DeviceNotOnThePath",
       [](ConsoleView& v) {
         v.BreakLocated(1, {Place::Unknown, "10.0.0.1", 2});
       },
       "break\tunknown\t10.0.0.1\t2\n"},
      {"NoHopAnswered",
       [](ConsoleView& v) {
         v.BreakLocated(1, {Place::Unknown, "", 0});
       },
       "break\tunknown\t\t\n"},
      {"Helped",
       [](ConsoleView& v) {
         v.ResetJudged(1, {RecoveryVerdict::Helped, 1, 92'345});
       },
       "verdict\t1\thelped\t92.345\n"},
      {"HelpedAtOnce",
       [](ConsoleView& v) {
         v.ResetJudged(1, {RecoveryVerdict::Helped, 2, 7});
       },
       "verdict\t2\thelped\t0.007\n"},
      {"NotHelpedHasNoSeconds",
       [](ConsoleView& v) {
         v.ResetJudged(1, {RecoveryVerdict::NotHelped, 3, 0});
       },
       "verdict\t3\tnot_helped\t\n"},
      {"DegradedWithItsMedian",
       [](ConsoleView& v) { v.DegradedChanged(1, Degraded(true, 35, 120)); },
       "degraded\ton\t35\t120\n"},
      {"DegradedWithoutAnAnswerHasNoMedian",
       [](ConsoleView& v) { v.DegradedChanged(1, Degraded(true, 100, -1)); },
       "degraded\ton\t100\t\n"},
      {"DegradedEnded", [](ConsoleView& v) { v.DegradedChanged(1, Degraded(false, 5, 0)); },
       "degraded\toff\t5\t0\n"},
      {"DegradedEndedWithoutAMedian",
       [](ConsoleView& v) { v.DegradedChanged(1, Degraded(false, 0, -1)); },
       "degraded\toff\t0\t\n"},
  };
  for (const auto& c : cases) {
    PrintedText printed;
    ASSERT_NE(printed.Stream(), nullptr);
    ConsoleView view(printed.Stream());
    c.Tell(view);
    EXPECT_EQ(printed.Text(), c.Line) << c.Name;
  }
}

}  // namespace
}  // namespace pingard
