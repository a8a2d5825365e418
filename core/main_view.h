#pragma once

#include <string>

namespace pingard {

// What the core may do to the main window; all calls on the main thread.
// Label names: Host1..Host4, P1..P4, A1..A4, PL1..PL4.
class IMainView {
 public:
  virtual ~IMainView() = default;
  virtual void SetLabelText(const std::string& name, const std::string& text) = 0;
  virtual std::string LabelText(const std::string& name) const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual int TrayImageIndex() const = 0;
  // Sets the tray image (0 normal, 1 reset under way, 2 last reset failed) and
  // the application icon that follows it.
  virtual void SetTrayImage(int index) = 0;
};

}  // namespace pingard
