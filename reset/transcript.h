// comm.log: what the device sent and what was typed in the last reset session.
// Only the session's worker writes it; nothing reads it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pingard {

// WorkingDirPath() + "comm.log", worked out anew for every call.
std::string TranscriptPath();

// Appends text and CR LF as one record. The file is opened for this record
// only; when it cannot be opened or is locked by another process, the record
// is lost silently.
void WriteTranscript(const std::string& text);

// Removes the file at the start of a session; a failure is ignored.
void DeleteTranscript();

// "Step #" and the 1-based step number.
std::string TranscriptStepHeader(int32_t stepNumber);

// "-> " and one '*' for every byte of the answer: the answer itself never
// reaches the file.
std::string MaskedAnswer(const std::string& answer);

// The received text with every occurrence of each non-empty answer among
// answers replaced by one '*' per byte, as MaskedAnswer shows the answer
// itself: a device that echoes what it reads sends the answers back.
// Occurrences may overlap; what is not part of one is kept as it is.
std::string MaskEchoedAnswers(const std::string& received, const std::vector<std::string>& answers);

}  // namespace pingard
