#include "ui/history_form.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "core/outage_csv.h"
#include "ui/czech_text.h"
#include "ui/latency_graph.h"
#include "ui/legacy_text.h"

namespace pingard {

namespace {

constexpr WallMs kMinute = 60 * 1000;
constexpr WallMs kHour = 60 * kMinute;
constexpr WallMs kDay = 24 * kHour;

// Results reach the history a batch (5 s) after they were stamped, and later
// when its writer had to wait: a refresh reads the buckets from this long
// before its last read again. Later ones show from the next full read.
constexpr WallMs kLateResultsMs = kMinute;

// The start of the bucket of the grid (round multiples of bucket) that holds time.
WallMs BucketStart(WallMs time, WallMs bucket) {
  return time - ((time % bucket) + bucket) % bucket;
}

enum OutageColumn { kStart, kEnd, kLength, kScope, kHosts, kResets, kLastReset, kColumnCount };

// The table's headings, which the exported file's header repeats (its length
// in seconds said so).
constexpr std::array<const char*, kColumnCount> kHeadings = {
    "Začátek", "Konec", "Trvání", "Rozsah", "Hostitelé", "Restarty", "Poslední restart"};
constexpr const char* kLinkScope = "linka";
constexpr const char* kHostScope = "hostitel";
constexpr const char* kDegradedScope = "zhoršení";

// The last reset's verdict as the table shows it after its outcome.
constexpr const char* kHelped = "pomohl";
constexpr const char* kNotHelped = "nepomohl";

// The export for a spreadsheet set up for Czech: the columns of --outages
// with the window's headings and words, moments as it reads them
// (2026-03-05 14:03:07, local time), semicolons, CR LF and a byte order mark
// that says UTF-8; after them the last reset's step and whether it helped
// (ano, ne) apart, and where the break lay.
const OutageCsvForm& SpreadsheetCsv() {
  static const OutageCsvForm form{
      ';',
      {kHeadings[kStart], kHeadings[kEnd], "Trvání (s)", kHeadings[kScope], kHeadings[kHosts],
       kHeadings[kResets], kHeadings[kLastReset]},
      kLinkScope,
      kHostScope,
      kDegradedScope,
      &LocalSpreadsheetTime,
      "\r\n",
      true,
      {{OutageCsvExtra::Field::LastStep, "Krok"},
       {OutageCsvExtra::Field::LastVerdict, "Pomohl"},
       {OutageCsvExtra::Field::BreakText, "Místo přerušení"}},
      "ano",
      "ne"};
  return form;
}

// "Reset OK, pomohl": the outcome of the last reset, and once it was judged
// whether it helped.
QString LastResetText(const OutageRecord& outage) {
  QString text = DisplayText(outage.LastReset);
  if (outage.LastVerdict && !text.isEmpty()) {
    text +=
        QStringLiteral(", ") +
        QString::fromUtf8(*outage.LastVerdict == RecoveryVerdict::Helped ? kHelped : kNotHelped);
  }
  return text;
}

QString Name(const HostIdentity& host) {
  return DisplayText(host.DisplayName.empty() ? host.Address : host.DisplayName);
}

}  // namespace

const std::vector<HistoryForm::Range>& HistoryForm::Ranges() {
  // About a hundred buckets each: enough detail, few points to draw.
  static const std::vector<Range> ranges = {
      {"1 hodina", kHour, kMinute},
      {"24 hodin", kDay, 15 * kMinute},
      {"7 dní", 7 * kDay, kHour},
      {"30 dní", 30 * kDay, 6 * kHour},
  };
  return ranges;
}

HistoryForm::HistoryForm(HistorySource source, const HostIdentities& hosts, IMessageBoxes& boxes,
                         std::function<WallMs()> now, QTimeZone zone, QWidget* parent)
    : QWidget(parent, Qt::Window),
      source_(std::move(source)),
      hosts_(hosts),
      boxes_(boxes),
      now_(std::move(now)),
      zone_(std::move(zone)) {
  setObjectName(QStringLiteral("HistoryForm"));
  setWindowTitle(QStringLiteral("Historie"));
  resize(860, 600);

  auto* choice = new QHBoxLayout;
  auto* hostCaption = new QLabel(QStringLiteral("Adresa:"), this);
  HostBox = new QComboBox(this);
  HostBox->setObjectName(QStringLiteral("HostBox"));
  HostBox->addItem(QStringLiteral("Všechny adresy"));
  for (const HostIdentity& host : hosts_) HostBox->addItem(Name(host));
  hostCaption->setBuddy(HostBox);
  auto* rangeCaption = new QLabel(QStringLiteral("Období:"), this);
  RangeBox = new QComboBox(this);
  RangeBox->setObjectName(QStringLiteral("RangeBox"));
  for (const Range& range : Ranges()) RangeBox->addItem(QString::fromUtf8(range.Caption));
  RangeBox->setCurrentIndex(1);
  rangeCaption->setBuddy(RangeBox);
  choice->addWidget(hostCaption);
  choice->addWidget(HostBox);
  choice->addSpacing(16);
  choice->addWidget(rangeCaption);
  choice->addWidget(RangeBox);
  choice->addStretch();

  Notice = new QLabel(this);
  Notice->setObjectName(QStringLiteral("Notice"));
  Notice->setWordWrap(true);
  Notice->hide();

  Graph = new LatencyGraph(this);

  auto* outagesCaption = new QLabel(QStringLiteral("Výpadky:"), this);
  QFont bold = outagesCaption->font();
  bold.setBold(true);
  outagesCaption->setFont(bold);
  OutageTable = new QTableWidget(0, kColumnCount, this);
  OutageTable->setObjectName(QStringLiteral("OutageTable"));
  QStringList headings;
  for (const char* heading : kHeadings) headings << QString::fromUtf8(heading);
  OutageTable->setHorizontalHeaderLabels(headings);
  OutageTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  OutageTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  OutageTable->verticalHeader()->hide();
  OutageTable->horizontalHeader()->setStretchLastSection(true);

  ExportButton = new QPushButton(QStringLiteral("Exportovat CSV…"), this);
  ExportButton->setObjectName(QStringLiteral("ExportButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ExportButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(choice);
  layout->addWidget(Notice);
  layout->addWidget(Graph, 3);
  layout->addWidget(outagesCaption);
  layout->addWidget(OutageTable, 2);
  layout->addLayout(buttons);

  connect(HostBox, &QComboBox::currentIndexChanged, this, &HistoryForm::Reload);
  connect(RangeBox, &QComboBox::currentIndexChanged, this, &HistoryForm::Reload);
  connect(ExportButton, &QPushButton::clicked, this, &HistoryForm::ChooseFileAndExport);

  RefreshTimer = new QTimer(this);
  RefreshTimer->setInterval(kRefreshMs);
  connect(RefreshTimer, &QTimer::timeout, this, &HistoryForm::Refresh);
  // The window lives until the program's last moment, after the store has
  // been closed; its connection must be gone before that.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    connect(application, &QCoreApplication::aboutToQuit, this, &HistoryForm::ReleaseHistory);
  }
}

HistoryForm::~HistoryForm() = default;

void HistoryForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous() && !reader_) {
    if (source_) {
      try {
        reader_ = source_();
      } catch (const std::exception&) {
        reader_.reset();
      }
    }
    Reload();
    if (reader_) RefreshTimer->start();
  }
  QWidget::showEvent(event);
}

