#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/safe_files.h"

namespace pingard {

namespace {

constexpr size_t kMaxValueLength = 2047;
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A value to be written is one line of text: anything from a line break or a
// NUL on would break the line structure of the file, so it is not written.
std::string OneLine(const std::string& text) {
  const size_t cut = text.find_first_of(std::string_view("\r\n\0", 3));
  return cut == std::string::npos ? text : text.substr(0, cut);
}

struct Line {
  enum class Kind { Other, Section, Key };
  std::string text;  // as in the file, without its line end
  std::string end;   // "\r\n", "\n", "\r" or "" (last line without one)
  Kind kind = Kind::Other;
  std::string name;  // section or key name, blanks stripped
};

Line Classify(std::string text, std::string end) {
  Line line;
  line.text = std::move(text);
  line.end = std::move(end);
  const std::string trimmed = Trim(line.text);
  if (trimmed.empty() || trimmed[0] == ';') return line;
  if (trimmed[0] == '[') {
    const size_t close = trimmed.find(']');
    line.kind = Line::Kind::Section;
    line.name = Trim(std::string_view(trimmed).substr(
        1, close == std::string::npos ? std::string::npos : close - 1));
    return line;
  }
  const size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return line;
  line.kind = Line::Kind::Key;
  line.name = Trim(std::string_view(trimmed).substr(0, eq));
  return line;
}

}  // namespace

// The file as a list of lines, each kept with its own line end so that lines
// the program does not change are written back byte for byte.
struct TIniFile::Document {
  std::string prefix;  // a UTF-8 byte order mark, kept but not interpreted
  std::vector<Line> lines;

  void Parse(const std::string& bytes) {
    size_t pos = 0;
    if (bytes.compare(0, 3, kUtf8Bom) == 0) {
      prefix = kUtf8Bom;
      pos = 3;
    }
    // CR LF, LF and a lone CR all end a line.
    while (pos < bytes.size()) {
      const size_t stop = bytes.find_first_of("\r\n", pos);
      if (stop == std::string::npos) {
        lines.push_back(Classify(bytes.substr(pos), ""));
        break;
      }
      size_t endLength = 1;
      if (bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n') endLength = 2;
      lines.push_back(Classify(bytes.substr(pos, stop - pos), bytes.substr(stop, endLength)));
      pos = stop + endLength;
    }
  }

  std::string Serialize() const {
    std::string out = prefix;
    for (const Line& line : lines) {
      out += line.text;
      out += line.end;
    }
    return out;
  }

  // The first section of that name wins; a later one of the same name is kept
  // in the file but not looked at. Returns lines.size() when absent.
  size_t FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == Line::Kind::Section && SameName(lines[i].name, section)) return i;
    }
    return lines.size();
  }

  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::Kind::Section) ++i;
    return i;
  }

  // The first line of the key in the section wins. Returns lines.size() when absent.
  size_t FindKey(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    if (header == lines.size()) return lines.size();
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
      if (lines[i].kind == Line::Kind::Key && SameName(lines[i].name, key)) return i;
    }
    return lines.size();
  }

  bool Lookup(std::string_view section, std::string_view key, std::string& value) const {
    const size_t index = FindKey(section, key);
    if (index == lines.size()) return false;
    const std::string& text = lines[index].text;
    value = Trim(std::string_view(text).substr(text.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // Values are C texts to the rest of the program: a NUL ends them.
    const size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
    return true;
  }

  void InsertAt(size_t index, Line line) {
    // The line before an inserted one must end, or the two would merge.
    if (index > 0 && lines[index - 1].end.empty()) lines[index - 1].end = kLineEnd;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
  }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    Line keyLine = Classify(key + "=" + value, kLineEnd);
    const size_t existing = FindKey(section, key);
    if (existing != lines.size()) {
      // The whole line is replaced, in the writer's spelling of the key; its
      // line end stays as it was.
      keyLine.end = lines[existing].end.empty() ? "" : lines[existing].end;
      lines[existing] = std::move(keyLine);
      return;
    }
    const size_t header = FindSection(section);
    if (header == lines.size()) {
      InsertAt(lines.size(), Classify("[" + section + "]", kLineEnd));
      InsertAt(lines.size(), std::move(keyLine));
      return;
    }
    // After the last non-blank line of the section, so that a blank line that
    // separates it from the next section stays where it is.
    size_t insert = SectionEnd(header);
    while (insert > header + 1 && Trim(lines[insert - 1].text).empty()) --insert;
    InsertAt(insert, std::move(keyLine));
  }
};

namespace {

enum class ReadOutcome { Ok, Missing, Failed };

ReadOutcome ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular
  // file of a sane size is read; anything else reads as unreadable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSettingsBytes) {
    ::close(fd);
    return ReadOutcome::Failed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > static_cast<size_t>(kMaxSettingsBytes)) {  // grew while we read
      ::close(fd);
      bytes.clear();
      return ReadOutcome::Failed;
    }
  }
  ::close(fd);
  return ReadOutcome::Ok;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

