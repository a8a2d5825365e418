#include "ui/message_boxes.h"

#include <QMessageBox>

namespace pingard {

namespace {

void ShowError(QWidget* parent, const char* caption, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(caption), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

void TQtMessageBoxes::GeneralError(QWidget* parent, const std::string& text) {
  ShowError(parent, kGeneralErrorCaption, text);
}

void TQtMessageBoxes::InvalidValue(QWidget* parent) {
  ShowError(parent, kInvalidValueCaption, kInvalidValueText);
}

}  // namespace pingard
