#include "ui/message_boxes.h"

#include <QMessageBox>
#include <cstdint>
#include <limits>

#include "core/defaults.h"

namespace pingard {

namespace {

void ShowError(QWidget* parent, const char* caption, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(caption), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  // The texts carry paths and names from the user's files, never markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::string PageName(int page) {
  return "Adresa " + std::to_string(page + 1);
}

std::string RangeText(int32_t least) {
  return std::to_string(least) + " až " + std::to_string(std::numeric_limits<int32_t>::max()) +
         " ms.";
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

std::string IntervalRangeText() {
  return std::string(kInvalidValueText) + "\nInterval pro zkoušení spojení musí být " +
         RangeText(kLeastPingInterval);
}

std::string ProbeTimeoutRangeText(int page) {
  return std::string(kInvalidValueText) + "\nČekání na odezvu (" + PageName(page) + ") musí být " +
         RangeText(kLeastProbeTimeout);
}

std::string EmptyAddressText(int page) {
  return std::string(kInvalidValueText) + "\nIP adresa (" + PageName(page) + ") nesmí být prázdná.";
}

std::string RetentionRangeText() {
  return std::string(kInvalidValueText) + "\nUchovávat historii (dní) musí být " +
         std::to_string(kLeastHistoryRetentionDays) + " až " +
         std::to_string(std::numeric_limits<int32_t>::max()) + ".";
}

std::string MetricsListenText() {
  return std::string(kInvalidValueText) +
         "\nMetriky pro Prometheus: zadejte adresu:port (například 127.0.0.1:9101), nebo "
         "nechte pole prázdné.";
}

}  // namespace pingard
