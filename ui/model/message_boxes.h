#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace pingard {

// The program's modal message boxes. The forms show every box through this
// interface, so that tests can put a recording fake in its place.
class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // The general error box: caption "Pingard", error icon, one OK button. The
  // text is shown as given (ErrorBoxText adds the full stop).
  virtual void GeneralError(QWidget* parent, const std::string& text) = 0;
  // The settings dialog's input error: kInvalidValueText, caption kInvalidValueCaption.
  virtual void InvalidValue(QWidget* parent) = 0;
  // The settings dialog's refusal of a number field that holds no integer
  // ("abc", empty) or one outside its range: the same box as InvalidValue,
  // with a text that names the field.
  virtual void OutOfRange(QWidget* parent, const std::string& text) = 0;
  // A question with the buttons "Ano" and "Ne" (the default), caption
  // "Pingard"; true when the answer is "Ano".
  virtual bool Confirm(QWidget* parent, const std::string& text) = 0;
  // A notice with one OK button, caption "Pingard".
  virtual void Information(QWidget* parent, const std::string& text) = 0;
};

}  // namespace pingard
