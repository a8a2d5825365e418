// comm.log: what the device sent and what was typed in the last reset session.
// Only the session's worker writes it; nothing reads it back.
#pragma once

#include <cstddef>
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

// Where a piece of what the device sent was cut before it reached the
// transcript: a secret may then lie across the cut, only part of it kept.
struct PieceCuts {
  bool Before = false;  // the piece starts where earlier bytes were left out
  bool After = false;   // the piece ends where later bytes were left out
};

// The piece with every occurrence of each non-empty secret masked (one '*'
// per byte, as MaskEchoedAnswers), and, at a cut, the longest part of a
// secret of at least kLeastCutPartBytes that lies across it: a prefix of the
// secret at the end of a piece cut after, a suffix at the start of a piece
// cut before. Without cuts and without secrets in it, the piece is returned
// as it is.
std::string MaskSecrets(const std::string& piece, const std::vector<std::string>& secrets,
                        PieceCuts cuts = {});

// Parts of a secret at a cut shorter than this are kept: a part of one or two
// bytes ("y", "ad") would mask a byte or two of nearly every cut piece, and
// tells little about the secret.
inline constexpr size_t kLeastCutPartBytes = 3;

// Every form in which each non-empty secret may come back from a device: as
// typed, URL-decoded (%XX; a password in a Url is decoded before it is used)
// and URL-encoded (every byte other than letters, digits and "-._~" as %XX,
// in upper and in lower case hex). Forms that equal another are left out.
std::vector<std::string> SecretForms(const std::vector<std::string>& secrets);

// The value of a basic Authorization header for user and password: the
// base64 of "user:password" (with its padding).
std::string BasicCredentials(const std::string& user, const std::string& password);

// The text with every valid %XX replaced by its byte ("+" is kept).
std::string UrlDecoded(const std::string& text);

}  // namespace pingard
