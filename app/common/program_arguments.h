// What every program does with its command line before anything else: -h or
// --help prints the usage, --version the version, and whatever the program
// does not know is refused with status 2. Deciding this probes nothing,
// takes no lock and writes no file, so a mistyped option can never start a
// watchdog (which, in a directory without watchdog.ini, would probe the
// default hosts and telnet to the default access point).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pingard {

// What a program prints and the status it ends with instead of running.
struct ArgumentsAnswer {
  int Status = 0;
  std::string Output;  // for standard output
  std::string Errors;  // for standard error
};

// "pingard 1.04\n": the program's name and the package's version.
std::string VersionText(const std::string& program);

// -h or --help anywhere among the arguments: the usage on standard output,
// status 0, whatever else is there; otherwise --version anywhere: the
// version. Nothing when neither is there.
std::optional<ArgumentsAnswer> HelpOrVersion(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             const std::string& usage);

// Status 2 with "<program>: <line>" and a pointer to --help on standard error.
ArgumentsAnswer Refusal(const std::string& program, const std::string& line);

// The tray programs take nothing but -h, --help and --version: nothing (run
// the program) without arguments, else the answer; the first argument that
// is neither is refused. Qt's own options (-platform, -style, -session, ...)
// are refused too: the program takes no arguments, Qt's environment
// variables do the same, and a session manager that restores the program in
// a directory of its own would otherwise start a watchdog there.
std::optional<ArgumentsAnswer> TrayArguments(const std::string& program,
                                             const std::vector<std::string>& arguments);

// The tray program's usage text.
std::string TrayUsage(const std::string& program);

}  // namespace pingard
