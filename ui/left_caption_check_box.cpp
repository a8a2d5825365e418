#include "ui/left_caption_check_box.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace pingard {

LeftCaptionCheckBox::LeftCaptionCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {}

void LeftCaptionCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);

  const int boxWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
  const int boxHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);

  QStyleOptionButton box = option;
  box.rect = QRect(width() - boxWidth, (height() - boxHeight) / 2, boxWidth, boxHeight);
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

  QStyleOptionButton caption = option;
  caption.rect = QRect(0, 0, width() - boxWidth - 4, height());
  painter.drawControl(QStyle::CE_CheckBoxLabel, caption);

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect =
        painter.fontMetrics().boundingRect(caption.rect, Qt::AlignLeft | Qt::AlignVCenter, text());
    focus.rect.adjust(-1, 0, 1, 0);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

bool LeftCaptionCheckBox::hitButton(const QPoint& pos) const {
  return rect().contains(pos);
}

}  // namespace pingard
