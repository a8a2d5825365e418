#pragma once

#include <QDialog>

#include "ui/model/edition.h"

namespace pingard {

// The About box: program name, version and publisher of the edition. It has no
// buttons and closes only with the caption's close button (or Alt+F4): Esc and
// Enter leave it open.
class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(const Edition& edition, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

}  // namespace pingard