namespace {

// Links an O_TMPFILE file into its directory under a fresh name made from
// pattern ("....XXXXXX"), which receives the name taken. The link goes
// through /proc, which needs no privilege (unlike AT_EMPTY_PATH).
bool NameUnnamedFile(int fd, std::string& pattern) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  std::random_device random;
  const std::string base = pattern.substr(0, pattern.size() - 6);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      pattern = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool MayWriteDirectory(const std::string& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return false;
  return (info.st_mode & kAnyWriteBit) != 0 && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

bool MayWritePath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // A file without any write permission bit counts as read-only even for a
    // user whom the system would let write it (root), as a read-only file
    // attribute does.
    return (info.st_mode & kAnyWriteBit) != 0 && ::access(path.c_str(), W_OK) == 0;
  }
  if (errno != ENOENT) return false;
  return MayWriteDirectory(DirectoryOf(path));
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

TIniFile::Document TIniFile::Load() const {
  Document doc;
  std::string bytes;
  if (ReadWholeFile(path_, bytes) == ReadOutcome::Ok) doc.Parse(bytes);
  return doc;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  std::string value;
  return Load().Lookup(section, key, value) ? value : defaultValue;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
  int32_t value = 0;
  return ParseProfileInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

IniSnapshot TIniFile::Snapshot() const {
  return IniSnapshot(std::make_shared<const Document>(Load()));
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  const std::string failure = "Unable to write to " + path_;

  // A symbolic link stays in place: the file it points to is replaced.
  std::string target = path_;
  struct stat linkInfo {};
  if (::lstat(path_.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    // Only the user's own link: one that another user planted would make
    // this write replace a file of their choosing.
    if (!IsTrustedLink(path_)) throw EProfileWriteError(failure);
    char* resolved = ::realpath(path_.c_str(), nullptr);
    if (resolved == nullptr) throw EProfileWriteError(failure);
    target = resolved;
    std::free(resolved);
  }

  // The file is replaced through its directory, so both must be writable.
  if (!MayWritePath(target) || !MayWriteDirectory(DirectoryOf(target))) {
    throw EProfileWriteError(failure);
  }

  std::string bytes;
  const ReadOutcome outcome = ReadWholeFile(target, bytes);
  if (outcome == ReadOutcome::Failed) throw EProfileWriteError(failure);
  Document doc;
  doc.Parse(bytes);
  doc.Set(OneLine(section), OneLine(key), OneLine(value));
  const std::string text = doc.Serialize();

  // The new text goes to a temporary file in the same directory, which then
  // replaces the file in one rename: a crash or a full disk at any moment
  // leaves either the old file or the new one, never a mixture.
  mode_t mode = S_IRUSR | S_IWUSR;  // a new file holds a password: the user's alone
  struct stat info {};
  const bool existed = outcome == ReadOutcome::Ok && ::stat(target.c_str(), &info) == 0;
  if (existed) mode = info.st_mode & 07777;

  // Where the system allows, the new text is written to an unnamed file that
  // gets its temporary name only once it is complete, just before the rename:
  // a process killed while writing then leaves nothing behind in the
  // directory (with a named file from the start, every kill during a write
  // left a copy of the settings, password included).
  std::string temp = target + ".XXXXXX";
  const int unnamed = ::open(DirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const int fd = unnamed >= 0 ? unnamed : ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EProfileWriteError(failure);
  bool ok = ::fchmod(fd, mode) == 0;
  if (ok && existed && (info.st_uid != ::geteuid() || info.st_gid != ::getegid())) {
    // Keep the owner where we may (root writing a user's file); not fatal.
    [[maybe_unused]] const int ignored = ::fchown(fd, info.st_uid, info.st_gid);
  }
  ok = ok && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (unnamed < 0) ok = (::close(fd) == 0) && ok;
  // The named unnamed file is renamed at once, so that the moment in which a
  // kill leaves it behind stays as short as two system calls.
  if (ok && unnamed >= 0) ok = NameUnnamedFile(unnamed, temp);
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (unnamed >= 0) ok = (::close(fd) == 0) && ok;
  if (!ok) {
    if (temp.find("XXXXXX") == std::string::npos) ::unlink(temp.c_str());
    throw EProfileWriteError(failure);
  }
  // Make the rename itself durable.
  const int dirFd = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

IniSnapshot::IniSnapshot(std::shared_ptr<const TIniFile::Document> doc) : doc_(std::move(doc)) {}

std::string IniSnapshot::ReadString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const {
  std::string value;
  return doc_->Lookup(section, key, value) ? value : defaultValue;
}

std::vector<std::string> IniSnapshot::ReadKeys(const std::string& section) const {
  std::vector<std::string> keys;
  const size_t header = doc_->FindSection(section);
  if (header == doc_->lines.size()) return keys;
  const size_t end = doc_->SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (doc_->lines[i].kind == Line::Kind::Key) keys.push_back(doc_->lines[i].name);
  }
  return keys;
}

bool ParseProfileInteger(const std::string& text, int32_t& value) {
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  bool hex = false;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    hex = true;
    pos += 1;
  } else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hex = true;
    pos += 2;
  }
  if (pos >= text.size()) return false;

  uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }

  if (hex) {
    // Hexadecimal digits fill the 32 bits as two's complement: $FFFFFFFF is -1.
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
  }
  if (negative) {
    if (magnitude > 0x80000000ull) return false;
    value = static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude));
    return true;
  }
  if (magnitude > 0x7FFFFFFFull) return false;
  value = static_cast<int32_t>(magnitude);
  return true;
}

}  // namespace pingard
