#include "platform/profile_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/profile_file_io.h"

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
  std::string target;
  if (!WriteTarget(path_, target)) throw EProfileWriteError(failure);

  std::string bytes;
  const ReadOutcome outcome = ReadWholeFile(target, bytes);
  if (outcome == ReadOutcome::Failed) throw EProfileWriteError(failure);
  Document doc;
  doc.Parse(bytes);
  doc.Set(OneLine(section), OneLine(key), OneLine(value));
  if (!ReplaceFileText(target, doc.Serialize(), outcome == ReadOutcome::Ok)) {
    throw EProfileWriteError(failure);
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
