#include "net/telnet_negotiation.h"

namespace pingard {
namespace {

std::string Command(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(telnet::kIAC), static_cast<char>(verb),
                     static_cast<char>(option)};
}

// IAC SB option [IS terminal-type] IAC SE. Only a request for the terminal
// type (option 24, SEND) gets a body; every other sub-negotiation is
// acknowledged empty. The terminal type goes out as it is, undoubled.
std::string SubNegotiationAnswer(uint8_t option, const std::string& body,
                                 std::string_view terminalType) {
  std::string answer{static_cast<char>(telnet::kIAC), static_cast<char>(telnet::kSB),
                     static_cast<char>(option)};
  if (option == telnet::kOptionTerminalType && !body.empty() &&
      static_cast<uint8_t>(body[0]) == telnet::kTerminalTypeSend) {
    answer += static_cast<char>(telnet::kTerminalTypeIs);
    answer += terminalType;
  }
  answer += static_cast<char>(telnet::kIAC);
  answer += static_cast<char>(telnet::kSE);
  return answer;
}

}  // namespace

TelnetChunkOutcome NegotiateTelnetBytes(TelnetParser parser, std::string_view chunk,
                                        std::string_view terminalType) {
  using S = TelnetParserState;
  TelnetChunkOutcome outcome;
  outcome.Data.reserve(chunk.size());
  for (const char byte : chunk) {
    const auto b = static_cast<uint8_t>(byte);
    switch (parser.State) {
      case S::DataState:
        if (b == telnet::kIAC) {
          parser.State = S::IacState;
        } else {
          outcome.Data += byte;
        }
        break;
      case S::IacState:
        switch (b) {
          case telnet::kIAC:
            outcome.Data += byte;  // IAC IAC is one data byte 255
            parser.State = S::DataState;
            break;
          case telnet::kSB:
            parser.SubOption = 0;
            parser.SubBuffer.clear();
            parser.State = S::SbOptionState;
            break;
          case telnet::kWILL:
            parser.State = S::WillState;
            break;
          case telnet::kWONT:
            parser.State = S::WontState;
            break;
          case telnet::kDO:
            parser.State = S::DoState;
            break;
          case telnet::kDONT:
            parser.State = S::DontState;
            break;
          default:  // SE, NOP, DM, AYT, GA, EOR ... are dropped silently
            parser.State = S::DataState;
            break;
        }
        break;
      case S::SbOptionState:
        parser.SubOption = b;
        parser.State = S::SbDataState;
        break;
      // Only the server's offer to suppress go-ahead and its request for the
      // terminal type are accepted; WONT and DONT are always acknowledged,
      // whether or not the option was ever in force.
      case S::WillState:
        outcome.Replies.push_back(
            Command(b == telnet::kOptionSuppressGoAhead ? telnet::kDO : telnet::kDONT, b));
        parser.State = S::DataState;
        break;
      case S::DoState:
        outcome.Replies.push_back(
            Command(b == telnet::kOptionTerminalType ? telnet::kWILL : telnet::kWONT, b));
        parser.State = S::DataState;
        break;
      case S::WontState:
        outcome.Replies.push_back(Command(telnet::kDONT, b));
        parser.State = S::DataState;
        break;
      case S::DontState:
        outcome.Replies.push_back(Command(telnet::kWONT, b));
        parser.State = S::DataState;
        break;
      case S::SbDataState:
        if (b == telnet::kIAC) {
          parser.State = S::SbIacState;
        } else {
          if (parser.SubBuffer.size() < kMaxSubBuffer) parser.SubBuffer += byte;
        }
        break;
      case S::SbIacState:
        if (b == telnet::kSE) {
          outcome.Replies.push_back(
              SubNegotiationAnswer(parser.SubOption, parser.SubBuffer, terminalType));
          parser.State = S::DataState;
        } else if (b == telnet::kIAC) {
          if (parser.SubBuffer.size() < kMaxSubBuffer) parser.SubBuffer += byte;
          parser.State = S::SbDataState;
        } else {
          parser.State = S::DataState;  // broken sub-negotiation: dropped unanswered
        }
        break;
    }
  }
  outcome.Parser = std::move(parser);
  return outcome;
}

std::string EscapeTelnetData(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char byte : text) {
    escaped += byte;
    if (static_cast<uint8_t>(byte) == telnet::kIAC) escaped += byte;
  }
  return escaped;
}

}  // namespace pingard
