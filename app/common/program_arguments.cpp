#include "app/common/program_arguments.h"

#include <algorithm>

namespace pingard {
namespace {

bool Has(const std::vector<std::string>& arguments, std::initializer_list<const char*> names) {
  return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
    return std::find(names.begin(), names.end(), argument) != names.end();
  });
}

}  // namespace

std::string VersionText(const std::string& program) {
  return program + " " PINGARD_VERSION "\n";
}

std::optional<ArgumentsAnswer> HelpOrVersion(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             const std::string& usage) {
  if (Has(arguments, {"-h", "--help"})) return ArgumentsAnswer{0, usage, {}};
  if (Has(arguments, {"--version"})) return ArgumentsAnswer{0, VersionText(program), {}};
  return std::nullopt;
}

ArgumentsAnswer Refusal(const std::string& program, const std::string& line) {
  return {2, {}, program + ": " + line + "\nTry '" + program + " --help'.\n"};
}

std::optional<ArgumentsAnswer> TrayArguments(const std::string& program,
                                             const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  if (auto answer = HelpOrVersion(program, arguments, TrayUsage(program))) return answer;
  return Refusal(program, "unknown option '" + arguments.front() + "'");
}

std::string TrayUsage(const std::string& program) {
  return "Usage: " + program +
         " [-h | --help | --version]\n"
         "The tray program: watches the four hosts of ./watchdog.ini, shows them in a\n"
         "window behind a tray icon and restarts the access point when the link is\n"
         "down. It takes no other arguments and runs until \"Ukončit\" in its menu or\n"
         "the exit command (SIGINT, SIGTERM, SIGHUP; on Windows the end of the session).\n"
         "Never start it without a watchdog.ini of your own: the defaults probe public\n"
         "hosts and 192.168.168.1.\n"
         "-h or --help prints this and --version the version, whatever else is given.\n";
}

}  // namespace pingard
