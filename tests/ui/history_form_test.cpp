#include "ui/history_form.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "history/history_store.h"
#include "tests/ui/fake_history.h"
#include "tests/ui/ui_test_support.h"
#include "ui/latency_graph.h"

namespace pingard {
namespace {

using test::FakeBoxes;
using test::FakeHistory;
using test::ReadFile;
using test::TempWorkDir;

constexpr WallMs kMinute = 60 * 1000;
constexpr WallMs kHour = 60 * kMinute;
constexpr WallMs kDay = 24 * kHour;
// 5.3.2026 14:03:07 in Prague (UTC+1).
constexpr WallMs kNow = 1772715787000;

HostIdentities Hosts() {
  return {{{"127.0.0.1", "gw", true},
           {"127.0.0.2", "dns; \"primary\"", true},
           {"127.0.0.3", "", true},
           {"127.0.0.4", "AP", false}}};
}

// A link outage still open (no end: the table shows the length so far) whose
// hosts' names hold a separator and quotes.
OutageRecord OpenLinkOutage() {
  return {kNow - 125 * 1000,
          std::nullopt,
          true,
          {"gw", "dns; \"primary\""},
          2,
          "Unable to reset, cannot connect to 127.0.0.5"};
}

class HistoryFormTest : public testing::Test {
 protected:
  void Open(HistorySource source) {
    form_ = std::make_unique<HistoryForm>(
        std::move(source), Hosts(), boxes_, [this] { return now_; },
        QTimeZone(QByteArrayLiteral("Europe/Prague")));
    form_->show();
  }
  void OpenWithHistory() {
    Open([this] { return history_.Reader(); });
  }

