#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reset/method_session.h"

namespace pingard {

// Restarts the device by running a local program (Command), never through a shell.
class CommandSession : public MethodSession {
 public:
  CommandSession(const SessionContext& context, uint32_t budgetMs);
  ~CommandSession() override;

 protected:
  MethodOutcome Perform() override;

  // The longest wait between two looks at the program and at a stop request.
  static constexpr uint32_t kPollMs = 50;
  // How long the output is still read after the program ended (a child it
  // left behind may hold the pipe open).
  static constexpr uint32_t kDrainMs = 200;
  // Appends what the program printed to output, which holds a bounded end of
  // it: a margin beyond what comm.log keeps, so that a password cut at the
  // start is dropped in whole before the text reaches the file.
  static void KeepOutput(std::string& output, const char* data, size_t size);
  // Writes the end of the output (with the secrets masked) and then the
  // reason to comm.log.
  static void RecordOutput(std::string output, const std::vector<std::string>& secrets,
                           const std::string& reason);
  // A dry run's whole work: looks the program up as a start would
  // (program_lookup.h), says in comm.log where it is, and runs nothing.
  static MethodOutcome CheckProgram(const std::string& program,
                                    const std::vector<std::string>& secrets);
};

}  // namespace pingard
