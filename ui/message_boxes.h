#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace pingard {

struct Settings;

// The program's modal message boxes. The forms show every box through this
// interface, so that tests can put a recording fake in its place.
class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // The general error box: caption "Pingard", error icon, one OK button. The
  // text is shown as given (ErrorBoxText adds the full stop).
  virtual void GeneralError(QWidget* parent, const std::string& text) = 0;
  // The settings dialog's input error: "Nesprávná hodnota!", caption "Error".
  virtual void InvalidValue(QWidget* parent) = 0;
  // The settings dialog's refusal of an integer outside its range or an empty
  // field: the same box as InvalidValue, with a text that names the field.
  virtual void OutOfRange(QWidget* parent, const std::string& text) = 0;
  // A question with the buttons "Ano" and "Ne" (the default), caption
  // "Pingard"; true when the answer is "Ano".
  virtual bool Confirm(QWidget* parent, const std::string& text) = 0;
  // A notice with one OK button, caption "Pingard".
  virtual void Information(QWidget* parent, const std::string& text) = 0;
};

// Real modal boxes.
class QtMessageBoxes final : public IMessageBoxes {
 public:
  void GeneralError(QWidget* parent, const std::string& text) override;
  void InvalidValue(QWidget* parent) override;
  void OutOfRange(QWidget* parent, const std::string& text) override;
  bool Confirm(QWidget* parent, const std::string& text) override;
  void Information(QWidget* parent, const std::string& text) override;
};

inline constexpr const char* kInvalidValueText = "Nesprávná hodnota!";
inline constexpr const char* kInvalidValueCaption = "Error";
inline constexpr const char* kGeneralErrorCaption = "Pingard";

// The texts of the OutOfRange box. page is the host page (0..3); the box names
// it as its tab does ("Adresa 1".."Adresa 4").
std::string IntervalRangeText();
std::string ProbeTimeoutRangeText(int page);
std::string EmptyAddressText(int page);
std::string RetentionRangeText();
std::string HistorySizeRangeText();
std::string MetricsListenText();
// "Restart now": the question that names the device (the reset host, the
// host of the URL for http, the command for command), and the notice while a
// session runs.
std::string ResetNowQuestion(const Settings& settings);
inline constexpr const char* kResetRunningText = "Restart už probíhá.";
// The host part of a URL, without user, password and port; empty when there is none.
std::string UrlHost(const std::string& url);
// A telnet script may not be left without a step.
std::string EmptyScriptText();
// "Nesprávná hodnota!" and the field with the numbers it may hold.
std::string FieldRangeText(const std::string& field, int64_t least, int64_t most);

}  // namespace pingard