  std::vector<std::vector<std::string>> TableCells() const {
    std::vector<std::vector<std::string>> rows;
    const QTableWidget* table = form_->OutageTable;
    for (int r = 0; r < table->rowCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < table->columnCount(); ++c) {
        row.push_back(table->item(r, c)->text().toStdString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  TempWorkDir dir_;
  FakeBoxes boxes_;
  FakeHistory history_;
  WallMs now_ = kNow;  // the window's clock
  std::unique_ptr<HistoryForm> form_;
};

TEST_F(HistoryFormTest, WithoutASourceSaysHistoryIsOff) {
  Open(nullptr);
  EXPECT_TRUE(form_->Notice->isVisibleTo(form_.get()));
  EXPECT_TRUE(form_->Notice->text().startsWith(QStringLiteral("Historie je vypnutá.")));
  EXPECT_EQ(form_->OutageTable->rowCount(), 0);
  EXPECT_FALSE(form_->ExportButton->isEnabled());
  EXPECT_FALSE(form_->HostBox->isEnabled());
  EXPECT_EQ(form_->windowTitle().toStdString(), "Historie");
}

TEST_F(HistoryFormTest, ASourceThatCannotOpenSaysSo) {
  Open([] { return std::unique_ptr<IHistoryReader>(); });
  EXPECT_EQ(form_->Notice->text().toStdString(), "Historii se nepodařilo otevřít.");
  EXPECT_FALSE(form_->ExportButton->isEnabled());
}

TEST_F(HistoryFormTest, TheReaderLivesOnlyWhileTheWindowIsOpen) {
  OpenWithHistory();
  EXPECT_EQ(history_.LiveReaders, 1);
  EXPECT_FALSE(form_->Notice->isVisibleTo(form_.get()));
  form_->close();
  EXPECT_EQ(history_.LiveReaders, 0);
  EXPECT_TRUE(form_->ShownOutages().empty());
  // Shown again, it opens the history again.
  form_->show();
  EXPECT_EQ(history_.LiveReaders, 1);
}

// Link outages whose last reset ended "Reset OK" at step 2 and was judged.
OutageRecord JudgedLinkOutage(WallMs start, RecoveryVerdict verdict) {
  OutageRecord outage{start, start + 95 * 1000, true, {"gw"}, 2, "Reset OK"};
  outage.LastStep = 2;
  outage.LastVerdict = verdict;
  outage.BreakText = "za zařízením, poslední odpovídající 100.64.0.1, krok 3";
  return outage;
}

// A degraded stretch of five minutes with the hosts degraded at its start.
OutageRecord DegradedStretch(WallMs start) {
  OutageRecord outage{start, start + 303 * 1000, false, {"gw", "AP"}, 0, ""};
  outage.Degraded = true;
  return outage;
}

TEST_F(HistoryFormTest, TheTableShowsEveryColumnInCzech) {
  history_.Outages = {
      OpenLinkOutage(),
      {kNow - 3 * kHour, kNow - 3 * kHour + 65 * 60 * 1000 + 5000, false, {"AP"}, 0, ""},
      JudgedLinkOutage(kNow - 4 * kHour, RecoveryVerdict::Helped),
      JudgedLinkOutage(kNow - 5 * kHour, RecoveryVerdict::NotHelped),
      DegradedStretch(kNow - 6 * kHour),
  };
  OpenWithHistory();
  const std::vector<std::vector<std::string>> expected = {
      {"5.3.2026 14:01:02", "trvá", "2 min 5 s", "linka", "gw, dns; \"primary\"", "2",
       "Unable to reset, cannot connect to 127.0.0.5"},
      {"5.3.2026 11:03:07", "5.3.2026 12:08:12", "1 h 5 min", "hostitel", "AP", "0", ""},
      {"5.3.2026 10:03:07", "5.3.2026 10:04:42", "1 min 35 s", "linka", "gw", "2",
       "Reset OK, pomohl"},
      {"5.3.2026 9:03:07", "5.3.2026 9:04:42", "1 min 35 s", "linka", "gw", "2",
       "Reset OK, nepomohl"},
      {"5.3.2026 8:03:07", "5.3.2026 8:08:10", "5 min 3 s", "zhoršení", "gw, AP", "0", ""},
  };
  EXPECT_EQ(TableCells(), expected);
  const QTableWidget* table = form_->OutageTable;
  std::vector<std::string> headings;
  for (int c = 0; c < table->columnCount(); ++c) {
    headings.push_back(table->horizontalHeaderItem(c)->text().toStdString());
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"Začátek", "Konec", "Trvání", "Rozsah", "Hostitelé",
                                                "Restarty", "Poslední restart"}));
  EXPECT_TRUE(form_->ExportButton->isEnabled());
}

// The file a spreadsheet set up for Czech opens as it is: a byte order mark
// that says UTF-8, the table's Czech headings and words, times as it reads
// them, semicolons (and fields quoted by them), CR LF.
TEST_F(HistoryFormTest, TheCsvFileHasTheBomCzechHeadingsAndSpreadsheetTimes) {
  history_.Outages = {
      OpenLinkOutage(),
      // A name from a Windows-1250 file ("Přístupový bod") arrives as UTF-8.
      {kNow - 3 * kHour,
       kNow - 3 * kHour + 65 * 60 * 1000 + 5000,
       false,
       {"P\xF8\xEDstupov\xFD bod"},
       1,
       "Reset OK"},
      JudgedLinkOutage(kNow - 4 * kHour, RecoveryVerdict::NotHelped),
      DegradedStretch(kNow - 6 * kHour),
  };
  OpenWithHistory();
  // The file's times are the machine's local ones, as on the console.
  const char* const oldZone = std::getenv("TZ");
  const std::string savedZone = oldZone ? oldZone : "";
  setenv("TZ", "Europe/Prague", 1);
  tzset();
  const std::string path = dir_.File("vypadky.csv");
  ASSERT_TRUE(form_->ExportCsv(QString::fromStdString(path)));
  if (oldZone) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(ReadFile(path),
            "\xEF\xBB\xBF"
            "Začátek;Konec;Trvání (s);Rozsah;Hostitelé;Restarty;Poslední restart;Krok;Pomohl;"
            "Místo přerušení\r\n"
            "2026-03-05 14:01:02;;125;linka;\"gw|dns; \"\"primary\"\"\";2;"
            "Unable to reset, cannot connect to 127.0.0.5;;;\r\n"
            "2026-03-05 11:03:07;2026-03-05 12:08:12;3905;hostitel;Přístupový bod;1;"
            "Reset OK;;;\r\n"
            "2026-03-05 10:03:07;2026-03-05 10:04:42;95;linka;gw;2;Reset OK;2;ne;"
            "za zařízením, poslední odpovídající 100.64.0.1, krok 3\r\n"
            "2026-03-05 08:03:07;2026-03-05 08:08:10;303;zhoršení;gw|AP;0;;;;\r\n");
  EXPECT_TRUE(boxes_.GeneralErrors.empty());
}

TEST_F(HistoryFormTest, AFileThatCannotBeWrittenShowsTheErrorBox) {
  history_.Outages = {{kNow - kHour, kNow - kHour + 5000, false, {"gw"}, 0, ""}};
  OpenWithHistory();
  EXPECT_FALSE(form_->ExportCsv(QString::fromStdString(dir_.File("missing/vypadky.csv"))));
  ASSERT_EQ(boxes_.GeneralErrors.size(), 1u);
  EXPECT_NE(boxes_.GeneralErrors[0].find("missing/vypadky.csv"), std::string::npos);
}

struct RangeCase {
  const char* Name;
  int Range;  // index into the range box
  int Host;   // index into the host box (0: all)
  WallMs Length;
  WallMs Bucket;
  std::vector<int32_t> HostsRead;
  size_t Outages;  // rows shown of the four below
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.Name;
}

class HistoryRangeTest : public HistoryFormTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(HistoryRangeTest, TheChoiceDecidesWhatIsRead) {
  const RangeCase& c = GetParam();
  history_.Outages = {{kNow - kHour, kNow - kHour + 5000, true, {"gw", "dns; \"primary\""}, 1, ""},
                      {kNow - 2 * kHour, kNow - kHour, false, {"dns; \"primary\""}, 0, ""},
                      {kNow - 3 * kHour, kNow - kHour, false, {"AP"}, 0, ""},
                      DegradedStretch(kNow - 4 * kHour)};
  OpenWithHistory();
  history_.LatencyQueries.clear();
  history_.OutageQueries.clear();
  {
    const QSignalBlocker hostBlocker(form_->HostBox);
    const QSignalBlocker rangeBlocker(form_->RangeBox);
    form_->HostBox->setCurrentIndex(c.Host);
    form_->RangeBox->setCurrentIndex(c.Range);
  }
  form_->Reload();

