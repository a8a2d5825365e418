// TNetSocket::ReceiveUntil: collect packets until a terminator arrives.
#include "net/receive_until.h"

#include <string>
#include <string_view>
#include <utility>

#include "net/net_socket.h"
#include "net/socket_errors.h"
#include "net/ticks.h"

namespace pingard {
namespace {

// The line end that AnyLineEnd accepts first in text: CR LF, LF CR, CR or LF
// (the two-byte form wins at one position). Length 0 when there is none.
struct LineEnd {
  size_t Position = 0;
  size_t Length = 0;
};

LineEnd FindLineEnd(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    const char pair = c == '\r' ? '\n' : '\r';
    const bool twoBytes = i + 1 < text.size() && text[i + 1] == pair;
    return LineEnd{i, twoBytes ? 2u : 1u};
  }
  return LineEnd{};
}

}  // namespace

std::string TNetSocket::ReceiveUntil(int32_t timeoutMs, const std::string& terminator) {
  return ReceiveUntilTerminator(timeoutMs, terminator,
                                ReceiveUntilLimits{TimeoutPerPacket, LineLimit})
      .Text;
}

ReceiveUntilResult TNetSocket::ReceiveUntilTerminator(int32_t timeoutMs,
                                                      const std::string& terminator,
                                                      const ReceiveUntilLimits& limits) {
  ErrorCode = 0;
  ReceiveUntilResult result;
  if (terminator.empty()) return result;

  const bool anyLineEnd = AnyLineEnd && terminator == "\r\n";
  std::string collected;
  size_t foundAt = 0;
  size_t foundLength = 0;
  int32_t remainingMs = timeoutMs;

  for (;;) {
    const uint32_t passStart = CurrentTick();
    collected += ReceivePacket(remainingMs);
    if (ErrorCode != 0) break;

    if (anyLineEnd) {
      // A line that ended on a lone CR (or LF) may have its partner arrive
      // first in the next data; that byte belongs to the old line end. The
      // flags are only used up once there is a byte to look at: a chunk that
      // the read filter emptied must not make the partner count as a line.
      if (!collected.empty()) {
        if (LastLineEndCR && collected.front() == '\n') collected.erase(0, 1);
        if (LastLineEndLF && !collected.empty() && collected.front() == '\r') collected.erase(0, 1);
        LastLineEndCR = false;
        LastLineEndLF = false;
      }
      const LineEnd lineEnd = FindLineEnd(collected);
      if (lineEnd.Length != 0) {
        result.Found = true;
        foundAt = lineEnd.Position;
        foundLength = lineEnd.Length;
      }
    } else {
      // The whole of collected is searched, so a terminator split across
      // packets is found.
      const size_t at = collected.find(terminator);
      if (at != std::string::npos) {
        result.Found = true;
        foundAt = at;
        foundLength = terminator.size();
      }
    }

    // Tested after the search, so a terminator found in the pass that runs
    // past the limit is still cut out below; the call ends either way.
    if (limits.LineLimit != 0 && collected.size() > static_cast<size_t>(limits.LineLimit)) {
      ErrorCode = kErrorLineTooLong;
      break;
    }
    if (result.Found) break;

    if (!limits.TimeoutPerPacket && timeoutMs != -1) {
      // One time-out for the whole call instead of one per packet.
      const uint32_t spent = ElapsedTicks(passStart, CurrentTick());
      const int64_t left = static_cast<int64_t>(remainingMs) - static_cast<int64_t>(spent);
      if (left <= 0) {
        ErrorCode = kErrorTimedOut;
        break;
      }
      remainingMs = static_cast<int32_t>(left);
    }
  }

  if (result.Found) {
    if (anyLineEnd && foundLength == 1) {
      LastLineEndCR = collected[foundAt] == '\r';
      LastLineEndLF = collected[foundAt] == '\n';
    }
    result.Text = collected.substr(0, foundAt);
    collected.erase(0, foundAt + foundLength);
  }
  // No received byte is lost: whatever follows the terminator, or all that
  // was collected when it did not come, is seen first by the next call.
  PendingInput = std::move(collected);
  result.ErrorCode = ErrorCode;
  return result;
}

}  // namespace pingard
