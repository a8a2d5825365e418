#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/tcp_socket.h"
#include "net/telnet_negotiation.h"

namespace pingard {

// Minimal telnet client: answers the server's option negotiation from inside
// its reads, strips every command from the text, escapes byte 255 on send.
//
// WaitForText restarts its time-out for every packet, so a peer that keeps
// talking without the awaited text keeps it waiting. A caller with a budget
// of its own clears StreamSocket->TimeoutPerPacket (one time-out per wait)
// and may set StreamSocket->LineLimit, which ends a wait that has collected
// more than that many bytes with 10055; what was collected is then in
// StreamSocket->PendingInput, for the caller to keep or trim.
class TTelnetClient : public TNetClient {
 public:
  TTelnetClient();
  ~TTelnetClient() override;

  bool OpenConnection();
  std::string WaitForText(const std::string& text);
  // True when every byte went out; otherwise StreamSocket->ErrorCode tells
  // why (a send that timed out part way leaves it 0).
  bool SendData(const std::string& text);
  void CloseConnection();
  // The read hook of StreamSocket: runs NegotiateTelnetBytes over the chunk,
  // sends the replies on socket in order, leaves only the data in chunk.
  void NegotiateChunk(TNetSocket& socket, std::string& chunk);

  // The longest OpenConnection may wait for the connection, in ms; -1: as
  // long as the system tries (see TNetSocket::ConnectTimeoutMs).
  int32_t ConnectTimeoutMs = -1;
  std::unique_ptr<TTcpSocket> StreamSocket;
  TelnetParserState ParserState = TelnetParserState::DataState;
  uint8_t SubOption = 0;
  std::string SubBuffer;
  std::string TerminalType;
};

}  // namespace pingard
