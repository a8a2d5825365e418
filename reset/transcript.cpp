#include "reset/transcript.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <utility>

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
  return MaskSecrets(received, answers);
}

std::string MaskSecrets(const std::string& piece, const std::vector<std::string>& secrets,
                        PieceCuts cuts) {
  // A piece is at most a few tens of KiB and a session has a handful of
  // secrets: one search per secret, and at a cut at most one comparison per
  // length of the secret.
  std::vector<bool> masked(piece.size(), false);
  auto mark = [&masked](size_t from, size_t count) {
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(from),
              masked.begin() + static_cast<std::ptrdiff_t>(from + count), true);
  };
  bool any = false;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = piece.find(secret); at != std::string::npos; at = piece.find(secret, at + 1)) {
      mark(at, secret.size());
      any = true;
    }
    // The longest part first: a shorter one lies within it.
    const size_t longest = std::min(secret.size() - 1, piece.size());
    if (cuts.After) {
      for (size_t length = longest; length >= kLeastCutPartBytes; --length) {
        if (piece.compare(piece.size() - length, length, secret, 0, length) == 0) {
          mark(piece.size() - length, length);
          any = true;
          break;
        }
      }
    }
    if (cuts.Before) {
      for (size_t length = longest; length >= kLeastCutPartBytes; --length) {
        if (piece.compare(0, length, secret, secret.size() - length, length) == 0) {
          mark(0, length);
          any = true;
          break;
        }
      }
    }
  }
  if (!any) return piece;
  std::string text = piece;
  for (size_t i = 0; i < text.size(); ++i) {
    if (masked[i]) text[i] = '*';
  }
  return text;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string UrlEncoded(const std::string& text, const char* digits) {
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0x0f];
    }
  }
  return encoded;
}

void AddForm(std::vector<std::string>& forms, std::string form) {
  if (form.empty() || std::find(forms.begin(), forms.end(), form) != forms.end()) return;
  forms.push_back(std::move(form));
}

}  // namespace

std::string UrlDecoded(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::vector<std::string> SecretForms(const std::vector<std::string>& secrets) {
  std::vector<std::string> forms;
  for (const std::string& secret : secrets) {
    AddForm(forms, secret);
    AddForm(forms, UrlDecoded(secret));
    AddForm(forms, UrlEncoded(secret, "0123456789ABCDEF"));
    AddForm(forms, UrlEncoded(secret, "0123456789abcdef"));
  }
  return forms;
}

std::string BasicCredentials(const std::string& user, const std::string& password) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string plain = user + ":" + password;
  std::string encoded;
  for (size_t i = 0; i < plain.size(); i += 3) {
    const size_t left = std::min<size_t>(3, plain.size() - i);
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < left ? static_cast<unsigned char>(plain[i + j]) : 0u);
    }
    for (size_t j = 0; j < 4; ++j) {
      encoded += j <= left ? kDigits[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
  }
  return encoded;
}

}  // namespace pingard