  std::vector<int32_t> hostsRead;
  for (const FakeHistory::LatencyQuery& q : history_.LatencyQueries) {
    hostsRead.push_back(q.Host);
    EXPECT_EQ(q.BucketMs, c.Bucket);
    EXPECT_EQ(q.To, kNow);
    EXPECT_LE(q.From, kNow - c.Length);
    EXPECT_GT(q.From, kNow - c.Length - c.Bucket);
    EXPECT_EQ(q.From % c.Bucket, 0);
  }
  EXPECT_EQ(hostsRead, c.HostsRead);
  ASSERT_FALSE(history_.OutageQueries.empty());
  EXPECT_EQ(history_.OutageQueries.back(), kNow - c.Length);
  EXPECT_EQ(form_->ShownOutages().size(), c.Outages);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistoryRangeTest,
    // The degraded stretch ended four hours ago: not in the last hour.
    testing::Values(RangeCase{"HourAllHosts", 0, 0, kHour, kMinute, {0, 1, 2, 3}, 3},
                    RangeCase{"DayByDefaultAllHosts", 1, 0, kDay, 15 * kMinute, {0, 1, 2, 3}, 4},
                    // One host: the link's outages and degraded stretches
                    // (whichever hosts were degraded), and its own.
                    RangeCase{"WeekSecondHost", 2, 2, 7 * kDay, kHour, {1}, 3},
                    RangeCase{"MonthFourthHost", 3, 4, 30 * kDay, 6 * kHour, {3}, 3}),
    [](const testing::TestParamInfo<RangeCase>& p) { return p.param.Name; });

TEST_F(HistoryFormTest, TheHostBoxListsAllThenTheDisplayNames) {
  OpenWithHistory();
  std::vector<std::string> items;
  for (int i = 0; i < form_->HostBox->count(); ++i) {
    items.push_back(form_->HostBox->itemText(i).toStdString());
  }
  // A host without a display name goes by its address.
  EXPECT_EQ(items, (std::vector<std::string>{"Všechny adresy", "gw", "dns; \"primary\"",
                                             "127.0.0.3", "AP"}));
  std::vector<std::string> ranges;
  for (int i = 0; i < form_->RangeBox->count(); ++i) {
    ranges.push_back(form_->RangeBox->itemText(i).toStdString());
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"1 hodina", "24 hodin", "7 dní", "30 dní"}));
}

TEST_F(HistoryFormTest, AllHostsShowOneMergedSeries) {
  const WallMs t = kNow - kNow % kMinute - 10 * kMinute;
  history_.Latency[0] = {{t, 10, 0, 5, 10, 20}, {t + kMinute, 10, 10, 0, 0, 0}};
  history_.Latency[1] = {{t, 30, 10, 2, 40, 90}};
  OpenWithHistory();
  form_->RangeBox->setCurrentIndex(0);
  const std::vector<LatencyBucket>& shown = form_->Graph->Buckets();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Start, t);
  EXPECT_EQ(shown[0].Probes, 40);
  EXPECT_EQ(shown[0].Lost, 10);
  EXPECT_DOUBLE_EQ(shown[0].MinMs, 2);
  EXPECT_DOUBLE_EQ(shown[0].MaxMs, 90);
  EXPECT_DOUBLE_EQ(shown[0].MeanMs, (10 * 10 + 20 * 40) / 30.0);
  EXPECT_EQ(shown[1].Lost, 10);
}

