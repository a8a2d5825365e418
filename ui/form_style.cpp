#include "ui/form_style.h"

#include <QLabel>
#include <QStringList>

namespace pingard {

QFont FormFont() {
  QFont font;
  // The forms were laid out for a narrow face; of the usual Linux faces the
  // Helvetica and Arial clones come closest, DejaVu is wider but always there.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  widget->setFixedSize(width, height);
}

void PlaceAutoWidth(QLabel* label, int left, int top, int height) {
  label->setGeometry(left, top, label->sizeHint().width(), height);
}

}  // namespace pingard
