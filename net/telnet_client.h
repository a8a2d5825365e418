#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/tcp_socket.h"
#include "net/telnet_negotiation.h"

namespace pingard {

// Minimal telnet client: answers the server's option negotiation from inside
// its reads, strips every command from the text, escapes byte 255 on send.
class TTelnetClient : public TNetClient {
 public:
  TTelnetClient();
  ~TTelnetClient() override;

  bool OpenConnection();
  std::string WaitForText(const std::string& text);
  void SendData(const std::string& text);
  void CloseConnection();
  // The read hook of StreamSocket: runs NegotiateTelnetBytes over the chunk,
  // sends the replies on socket in order, leaves only the data in chunk.
  void NegotiateChunk(TNetSocket& socket, std::string& chunk);

  std::unique_ptr<TTcpSocket> StreamSocket;
  TTelnetParserState ParserState = TTelnetParserState::DataState;
  uint8_t SubOption = 0;
  std::string SubBuffer;
  std::string TerminalType;
};

}  // namespace pingard
