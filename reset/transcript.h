// comm.log: what the device sent and what was typed in the last reset session.
// Only the session's worker writes it; nothing reads it back.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace pingard
