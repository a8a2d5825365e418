// The telnet negotiation on arbitrary received bytes: the data it passes on is
// never longer than what came in, every reply is a well-formed 3-byte command
// or sub-negotiation answer, the held sub-negotiation stays bounded, and the
// result does not depend on how the bytes were split into chunks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "net/telnet_negotiation.h"

namespace {

using namespace pingard;

const std::string kTerminalType = "PINGARD";

void CheckReply(const std::string& reply) {
  FUZZ_CHECK(reply.size() >= 3);
  FUZZ_CHECK(static_cast<uint8_t>(reply[0]) == telnet::kIAC);
  const auto verb = static_cast<uint8_t>(reply[1]);
  if (verb == telnet::kSB) {
    FUZZ_CHECK(reply.size() >= 5);
    FUZZ_CHECK(static_cast<uint8_t>(reply[reply.size() - 2]) == telnet::kIAC);
    FUZZ_CHECK(static_cast<uint8_t>(reply.back()) == telnet::kSE);
    const std::string body = reply.substr(3, reply.size() - 5);
    if (!body.empty()) {
      FUZZ_CHECK(static_cast<uint8_t>(reply[2]) == telnet::kOptionTerminalType);
      FUZZ_CHECK(body ==
                 std::string(1, static_cast<char>(telnet::kTerminalTypeIs)) + kTerminalType);
    }
    return;
  }
  FUZZ_CHECK(reply.size() == 3);
  FUZZ_CHECK(verb == telnet::kWILL || verb == telnet::kWONT || verb == telnet::kDO ||
             verb == telnet::kDONT);
  // Only terminal type is offered and only suppress go-ahead is accepted.
  if (verb == telnet::kWILL)
    FUZZ_CHECK(static_cast<uint8_t>(reply[2]) == telnet::kOptionTerminalType);
  if (verb == telnet::kDO)
    FUZZ_CHECK(static_cast<uint8_t>(reply[2]) == telnet::kOptionSuppressGoAhead);
}

struct Run {
  TelnetParser Parser;
  std::string Data;
  std::vector<std::string> Replies;
};

void Feed(Run& run, std::string_view chunk) {
  TelnetChunkOutcome outcome = NegotiateTelnetBytes(run.Parser, chunk, kTerminalType);
  FUZZ_CHECK(outcome.Data.size() <= chunk.size());
  FUZZ_CHECK(outcome.Parser.SubBuffer.size() <= kMaxSubBuffer);
  for (const std::string& reply : outcome.Replies) CheckReply(reply);
  run.Parser = std::move(outcome.Parser);
  run.Data += outcome.Data;
  run.Replies.insert(run.Replies.end(), outcome.Replies.begin(), outcome.Replies.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<size_t> cuts;
  const size_t cutCount = input.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < cutCount; ++i) cuts.push_back(input.ConsumeIntegral<uint16_t>());
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  Run whole;
  Feed(whole, bytes);

  Run split;
  size_t pos = 0;
  for (const size_t cut : cuts) {
    const size_t length = bytes.empty() ? 0 : cut % (bytes.size() - pos + 1);
    Feed(split, std::string_view(bytes).substr(pos, length));
    pos += length;
  }
  Feed(split, std::string_view(bytes).substr(pos));

  FUZZ_CHECK(split.Data == whole.Data);
  FUZZ_CHECK(split.Replies == whole.Replies);
  FUZZ_CHECK(split.Parser.State == whole.Parser.State);
  FUZZ_CHECK(split.Parser.SubBuffer == whole.Parser.SubBuffer);

  // Escaping the passed-on data and negotiating it again gives it back.
  Run again;
  Feed(again, EscapeTelnetData(whole.Data));
  FUZZ_CHECK(again.Data == whole.Data);
  FUZZ_CHECK(again.Replies.empty());
  return 0;
}
