#include "ui/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

#include "ui/model/message_texts.h"

namespace pingard {

namespace {

int ShowBox(QMessageBox::Icon icon, QWidget* parent, const char* caption, const std::string& text,
            QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, QString::fromUtf8(caption), QString::fromStdString(text), buttons, parent);
  // A box blocks the window it is shown for and the windows under that one,
  // never the tray icon (a window of its own on X11): the tray, and
  // the quit item in its menu, keep working while a box is open. A box without a
  // window blocks nothing.
  box.setWindowModality(Qt::WindowModal);
  // The texts carry paths and names from the user's files, never markup.
  box.setTextFormat(Qt::PlainText);
  if (buttons.testFlag(QMessageBox::No)) {
    box.button(QMessageBox::Yes)->setText(QString::fromUtf8(kYesCaption));
    box.button(QMessageBox::No)->setText(QString::fromUtf8(kNoCaption));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
  }
  return box.exec();
}

void ShowError(QWidget* parent, const char* caption, const std::string& text) {
  ShowBox(QMessageBox::Critical, parent, caption, text, QMessageBox::Ok);
}

}  // namespace

void QtMessageBoxes::GeneralError(QWidget* parent, const std::string& text) {
  ShowError(parent, kGeneralErrorCaption, text);
}

void QtMessageBoxes::InvalidValue(QWidget* parent) {
  ShowError(parent, kInvalidValueCaption, kInvalidValueText);
}

void QtMessageBoxes::OutOfRange(QWidget* parent, const std::string& text) {
  ShowError(parent, kInvalidValueCaption, text);
}

bool QtMessageBoxes::Confirm(QWidget* parent, const std::string& text) {
  return ShowBox(QMessageBox::Question, parent, kGeneralErrorCaption, text,
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtMessageBoxes::Information(QWidget* parent, const std::string& text) {
  ShowBox(QMessageBox::Information, parent, kGeneralErrorCaption, text, QMessageBox::Ok);
}

}  // namespace pingard