TEST(MergeLatencyTest, AFullyLostBucketLeavesTheFiguresOfTheOthers) {
  const std::vector<LatencyBucket> merged =
      MergeLatency({{{0, 4, 4, 0, 0, 0}, {100, 2, 0, 3, 3, 3}}, {{0, 2, 0, 7, 8, 9}}});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].Probes, 6);
  EXPECT_EQ(merged[0].Lost, 4);
  EXPECT_DOUBLE_EQ(merged[0].MinMs, 7);
  EXPECT_DOUBLE_EQ(merged[0].MeanMs, 8);
  EXPECT_DOUBLE_EQ(merged[0].MaxMs, 9);
  EXPECT_EQ(merged[1].Start, 100);
}

TEST_F(HistoryFormTest, AReaderThatFailsSaysSoInTheWindow) {
  class Failing : public IHistoryReader {
   public:
    std::vector<OutageRecord> Outages(WallMs) const override {
      throw std::runtime_error("database disk image is malformed");
    }
    std::vector<LatencyBucket> Latency(int32_t, WallMs, WallMs, WallMs) const override {
      return {};
    }
  };
  Open([] { return std::make_unique<Failing>(); });
  EXPECT_EQ(form_->Notice->text().toStdString(),
            "Historii se nepodařilo přečíst: database disk image is malformed");
  EXPECT_EQ(form_->OutageTable->rowCount(), 0);
}

// ---- following the history while open ------------------------------------------------