void HistoryForm::closeEvent(QCloseEvent* event) {
  ReleaseHistory();
  outages_.clear();
  buckets_.clear();
  QWidget::closeEvent(event);
}

void HistoryForm::ReleaseHistory() {
  RefreshTimer->stop();
  reader_.reset();
}

void HistoryForm::ShowNotice(const QString& text) {
  Notice->setText(text);
  Notice->setVisible(!text.isEmpty());
}

std::vector<LatencyBucket> HistoryForm::ReadLatency(WallMs from, WallMs to, WallMs bucket) const {
  const int host = HostBox->currentIndex() - 1;  // -1: all
  if (host >= 0) return reader_->Latency(host, from, to, bucket);
  std::vector<std::vector<LatencyBucket>> series;
  for (int32_t n = 0; n < kHostCount; ++n) series.push_back(reader_->Latency(n, from, to, bucket));
  return MergeLatency(series);
}

std::vector<OutageRecord> HistoryForm::ReadOutages(WallMs since) const {
  std::vector<OutageRecord> outages = reader_->Outages(since);
  const int host = HostBox->currentIndex() - 1;
  if (host >= 0) {
    // One host: the link's outages and degraded stretches, and its own.
    const std::string& name = hosts_[static_cast<size_t>(host)].DisplayName;
    std::erase_if(outages, [&](const OutageRecord& r) {
      return !r.Link && !r.Degraded &&
             std::find(r.Hosts.begin(), r.Hosts.end(), name) == r.Hosts.end();
    });
  }
  return outages;
}

void HistoryForm::Show(WallMs from, WallMs now, WallMs bucket) {
  Graph->SetData(buckets_, from, now, bucket, zone_);
  FillTable(now);
  ExportButton->setEnabled(!outages_.empty());
}

