#include "platform/instance_lock.h"

namespace pingard {

std::string AlreadyRunningLine(const std::string& directory) {
  return "Pingard is already running in " + directory +
         " (another instance holds its lock); not starting a second one.";
}

std::string AlreadyRunningText(const std::string& directory) {
  return "Pingard již v adresáři " + directory + " běží. Druhá instance se nespustí.";
}

}  // namespace pingard