TEST_F(HistoryFormTest, AnOutageAndNewerResultsShowWhileTheWindowStaysOpen) {
  const WallMs minute = kNow - kNow % kMinute;
  history_.Latency[0] = {{minute - 5 * kMinute, 10, 0, 5, 10, 20}};
  OpenWithHistory();
  form_->RangeBox->setCurrentIndex(0);  // 1 hodina, one-minute buckets
  ASSERT_TRUE(form_->ShownOutages().empty());
  ASSERT_EQ(form_->Graph->Buckets().size(), 1u);
  EXPECT_TRUE(form_->RefreshTimer->isActive());
  form_->RefreshTimer->setInterval(10);

  // The watchdog commits an outage and a minute of lost probes.
  now_ = kNow + 30'000;
  history_.Outages = {{kNow - 20'000, std::nullopt, true, {"gw", "dns; \"primary\""}, 0, ""}};
  history_.Latency[0].push_back({minute, 10, 10, 0, 0, 0});
  ++history_.Revision;
  ASSERT_TRUE(test::WaitRunningEvents([&] { return form_->OutageTable->rowCount() == 1; }));
  EXPECT_EQ(form_->OutageTable->item(0, 1)->text().toStdString(), "trvá");
  EXPECT_EQ(form_->OutageTable->item(0, 2)->text().toStdString(), "50 s");
  ASSERT_EQ(form_->Graph->Buckets().size(), 2u);
  EXPECT_EQ(form_->Graph->Buckets()[1].Lost, 10);
  EXPECT_TRUE(form_->ExportButton->isEnabled());

  // Nothing committed: the outage's length still counts up, nothing is read.
  history_.LatencyQueries.clear();
  history_.OutageQueries.clear();
  now_ = kNow + 90'000;
  ASSERT_TRUE(test::WaitRunningEvents(
      [&] { return form_->OutageTable->item(0, 2)->text().toStdString() == "1 min 50 s"; }));
  EXPECT_TRUE(history_.LatencyQueries.empty());
  EXPECT_TRUE(history_.OutageQueries.empty());

  // Closed, the window stops following.
  form_->close();
  EXPECT_FALSE(form_->RefreshTimer->isActive());
}

// A refresh reads only the newest buckets (from shortly before the last read
// on), and what it then shows is what reading everything again would show.
TEST_F(HistoryFormTest, ARefreshReadsOnlyTheNewestBuckets) {
  const WallMs quarter = 15 * kMinute;
  const WallMs first = kNow - kNow % quarter - 20 * quarter;
  for (int32_t host = 0; host < 2; ++host) {
    for (WallMs t = first; t < kNow; t += quarter) {
      history_.Latency[host].push_back({t, 4, host, 2.0 + host, 3.0 + host, 4.0 + host});
    }
  }
  OpenWithHistory();  // 24 hodin, 15-minute buckets, all hosts
  history_.LatencyQueries.clear();

  now_ = kNow + 20 * kMinute;
  for (int32_t host = 0; host < 2; ++host) {
    for (WallMs t = kNow - kNow % quarter; t < now_; t += quarter) {
      history_.Latency[host].push_back({t, 2, 1, 7, 8, 9});
    }
  }
  ++history_.Revision;
  form_->Refresh();
  ASSERT_EQ(history_.LatencyQueries.size(), 4u);
  for (const FakeHistory::LatencyQuery& q : history_.LatencyQueries) {
    EXPECT_EQ(q.From, kNow - kMinute - (kNow - kMinute) % quarter);
    EXPECT_EQ(q.To, now_);
  }
  const std::vector<LatencyBucket> refreshed = form_->Graph->Buckets();

  form_->Reload();
  const std::vector<LatencyBucket>& whole = form_->Graph->Buckets();
  ASSERT_EQ(refreshed.size(), whole.size());
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(refreshed[n].Start, whole[n].Start);
    EXPECT_EQ(refreshed[n].Probes, whole[n].Probes);
    EXPECT_EQ(refreshed[n].Lost, whole[n].Lost);
    EXPECT_DOUBLE_EQ(refreshed[n].MeanMs, whole[n].MeanMs);
  }
}

// The real store and reader: the window follows the watchdog's commits, and
// once the window has let the history go at quit, the store, closing last,
// leaves neither history.db-wal nor history.db-shm behind.
TEST_F(HistoryFormTest, WithTheRealStoreItFollowsCommitsAndLeavesNoWalBehind) {
  std::string error;
  auto store = history::HistoryStore::Open(dir_.Path(), 30, error);
  ASSERT_TRUE(store) << error;
  store->HostsChanged(Hosts());
  const WallMs start = QDateTime::currentMSecsSinceEpoch();
  for (int n = 0; n < 3; ++n) store->ProbeResult(0, start + n, 5);
  store->Flush();

  now_ = start + 1000;
  Open([this] {
    std::string why;
    return std::unique_ptr<IHistoryReader>(history::HistoryReader::Open(dir_.Path(), why));
  });
  ASSERT_TRUE(form_->ReaderOpen()) << form_->Notice->text().toStdString();
  form_->RangeBox->setCurrentIndex(0);
  form_->RefreshTimer->setInterval(10);
  ASSERT_TRUE(form_->ShownOutages().empty());

  // Host 1 fails twice in a row and answers again: a host outage.
  store->ProbeResult(0, start + 2000, -1);
  store->ProbeResult(0, start + 3000, -1);
  store->ProbeResult(0, start + 4000, 6);
  store->Flush();
  now_ = start + 5000;
  ASSERT_TRUE(test::WaitRunningEvents([&] { return form_->ShownOutages().size() == 1; }));
  EXPECT_EQ(form_->ShownOutages()[0].Hosts, std::vector<std::string>{"gw"});
  int64_t probes = 0;
  for (const LatencyBucket& b : form_->Graph->Buckets()) probes += b.Probes;
  EXPECT_EQ(probes, 6);

  form_->ReleaseHistory();  // what the program's quit does
  EXPECT_FALSE(form_->ReaderOpen());
  ASSERT_TRUE(store->Close());
  store.reset();
  EXPECT_TRUE(std::filesystem::exists(dir_.File("history.db")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("history.db-wal")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("history.db-shm")));
}

TEST_F(HistoryFormTest, TheProgramsQuitLetsTheHistoryGo) {
  OpenWithHistory();
  ASSERT_EQ(history_.LiveReaders, 1);
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  EXPECT_EQ(history_.LiveReaders, 0);
  EXPECT_FALSE(form_->RefreshTimer->isActive());
}

}  // namespace
}  // namespace pingard
