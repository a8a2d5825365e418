#pragma once

#include <QCheckBox>

namespace pingard {

// A check box with its caption at the left edge and the box at the right end
// of its width. The whole width reacts to the mouse.
class LeftCaptionCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit LeftCaptionCheckBox(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace pingard
