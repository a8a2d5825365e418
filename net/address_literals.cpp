// Literal tests for IPv4 dotted quads and IPv6 addresses.
#include "net/address_literals.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace pingard {
namespace {

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Non-empty, digits of the given base only, value at most limit. Leading
// zeros are allowed, so the value is capped instead of overflowing.
bool IsNumberUpTo(std::string_view text, int base, uint32_t limit) {
  if (text.empty()) return false;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * static_cast<uint32_t>(base) + digit;
    if (value > limit) return false;
  }
  return true;
}

}  // namespace

bool IsIPv4Literal(std::string_view text) {
  const std::vector<std::string_view> fields = Split(text, '.');
  if (fields.size() != 4) return false;
  for (std::string_view field : fields) {
    if (!IsNumberUpTo(TrimSpaces(field), 10, 255)) return false;
  }
  return true;
}

bool IsIPv6Literal(std::string_view text) {
  const std::vector<std::string_view> fields = Split(text, ':');
  // One field means no colon at all: a bare hexadecimal word such as "cafe"
  // is a host name, not an address.
  if (fields.size() < 2 || fields.size() > 8) return false;
  size_t emptyFields = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string_view field = TrimSpaces(fields[i]);
    const bool last = i + 1 == fields.size();
    if (field.empty()) {
      if (last) return false;
      if (i == 0) {
        // A leading empty field is only the first half of a leading "::".
        if (!TrimSpaces(fields[1]).empty()) return false;
        continue;
      }
      if (++emptyFields > 1) return false;
      continue;
    }
    if (last) {
      const size_t percent = field.find('%');
      if (percent != std::string_view::npos) {
        if (!IsNumberUpTo(TrimSpaces(field.substr(percent + 1)), 16, 0xFFFF)) return false;
        field = TrimSpaces(field.substr(0, percent));
      }
    }
    if (!IsNumberUpTo(field, 16, 0xFFFF)) return false;
  }
  // Without a "::" every one of the eight groups must be written out.
  return emptyFields == 1 || fields.size() == 8;
}

}  // namespace pingard
