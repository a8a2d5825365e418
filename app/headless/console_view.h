#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/main_view.h"
#include "core/monitor_events.h"

namespace pingard {

// The window of the headless program: keeps the grid's texts and the tray index
// and reports changes on a stream, one tab-separated line per event, flushed
// at once:
//   status<TAB><text>          the status line was set
//   tray<TAB><index>           the tray image index changed
//   row<TAB><n><TAB><Hostn><TAB><Pn><TAB><An><TAB><PLn>   for n = 1 to 4, by PrintRows
//                              (the row's cells in HostColumn order)
// and, as the monitor's observer, what the recovery loop found:
//   break<TAB><place><TAB><hop><TAB><ttl>   the trace before a session: place
//                              beyond_device, at_device or unknown; the last
//                              hop that answered and its distance (both empty
//                              when none did)
//   verdict<TAB><step><TAB><helped|not_helped><TAB><seconds>   a "Reset OK"
//                              judged: the step that ran, and when it helped
//                              the seconds from its end to the link's return
//                              (to the ms, 92.345; empty when it did not)
//   degraded<TAB><on|off><TAB><loss><TAB><median>   the link became degraded
//                              (on) or the stretch ended (off): the loss in
//                              percent over the reset-enabled hosts' windows
//                              and the median round trip in ms (empty when
//                              none answered)
// Tabs and line breaks inside a text are printed as blanks, so that every
// event stays one line of fields.
class ConsoleView : public IMainView, public IMonitorObserver {
 public:
  explicit ConsoleView(std::FILE* out) : out_(out) {}

  void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) override;
  std::string HostText(int32_t hostIndex, HostColumn column) const override;
  void SetStatusText(const std::string& text) override;
  int TrayImageIndex() const override { return trayIndex_; }
  void SetTrayImage(int index) override;

  void PrintRows();

  void BreakLocated(WallMs time, const BreakLocation& where) override;
  void ResetJudged(WallMs time, const ResetJudgement& judgement) override;
  void DegradedChanged(WallMs time, const DegradedState& state) override;

 private:
  void PrintLine(const std::string& line);

  std::FILE* out_;
  std::array<std::array<std::string, kHostColumnCount>, kHostCount> cells_;
  int trayIndex_ = 0;
};

}  // namespace pingard