void HistoryForm::Reload() {
  const WallMs now = now_();
  const Range& range = Ranges().at(static_cast<size_t>(std::max(0, RangeBox->currentIndex())));
  const WallMs from = now - range.Length;
  // Buckets on round multiples, so that a reload a little later lands on the
  // same ones.
  const WallMs firstBucket = BucketStart(from, range.Bucket);

  buckets_.clear();
  outages_.clear();
  const bool available = reader_ != nullptr;
  HostBox->setEnabled(available);
  RangeBox->setEnabled(available);
  if (!available) {
    ShowNotice(source_ ? QStringLiteral("Historii se nepodařilo otevřít.")
                       : QStringLiteral("Historie je vypnutá. Zapnete ji v Nastavení na kartě "
                                        "„Historie a upozornění“."));
  } else {
    try {
      // Asked first: what is committed while the rest is read shows at the
      // next refresh.
      revision_ = reader_->Revision();
      buckets_ = ReadLatency(firstBucket, now, range.Bucket);
      outages_ = ReadOutages(from);
      readUpTo_ = now;
      ShowNotice(QString());
    } catch (const std::exception& e) {
      buckets_.clear();
      outages_.clear();
      revision_.reset();
      ShowNotice(QStringLiteral("Historii se nepodařilo přečíst: %1")
                     .arg(QString::fromStdString(e.what())));
    }
  }
  Show(from, now, range.Bucket);
}

void HistoryForm::Refresh() {
  if (!reader_) return;
  const WallMs now = now_();
  std::optional<int64_t> revision;
  try {
    revision = reader_->Revision();
  } catch (const std::exception&) {
    revision.reset();
  }
  if (revision && revision == revision_) {
    // Nothing committed: only the lengths of outages still under way grow.
    if (std::any_of(outages_.begin(), outages_.end(),
                    [](const OutageRecord& r) { return !r.End; })) {
      FillTable(now);
    }
    return;
  }
  // After a failed read, or far behind (the clock jumped): all of it again.
  if (!revision_ || !Notice->text().isEmpty() || now < readUpTo_) {
    Reload();
    return;
  }
  const Range& range = Ranges().at(static_cast<size_t>(std::max(0, RangeBox->currentIndex())));
  const WallMs from = now - range.Length;
  const WallMs firstBucket = BucketStart(from, range.Bucket);
  const WallMs readFrom =
      std::max(firstBucket, BucketStart(readUpTo_ - kLateResultsMs, range.Bucket));
  try {
    std::vector<LatencyBucket> newer = ReadLatency(readFrom, now, range.Bucket);
    outages_ = ReadOutages(from);
    std::erase_if(buckets_, [&](const LatencyBucket& b) {
      return b.Start < firstBucket || b.Start >= readFrom;
    });
    buckets_.insert(buckets_.end(), newer.begin(), newer.end());
    revision_ = revision;
    readUpTo_ = now;
  } catch (const std::exception&) {
    Reload();  // says why
    return;
  }
  Show(from, now, range.Bucket);
}

void HistoryForm::FillTable(WallMs now) {
  OutageTable->setRowCount(static_cast<int>(outages_.size()));
  for (size_t row = 0; row < outages_.size(); ++row) {
    const OutageRecord& r = outages_[row];
    QStringList hosts;
    for (const std::string& name : r.Hosts) hosts << DisplayText(name);
    const QString cells[kColumnCount] = {
        MomentText(r.Start, zone_),
        r.End ? MomentText(*r.End, zone_) : QStringLiteral("trvá"),
        DurationText(r.End.value_or(now) - r.Start),
        QString::fromUtf8(r.Degraded ? kDegradedScope
                          : r.Link   ? kLinkScope
                                     : kHostScope),
        hosts.join(QStringLiteral(", ")),
        QString::number(r.Resets),
        LastResetText(r),
    };
    for (int column = 0; column < kColumnCount; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column == kResets) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      OutageTable->setItem(static_cast<int>(row), column, item);
    }
  }
  OutageTable->resizeColumnsToContents();
}

bool HistoryForm::ExportCsv(const QString& path) {
  // The console's columns and fields (names decoded as the window shows
  // them, formulas neutralised) in the spreadsheet's form.
  const std::string bytes = OutageCsv(outages_, SpreadsheetCsv(), now_());

  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) &&
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
          static_cast<qint64>(bytes.size()) &&
      file.commit()) {
    return true;
  }
  boxes_.GeneralError(
      this,
      QStringLiteral("Soubor %1 nelze zapsat: %2").arg(path, file.errorString()).toStdString());
  return false;
}

void HistoryForm::ChooseFileAndExport() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Exportovat výpadky"),
                                                    folder + QStringLiteral("/pingard-vypadky.csv"),
                                                    QStringLiteral("Soubory CSV (*.csv)"));
  if (!path.isEmpty()) ExportCsv(path);
}

}  // namespace pingard
