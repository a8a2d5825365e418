#include "platform/instance_lock.h"

namespace pingard {

std::string AlreadyRunningLine(const std::string& directory) {
  return "Pingard is already running in " + directory +
         " (another instance holds its lock); not starting a second one.";
}

std::string AlreadyRunningText(const std::string& directory) {
  return "Pingard již v adresáři " + directory + " běží. Druhá instance se nespustí.";
}

std::string LockHeldLine(const std::string& directory) {
  return "Pingard: " + directory + kInstanceLockFile +
         " is locked by another process (pid unknown), not by a Pingard; not starting.";
}

std::string LockHeldText(const std::string& directory) {
  return "Zámek " + directory + kInstanceLockFile +
         " drží jiný proces (neznámo který), ne Pingard. Pingard se nespustí.";
}

std::string LockRefusedLine(const std::string& problem) {
  return "Pingard: " + problem + "; not starting.";
}

std::string LockRefusedText(const std::string& problem) {
  return "Zámek nelze použít: " + problem + ". Pingard se nespustí.";
}

}  // namespace pingard
