#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pingard {

// A failed write: "Unable to write to <path>".
class EProfileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// INI profile file: case-insensitive section and key names, blanks and one
// pair of enclosing quotes stripped on read, values read up to 2047 characters,
// CR LF line ends, unknown lines kept byte for byte. Each operation opens the
// file and closes it again; a write replaces the file atomically.
class TIniFile {
 public:
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t defaultValue) const;
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  // Throw EProfileWriteError when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

 private:
  std::string path_;
};

// Integer text as the profile file reads it: optional blanks, sign, decimal
// digits or hex after "$", "x", "X", "0x", "0X"; false when it is not a 32-bit number.
bool ParseProfileInteger(const std::string& text, int32_t& value);

}  // namespace pingard
