// A probe's DNS query and the matching of replies, on arbitrary names and
// datagrams: the query of a name that is taken holds that name and no more
// than the limits allow; a reply is never read outside its bytes
// (AddressSanitizer watches an exact-size copy), and one that is taken for
// the answer carries the query's id, the response bit, the query's opcode
// and its question (ignoring case), and its own RCODE.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "net/dns_message.h"

using namespace pingard;

namespace {

uint8_t At(std::string_view bytes, size_t i) {
  return static_cast<uint8_t>(bytes[i]);
}

uint8_t Lower(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

// The name a query's question holds, labels joined by dots.
std::string QuestionName(std::string_view query) {
  std::string name;
  size_t at = kDnsHeaderSize;
  while (At(query, at) != 0) {
    const size_t length = At(query, at);
    FUZZ_CHECK(length <= 63);
    FUZZ_CHECK(at + 1 + length < query.size());
    if (!name.empty()) name += '.';
    name.append(query.substr(at + 1, length));
    at += 1 + length;
  }
  FUZZ_CHECK(query.size() == at + 5);
  return name;
}

std::unique_ptr<char[]> ExactCopy(const std::string& bytes) {
  std::unique_ptr<char[]> copy(new char[bytes.empty() ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto id = input.ConsumeIntegral<uint16_t>();
  const std::string text = input.ConsumeRandomLengthString(320);
  const std::string rest = input.ConsumeRemainingBytesAsString();
  const std::unique_ptr<char[]> replyCopy = ExactCopy(rest);
  const std::string_view reply(replyCopy.get(), rest.size());

  // Any bytes as the query: the matching stays within both.
  const std::unique_ptr<char[]> textCopy = ExactCopy(text);
  (void)MatchDnsReply(reply, std::string_view(textCopy.get(), text.size()));

  std::string name;
  uint16_t type = 0;
  if (!DnsProbeQuestion(text, name, type)) return 0;
  std::string query;
  FUZZ_CHECK(BuildDnsQuery(id, name, type, query));
  FUZZ_CHECK(query.size() <= kDnsHeaderSize + 255 + 4);
  FUZZ_CHECK(QuestionName(query) == name);
  FUZZ_CHECK(type == (name.empty() ? kDnsTypeNs : kDnsTypeA));
  const std::unique_ptr<char[]> queryCopy = ExactCopy(query);
  const std::string_view exactQuery(queryCopy.get(), query.size());

  const DnsReplyMatch match = MatchDnsReply(reply, exactQuery);
  if (!match.Answers) return 0;
  FUZZ_CHECK(reply.size() >= query.size());
  FUZZ_CHECK(At(reply, 0) == (id >> 8) && At(reply, 1) == (id & 0xFF));
  FUZZ_CHECK((At(reply, 2) & 0xF8) == 0x80);
  FUZZ_CHECK(match.Rcode == (At(reply, 3) & 0x0F));
  FUZZ_CHECK(At(reply, 4) == 0 && At(reply, 5) == 1);
  for (size_t i = kDnsHeaderSize; i < query.size(); ++i) {
    FUZZ_CHECK(Lower(At(reply, i)) == Lower(At(query, i)));
  }
  return 0;
}
