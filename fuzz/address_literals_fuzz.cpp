// The literal tests on arbitrary text, against the C library's own parser:
// every text the C library takes as a dotted quad is an IPv4 literal, and
// every text taken as an IPv4 or IPv6 literal is an address once the
// tolerated extras (spaces around fields, leading zeros, a numeric zone) are
// removed.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "net/address_literals.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string Canonical(std::string field) {
  while (!field.empty() && field.front() == ' ') field.erase(0, 1);
  while (!field.empty() && field.back() == ' ') field.pop_back();
  while (field.size() > 1 && field[0] == '0') field.erase(0, 1);
  return field;
}

bool Parses(int family, const std::string& text) {
  unsigned char address[16];
  return ::inet_pton(family, text.c_str(), address) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool ipv4 = pingard::IsIPv4Literal(text);
  const bool ipv6 = pingard::IsIPv6Literal(text);
  FUZZ_CHECK(!(ipv4 && ipv6));
  const bool hasNul = text.find('\0') != std::string::npos;

  if (!hasNul && Parses(AF_INET, text)) FUZZ_CHECK(ipv4);

  if (ipv4) {
    std::string normal;
    for (const std::string& field : Split(text, '.')) {
      normal += (normal.empty() ? "" : ".") + Canonical(field);
    }
    FUZZ_CHECK(Parses(AF_INET, normal));
  }

  if (ipv6) {
    std::string body = text;
    const size_t colon = body.rfind(':');
    const size_t percent = body.find('%', colon);
    if (percent != std::string::npos) body.resize(percent);
    std::string normal;
    bool first = true;
    for (const std::string& field : Split(body, ':')) {
      normal += (first ? "" : ":") + Canonical(field);
      first = false;
    }
    FUZZ_CHECK(Parses(AF_INET6, normal));
  }
  return 0;
}
