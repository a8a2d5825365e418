#include "ui/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdint>
#include <limits>

#include "core/defaults.h"
#include "core/settings.h"

namespace pingard {

namespace {

int ShowBox(QMessageBox::Icon icon, QWidget* parent, const char* caption, const std::string& text,
            QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, QString::fromUtf8(caption), QString::fromStdString(text), buttons, parent);
  // The texts carry paths and names from the user's files, never markup.
  box.setTextFormat(Qt::PlainText);
  if (buttons.testFlag(QMessageBox::No)) {
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ano"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Ne"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
  }
  return box.exec();
}

void ShowError(QWidget* parent, const char* caption, const std::string& text) {
  ShowBox(QMessageBox::Critical, parent, caption, text, QMessageBox::Ok);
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

bool QtMessageBoxes::Confirm(QWidget* parent, const std::string& text) {
  return ShowBox(QMessageBox::Question, parent, kGeneralErrorCaption, text,
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtMessageBoxes::Information(QWidget* parent, const std::string& text) {
  ShowBox(QMessageBox::Information, parent, kGeneralErrorCaption, text, QMessageBox::Ok);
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
  return FieldRangeText("Uchovávat historii (dní)", kLeastHistoryRetentionDays,
                        std::numeric_limits<int32_t>::max());
}

std::string EmptyScriptText() {
  return std::string(kInvalidValueText) + "\nSkript pro telnet musí mít aspoň jeden krok.";
}

std::string FieldRangeText(const std::string& field, int64_t least, int64_t most) {
  return std::string(kInvalidValueText) + "\n" + field + " musí být " + std::to_string(least) +
         " až " + std::to_string(most) + ".";
}

std::string MetricsListenText() {
  return std::string(kInvalidValueText) +
         "\nMetriky pro Prometheus: zadejte adresu:port (například 127.0.0.1:9101), nebo "
         "nechte pole prázdné.";
}

std::string UrlHost(const std::string& url) {
  const size_t scheme = url.find("://");
  std::string authority = url.substr(scheme == std::string::npos ? 0 : scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // A user and password in the URL are never shown.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    authority.erase(0, at + 1);
  }
  if (!authority.empty() && authority.front() == '[') {
    return authority.substr(0, authority.find(']') + 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string ResetNowQuestion(const Settings& settings) {
  std::string device;
  switch (settings.Restart.Method) {
    case ResetMethod::Telnet:
    case ResetMethod::Ssh:
      device = settings.ResetHostName;
      break;
    case ResetMethod::Http:
      device = UrlHost(settings.Restart.Url);
      break;
    case ResetMethod::Command:
      return "Zařízení se restartuje příkazem " + settings.Restart.Command + ". Pokračovat?";
  }
  if (device.empty()) return "Zařízení se restartuje. Pokračovat?";
  return "Zařízení " + device + " se restartuje. Pokračovat?";
}

}  // namespace pingard
