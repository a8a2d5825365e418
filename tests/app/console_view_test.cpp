#include "app/headless/console_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace
}  // namespace pingard
