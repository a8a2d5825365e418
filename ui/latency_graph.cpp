#include "ui/latency_graph.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

namespace pingard {

namespace {

// A round upper end for the round-trip scale: 1, 2 or 5 times a power of ten.
double NiceCeiling(double value) {
  if (value <= 1) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 5.0, 10.0}) {
    if (value <= step * power) return step * power;
  }
  return 10 * power;
}

bool Answered(const LatencyBucket& b) {
  return b.Probes > b.Lost;
}

const QColor kBand(120, 160, 220, 110);
const QColor kMean(20, 70, 160);
const QColor kLoss(210, 40, 40, 150);
const QColor kGrid(0, 0, 0, 40);

}  // namespace

std::vector<LatencyBucket> MergeLatency(const std::vector<std::vector<LatencyBucket>>& series) {
  std::map<WallMs, LatencyBucket> merged;
  for (const auto& buckets : series) {
    for (const LatencyBucket& b : buckets) {
      auto [it, fresh] = merged.try_emplace(b.Start, b);
      if (fresh) continue;
      LatencyBucket& m = it->second;
      const int64_t answeredBefore = m.Probes - m.Lost;
      const int64_t answeredHere = b.Probes - b.Lost;
      if (answeredHere > 0) {
        if (answeredBefore > 0) {
          m.MinMs = std::min(m.MinMs, b.MinMs);
          m.MaxMs = std::max(m.MaxMs, b.MaxMs);
          m.MeanMs = (m.MeanMs * static_cast<double>(answeredBefore) +
                      b.MeanMs * static_cast<double>(answeredHere)) /
                     static_cast<double>(answeredBefore + answeredHere);
        } else {
          m.MinMs = b.MinMs;
          m.MaxMs = b.MaxMs;
          m.MeanMs = b.MeanMs;
        }
      }
      m.Probes += b.Probes;
      m.Lost += b.Lost;
    }
  }
  std::vector<LatencyBucket> out;
  out.reserve(merged.size());
  for (auto& [start, bucket] : merged) out.push_back(bucket);
  return out;
}

