#include "ui/about_form.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "ui/form_style.h"
#include "ui/model/tray_texts.h"
#include "ui/pictures.h"

namespace pingard {

namespace {

constexpr int kLineHeight = 13;

QLabel* CentredLine(QWidget* parent, const std::string& text, int left, int top, int width,
                    const char* name) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Place(label, left, top, width, kLineHeight);
  return label;
}

}  // namespace

TAboutForm::TAboutForm(const Edition& edition, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QString::fromUtf8(kAboutTitle));
  setFont(FormFont());
  setFixedSize(kAboutClientWidth, edition.AboutClientHeight);

  const bool firstEdition = edition.HasLogo;  // edition 1.0 lays the box out differently

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("Bevel1"));
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Place(frame, 7, 8, 180, firstEdition ? 73 : 57);

  auto* product = new QLabel(QString::fromUtf8(kProductName), this);
  product->setObjectName(QStringLiteral("ProductName"));
  QFont productFont = FormFont();
  productFont.setPixelSize(13);
  productFont.setBold(true);
  product->setFont(productFont);
  PlaceAutoWidth(product, 20, 16, 16);

  CentredLine(this, edition.VersionLine, 21, 40, 154, "Version");

  if (firstEdition) {
    CentredLine(this, edition.BuildDateLine, 21, 56, 154, "BuildDate");
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setPixmap(LogoPicture());
    Place(logo, 12, 88, 170, 73);
    CentredLine(this, edition.PublisherLine, 22, 168, 150, "Publisher");
    CentredLine(this, edition.WebLine, 22, 184, 150, "Web");
    CentredLine(this, edition.EmailLine, 22, 200, 150, "Email");
  } else {
    CentredLine(this, edition.PublisherLine, 8, 80, 177, "Publisher");
    CentredLine(this, edition.RightsLine, 8, 96, 177, "Rights");
    CentredLine(this, edition.WebLine, 22, 112, 150, "Web");
    CentredLine(this, edition.EmailLine, 22, 128, 150, "Email");
  }
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
  // QDialog would close on Esc (and on Enter with a default button, which
  // the box has none of): the box stays open.
  if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TAboutForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
  QDialog::showEvent(event);
}

}  // namespace pingard
