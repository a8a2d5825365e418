// The telnet option negotiation as a pure state machine: the parser state
// and the bytes of one received chunk in; the new state, the data bytes and
// the replies to send out. No I/O here; the client's read hook sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pingard {

enum class TelnetParserState {
  DataState,
  IacState,
  SbOptionState,
  WillState,
  DoState,
  WontState,
  DontState,
  SbDataState,
  SbIacState
};

namespace telnet {
inline constexpr uint8_t kSE = 240;
inline constexpr uint8_t kNOP = 241;
inline constexpr uint8_t kDM = 242;
inline constexpr uint8_t kAYT = 246;
inline constexpr uint8_t kGA = 249;
inline constexpr uint8_t kSB = 250;
inline constexpr uint8_t kWILL = 251;
inline constexpr uint8_t kWONT = 252;
inline constexpr uint8_t kDO = 253;
inline constexpr uint8_t kDONT = 254;
inline constexpr uint8_t kIAC = 255;

inline constexpr uint8_t kOptionEcho = 1;
inline constexpr uint8_t kOptionSuppressGoAhead = 3;
inline constexpr uint8_t kOptionTerminalType = 24;
inline constexpr uint8_t kTerminalTypeIs = 0;
inline constexpr uint8_t kTerminalTypeSend = 1;
}  // namespace telnet

// Where the parser stands between chunks.
struct TelnetParser {
  TelnetParserState State = TelnetParserState::DataState;
  uint8_t SubOption = 0;
  std::string SubBuffer;
};

struct TelnetChunkOutcome {
  TelnetParser Parser;               // the state after the chunk
  std::string Data;                  // the chunk with every command removed
  std::vector<std::string> Replies;  // each one send, in order
};

// Only the first byte of a sub-negotiation decides the answer; a peer that
// never ends one must not make the client buffer without bound.
inline constexpr size_t kMaxSubBuffer = 64;

TelnetChunkOutcome NegotiateTelnetBytes(TelnetParser parser, std::string_view chunk,
                                        std::string_view terminalType);

// Every byte 255 doubled, as the data stream requires.
std::string EscapeTelnetData(std::string_view text);

}  // namespace pingard
