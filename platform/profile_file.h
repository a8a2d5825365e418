#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
class IniSnapshot;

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

  // The file as it is now, for many reads in a row without a write between them.
  IniSnapshot Snapshot() const;

  struct Document;

 private:
  Document Load() const;

  std::string path_;
};

// One reading of the file; reads from it follow the rules of TIniFile.
class IniSnapshot {
 public:
  explicit IniSnapshot(std::shared_ptr<const TIniFile::Document> doc);
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // The key names of the section, blanks stripped, in file order.
  std::vector<std::string> ReadKeys(const std::string& section) const;

 private:
  std::shared_ptr<const TIniFile::Document> doc_;
};

// Whether a write to path may go ahead: an existing file must be writable and
// have a write permission bit; a missing one needs a writable directory.
bool MayWritePath(const std::string& path);

// Integer text as the profile file reads it: optional blanks, sign, decimal
// digits or hex after "$", "x", "X", "0x", "0X"; false when it is not a 32-bit
// number. Hexadecimal values of up to 8 digits are taken as two's complement
// ("$FFFFFFFF" is -1); nothing may follow the digits, not even a blank.
bool ParseProfileInteger(const std::string& text, int32_t& value);

}  // namespace pingard