LatencyGraph::LatencyGraph(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LatencyGraph"));
  setMinimumSize(360, 180);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LatencyGraph::SetData(std::vector<LatencyBucket> buckets, WallMs from, WallMs to,
                           WallMs bucketMs, const QTimeZone& zone) {
  buckets_ = std::move(buckets);
  from_ = from;
  to_ = std::max(to, from + 1);
  bucketMs_ = std::max<WallMs>(bucketMs, 1);
  zone_ = zone;
  update();
}

void LatencyGraph::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), palette().base());

  const QFontMetrics fm(font());
  const int left = fm.horizontalAdvance(QStringLiteral("00000 ms")) + 8;
  const int right = fm.horizontalAdvance(QStringLiteral("100 %")) + 8;
  const int top = fm.height() + 8;  // room for the legend
  const int bottom = fm.height() + 8;
  const QRectF plot(left, top, std::max(10, width() - left - right),
                    std::max(10, height() - top - bottom));

  double maxMs = 0;
  for (const LatencyBucket& b : buckets_) {
    if (Answered(b)) maxMs = std::max(maxMs, b.MaxMs);
  }
  const double scaleMs = NiceCeiling(maxMs);
  const auto x = [&](WallMs t) {
    return plot.left() +
           plot.width() * static_cast<double>(t - from_) / static_cast<double>(to_ - from_);
  };
  const auto yMs = [&](double ms) { return plot.bottom() - plot.height() * ms / scaleMs; };

  // Grid and scales: round trips on the left, loss on the right.
  p.setPen(kGrid);
  const QColor text = palette().color(QPalette::Text);
  for (int i = 0; i <= 4; ++i) {
    const double y = plot.bottom() - plot.height() * i / 4.0;
    p.setPen(kGrid);
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(text);
    p.drawText(QRectF(0, y - fm.height() / 2.0, left - 4, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1 ms").arg(QString::number(scaleMs * i / 4.0, 'g', 4)));
    p.drawText(QRectF(plot.right() + 4, y - fm.height() / 2.0, right - 4, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1 %").arg(25 * i));
  }
  // Time: the ends and the middle, with the date when the stretch is longer
  // than a day.
  const bool days = to_ - from_ > 24 * 3600 * 1000LL;
  const QString format = days ? QStringLiteral("d.M. H:mm") : QStringLiteral("H:mm");
  for (int i = 0; i <= 4; ++i) {
    const WallMs t = from_ + (to_ - from_) * i / 4;
    const QString label = QDateTime::fromMSecsSinceEpoch(t, zone_).toString(format);
    const double cx = x(t);
    p.setPen(kGrid);
    p.drawLine(QPointF(cx, plot.top()), QPointF(cx, plot.bottom()));
    p.setPen(text);
    const int w = fm.horizontalAdvance(label);
    const double lx = std::clamp(cx - w / 2.0, 0.0, static_cast<double>(width() - w));
    p.drawText(QPointF(lx, plot.bottom() + fm.ascent() + 4), label);
  }

  if (buckets_.empty()) {
    p.setPen(text);
    p.drawText(plot, Qt::AlignCenter, QStringLiteral("Za toto období nejsou žádné výsledky."));
  }

  p.save();
  p.setClipRect(plot);
  // Loss bars under the lines.
  for (const LatencyBucket& b : buckets_) {
    if (b.Probes <= 0 || b.Lost <= 0) continue;
    const double share = static_cast<double>(b.Lost) / static_cast<double>(b.Probes);
    const double x0 = x(b.Start);
    const double x1 = std::max(x(b.Start + bucketMs_), x0 + 1);
    p.fillRect(QRectF(x0, plot.bottom() - plot.height() * share, x1 - x0, plot.height() * share),
               kLoss);
  }
  // The band and the mean, each run of answered buckets drawn as one piece.
  QPainterPath mean;
  bool drawing = false;
  WallMs expected = 0;
  for (const LatencyBucket& b : buckets_) {
    if (!Answered(b)) {
      drawing = false;
      continue;
    }
    const double x0 = x(b.Start);
    const double x1 = std::max(x(b.Start + bucketMs_), x0 + 1);
    p.fillRect(QRectF(QPointF(x0, yMs(b.MaxMs)), QPointF(x1, yMs(b.MinMs))), kBand);
    const QPointF point((x0 + x1) / 2, yMs(b.MeanMs));
    if (drawing && b.Start == expected) {
      mean.lineTo(point);
    } else {
      mean.moveTo(point);
      // A lone bucket still shows its mean.
      mean.lineTo(point + QPointF(0.5, 0));
    }
    drawing = true;
    expected = b.Start + bucketMs_;
  }
  p.setPen(QPen(kMean, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawPath(mean);
  p.restore();

  p.setPen(text);
  p.drawRect(plot);

  // Legend above the plot.
  double lx = plot.left();
  const double ly = 4;
  const auto legend = [&](const QColor& color, bool line, const QString& caption) {
    const QRectF swatch(lx, ly + 2, 14, fm.height() - 4);
    if (line) {
      p.setPen(QPen(color, 2));
      p.drawLine(QPointF(swatch.left(), swatch.center().y()),
                 QPointF(swatch.right(), swatch.center().y()));
    } else {
      p.fillRect(swatch, color);
    }
    p.setPen(text);
    p.drawText(QPointF(lx + 18, ly + fm.ascent()), caption);
    lx += 18 + fm.horizontalAdvance(caption) + 16;
  };
  legend(kMean, true, QStringLiteral("průměrná odezva"));
  legend(kBand, false, QStringLiteral("nejkratší až nejdelší odezva"));
  legend(kLoss, false, QStringLiteral("ztráta (pravá osa)"));
}

}  // namespace pingard
