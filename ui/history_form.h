#pragma once

#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/history_model.h"
#include "ui/message_boxes.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace pingard {

class LatencyGraph;

// Opens the history for reading; nullptr when it cannot be opened.
using HistorySource = std::function<std::unique_ptr<IHistoryReader>()>;

// The history window: round trips and loss of one host (or all) as a graph
// over a chosen stretch of time, and the outages of that stretch in a table
// that can be saved as CSV. The history is opened when the window is shown
// and let go when it closes or the program quits (so that the watchdog's
// store, closing last, leaves no -wal or -shm file behind), so nothing of it
// is held while the window is closed. While open it follows the history:
// every RefreshTimer interval it asks whether anything was committed and, if
// so, reads the outages of the stretch and only the newest buckets of the
// graph. Without a source the window only says that history is off.
class HistoryForm : public QWidget {
  Q_OBJECT

 public:
  struct Range {
    const char* Caption;
    WallMs Length;
    WallMs Bucket;
  };
  static const std::vector<Range>& Ranges();

  HistoryForm(HistorySource source, const HostIdentities& hosts, IMessageBoxes& boxes,
              std::function<WallMs()> now, QTimeZone zone = QTimeZone::systemTimeZone(),
              QWidget* parent = nullptr);
  ~HistoryForm() override;

  // Reads the graph and the table again for the chosen host and stretch.
  void Reload();
  // What the refresh timer does: nothing but the lengths of outages still
  // under way when the history has not changed, else the outages and the
  // graph's buckets from shortly before the last read on.
  void Refresh();
  // Lets the history go (the program quits); the window shows what it has.
  void ReleaseHistory();
  // Writes the outages shown in the table to path; false (and the error box)
  // when that fails.
  bool ExportCsv(const QString& path);
  void ChooseFileAndExport();  // asks where, then ExportCsv

  bool ReaderOpen() const { return reader_ != nullptr; }
  const std::vector<OutageRecord>& ShownOutages() const { return outages_; }

  QComboBox* HostBox = nullptr;   // all hosts first, then the display names
  QComboBox* RangeBox = nullptr;  // the stretches of Ranges()
  LatencyGraph* Graph = nullptr;
  QTableWidget* OutageTable = nullptr;
  QPushButton* ExportButton = nullptr;
  QLabel* Notice = nullptr;        // why there is nothing to show, hidden otherwise
  QTimer* RefreshTimer = nullptr;  // kRefreshMs while the history is open
  // The store commits every 5 s: a refresh as often finds each batch soon.
  static constexpr int kRefreshMs = 5000;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowNotice(const QString& text);
  void FillTable(WallMs now);
  // Reads from..to of the chosen host (or all) and the outages since since.
  std::vector<LatencyBucket> ReadLatency(WallMs from, WallMs to, WallMs bucket) const;
  std::vector<OutageRecord> ReadOutages(WallMs since) const;
  // The graph's buckets and the table as they are now, for the stretch.
  void Show(WallMs from, WallMs now, WallMs bucket);

  HistorySource source_;
  HostIdentities hosts_;
  IMessageBoxes& boxes_;
  std::function<WallMs()> now_;
  QTimeZone zone_;
  std::unique_ptr<IHistoryReader> reader_;
  std::vector<OutageRecord> outages_;   // as the table shows them, newest first
  std::vector<LatencyBucket> buckets_;  // as the graph shows them
  WallMs readUpTo_ = 0;                 // the end of the last read
  std::optional<int64_t> revision_;     // the history's when it was last read
};

}  // namespace pingard
