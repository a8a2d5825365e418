#pragma once

#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/history_model.h"
#include "ui/message_boxes.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace pingard {

class LatencyGraph;

// Opens the history for reading; nullptr when it cannot be opened.
using HistorySource = std::function<std::unique_ptr<IHistoryReader>()>;

// The history window: round trips and loss of one host (or all) as a graph
// over a chosen stretch of time, and the outages of that stretch in a table
// that can be saved as CSV. The history is opened when the window is shown
// and let go when it closes, so nothing of it is held while the window is
// closed. Without a source the window only says that history is off.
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
  // Writes the outages shown in the table to path; false (and the error box)
  // when that fails.
  bool ExportCsv(const QString& path);
  void ExportClick();  // asks where, then ExportCsv

  bool ReaderOpen() const { return reader_ != nullptr; }
  const std::vector<OutageRecord>& ShownOutages() const { return outages_; }

  QComboBox* HostBox = nullptr;   // "Všechny adresy", then the display names
  QComboBox* RangeBox = nullptr;  // the stretches of Ranges()
  LatencyGraph* Graph = nullptr;
  QTableWidget* OutageTable = nullptr;
  QPushButton* ExportButton = nullptr;
  QLabel* Notice = nullptr;  // why there is nothing to show, hidden otherwise

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowNotice(const QString& text);
  void FillTable(WallMs now);

  HistorySource source_;
  HostIdentities hosts_;
  IMessageBoxes& boxes_;
  std::function<WallMs()> now_;
  QTimeZone zone_;
  std::unique_ptr<IHistoryReader> reader_;
  std::vector<OutageRecord> outages_;  // as the table shows them, newest first
};

}  // namespace pingard
