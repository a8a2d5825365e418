// Saves a picture of the history window filled with a sample day:
//   pingard_history_shot OUT.png
#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <cstdio>

#include "tests/ui/fake_history.h"
#include "tests/ui/ui_test_support.h"
#include "ui/history_form.h"

int main(int argc, char** argv) {
  using namespace pingard;
  if (argc != 2) {
    std::fprintf(stderr, "usage: pingard_history_shot OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  const WallMs now = QDateTime::currentMSecsSinceEpoch();
  test::FakeHistory history = test::SampleHistory(now);
  test::FakeBoxes boxes;
  HistoryForm form([&] { return history.Reader(); },
                   {{{"127.0.0.11", "dns.google", true},
                     {"127.0.0.12", "one.one.one.one", true},
                     {"127.0.0.13", "dns.quad9.net", true},
                     {"127.0.0.14", "AP", false}}},
                   boxes, [now] { return now; });
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  QTest::qWait(200);
  return form.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
