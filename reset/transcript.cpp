#include "reset/transcript.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>

#include "platform/safe_files.h"
#include "platform/system.h"

namespace pingard {

std::string TranscriptPath() {
  return WorkingDirPath() + "comm.log";
}

void WriteTranscript(const std::string& text) {
  // A new file is readable by its owner only: it holds the device's side of
  // the dialogue (menus, banners), which may be more than the user wants to
  // share. The session deletes the file before its first record, and a
  // missing file is created exclusively: whatever another user planted under
  // the name in the meantime is never written through.
  AppendWholeRecord(TranscriptPath(), text + "\r\n", S_IRUSR | S_IWUSR,
                    LogCreation::CreateExclusive);
}

void DeleteTranscript() {
  RemoveFile(TranscriptPath());
}

std::string TranscriptStepHeader(int32_t stepNumber) {
  return "Step #" + std::to_string(stepNumber);
}

std::string MaskedAnswer(const std::string& answer) {
  return "-> " + std::string(answer.size(), '*');
}

std::string MaskEchoedAnswers(const std::string& received,
                              const std::vector<std::string>& answers) {
  std::vector<bool> masked(received.size(), false);
  for (const std::string& answer : answers) {
    if (answer.empty()) continue;
    for (size_t at = received.find(answer); at != std::string::npos;
         at = received.find(answer, at + 1)) {
      std::fill(masked.begin() + static_cast<std::ptrdiff_t>(at),
                masked.begin() + static_cast<std::ptrdiff_t>(at + answer.size()), true);
    }
  }
  std::string text = received;
  for (size_t i = 0; i < text.size(); ++i) {
    if (masked[i]) text[i] = '*';
  }
  return text;
}

}  // namespace pingard
