// The history window's graph of round trips and loss.
//
// Drawn with QPainter on a plain widget rather than with Qt Charts: the
// charts module would add a library of several MiB (and its QML/OpenGL
// dependencies) to a tray program that has to stay small in memory, for one
// graph of a few hundred points.
#pragma once

#include <QTimeZone>
#include <QWidget>
#include <vector>

#include "core/history_model.h"

namespace pingard {

// The buckets of several hosts over the same stretches as one series: probes
// and losses added, the lowest minimum and highest maximum kept, the mean
// weighted by answered probes. Each input is oldest first; so is the result.
std::vector<LatencyBucket> MergeLatency(const std::vector<std::vector<LatencyBucket>>& series);

// Per bucket: the band from the lowest to the highest round trip, the mean as
// a line (broken where a bucket has no answered probe or no result), and the
// loss as a bar from the bottom against its own scale on the right.
class LatencyGraph : public QWidget {
  Q_OBJECT

 public:
  explicit LatencyGraph(QWidget* parent = nullptr);

  void SetData(std::vector<LatencyBucket> buckets, WallMs from, WallMs to, WallMs bucketMs,
               const QTimeZone& zone);
  const std::vector<LatencyBucket>& Buckets() const { return buckets_; }

  QSize sizeHint() const override { return {640, 240}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<LatencyBucket> buckets_;
  WallMs from_ = 0;
  WallMs to_ = 0;
  WallMs bucketMs_ = 1;
  QTimeZone zone_;
};

}  // namespace pingard
