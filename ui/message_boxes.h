#pragma once

#include "ui/model/message_boxes.h"
#include "ui/model/message_texts.h"

namespace pingard {

// Real modal boxes.
class QtMessageBoxes final : public IMessageBoxes {
 public:
  void GeneralError(QWidget* parent, const std::string& text) override;
  void InvalidValue(QWidget* parent) override;
  void OutOfRange(QWidget* parent, const std::string& text) override;
  bool Confirm(QWidget* parent, const std::string& text) override;
  void Information(QWidget* parent, const std::string& text) override;
};

}  // namespace pingard
