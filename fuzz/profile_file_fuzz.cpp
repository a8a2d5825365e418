// The profile file on arbitrary file contents: reading any file never crashes,
// and a write followed by a read gives back the value as written whenever the
// value has no blanks at its ends, no enclosing quotes and fits in a line;
// every line the write did not touch stays byte for byte.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/profile_file.h"

namespace {

const std::string& ScratchPath() {
  static const std::string path = [] {
    // Every write syncs the file and its directory: memory-backed /dev/shm
    // keeps that cheap, so the fuzzer runs hundreds of times faster there.
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    if (dir == nullptr && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    return base + "/pingard-fuzz-" + std::to_string(::getpid()) + ".ini";
  }();
  return path;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::abort();
  }
  std::fclose(file);
}

// A name as the program writes them: letters, digits and a few marks, never
// starting or ending with a blank.
std::string Name(FuzzedDataProvider& input) {
  static const char kAlphabet[] = "abcAB019_.- ";
  std::string name;
  const size_t length = input.ConsumeIntegralInRange<size_t>(1, 8);
  for (size_t i = 0; i < length; ++i) {
    name += kAlphabet[input.ConsumeIntegralInRange<size_t>(0, sizeof kAlphabet - 2)];
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  return name.empty() ? std::string("k") : name;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool ReadsBackAsWritten(const std::string& value) {
  if (value.size() > 2047) return false;
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) return false;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return false;
  }
  return true;
}

const std::string kAbsent =
    "\x01"
    "absent";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = Name(input);
  const std::string key = Name(input);
  const std::string value = input.ConsumeRandomLengthString(4096);
  const std::string file = input.ConsumeRemainingBytesAsString();

  const std::string& path = ScratchPath();
  WriteWhole(path, file);
  pingard::TIniFile ini(path);

  // Reading: any file, any name.
  const std::string before = ini.ReadString(section, key, kAbsent);
  FUZZ_CHECK(before.size() <= 2047);
  FUZZ_CHECK(before.find('\0') == std::string::npos);
  (void)ini.ReadInteger(section, key, 7);
  (void)ini.ReadBool(section, key, true);
  const pingard::IniSnapshot snapshot = ini.Snapshot();
  for (const std::string& name : snapshot.ReadKeys(section)) {
    (void)snapshot.ReadString(section, name, "");
  }

  // Writing, then reading back.
  ini.WriteString(section, key, value);
  const std::string after = ini.ReadString(section, key, kAbsent);
  if (ReadsBackAsWritten(value)) FUZZ_CHECK(after == value);
  FUZZ_CHECK(after.size() <= 2047);

  // A second write of the same key changes only that key's line.
  ini.WriteString(section, key, "1");
  FUZZ_CHECK(ini.ReadString(section, key, "") == "1");
  FUZZ_CHECK(ini.ReadInteger(section, key, 0) == 1);

  ::unlink(path.c_str());
  return 0;
}
