// What both builds' command method do with the program's output.
#include "reset/command_session.h"
#include "reset/program_lookup.h"
#include "reset/transcript.h"

namespace pingard {

namespace {

// comm.log keeps the end of the program's output.
constexpr size_t kOutputKeptBytes = 16 * 1024;
// More kept while reading, so that a password cut in two is dropped in whole.
constexpr size_t kCutMarginBytes = 1024;

}  // namespace

void CommandSession::KeepOutput(std::string& output, const char* data, size_t size) {
  output.append(data, size);
  // Bounded, with a margin beyond what is kept: a password cut here is
  // masked no more, but the margin goes before the text reaches the file.
  if (output.size() > 2 * kOutputKeptBytes) {
    output.erase(0, output.size() - kOutputKeptBytes - kCutMarginBytes);
  }
}

void CommandSession::RecordOutput(std::string output, const std::vector<std::string>& secrets,
                                  const std::string& reason) {
  output = MaskSecrets(output, SecretForms(secrets));
  if (output.size() > kOutputKeptBytes) output.erase(0, output.size() - kOutputKeptBytes);
  if (!output.empty()) WriteTranscript(output);
  WriteTranscript(reason);
}

MethodOutcome CommandSession::CheckProgram(const std::string& program,
                                           const std::vector<std::string>& secrets) {
  std::string path;
  const std::string problem = MaskEchoedAnswers(FindProgram(program, path), secrets);
  if (!problem.empty()) {
    WriteTranscript(problem);
    return MethodOutcome::Failure(problem);
  }
  WriteTranscript(MaskEchoedAnswers(path + " may be run; a check: not run", secrets));
  return MethodOutcome::Success();
}

}  // namespace pingard
