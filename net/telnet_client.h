#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/receive_until.h"
#include "net/tcp_socket.h"
#include "net/telnet_negotiation.h"

namespace pingard {

// The limits of one wait for a text, for a caller with a budget of its own.
struct WaitOptions {
  // The longest the wait may last as a whole, in ms, however the peer drips
  // data; the client's TimeoutMs plays no part then. -1: no bound on the
  // whole wait, only TimeoutMs for every packet (as WaitForText(text)).
  int32_t BudgetMs = -1;
  // The wait ends with kErrorLineTooLong once it holds more than this many
  // received bytes; 0: no limit. A text found in the pass that ran past the
  // limit still counts as found.
  int32_t HeldInputLimit = 0;
  // After a wait that did not find the text, only the newest this many held
  // bytes stay for the next wait, and never fewer than the text's length
  // minus one, so that a text of which only the start has come is still
  // completed by the next wait.
  size_t KeptInputBytes = SIZE_MAX;
};

// How one wait ended (see ReceiveUntilResult), and how many received bytes
// the client held when it ended: the text before the awaited one plus what
// followed it, before any were dropped by KeptInputBytes.
struct WaitResult : ReceiveUntilResult {
  size_t HeldBytes = 0;
  // The connection has ended (the peer closed or reset it) and what the
  // client held did not hold the text: no later wait can find it.
  bool ConnectionEnded = false;
};

// Minimal telnet client: answers the server's option negotiation from inside
// its reads, strips every command from the text, escapes byte 255 on send.
//
// WaitForText(text) restarts its time-out for every packet, so a peer that
// keeps talking without the awaited text keeps it waiting. A caller with a
// budget of its own passes WaitOptions instead, and reads from the result
// whether the text was found.
class TTelnetClient : public TNetClient {
 public:
  TTelnetClient();
  ~TTelnetClient() override;

  bool OpenConnection();
  std::string WaitForText(const std::string& text);
  WaitResult WaitForText(const std::string& text, const WaitOptions& options);
  // True when every byte went out; otherwise StreamSocket->ErrorCode tells
  // why (a send that timed out part way leaves it 0).
  bool SendData(const std::string& text);
  // Drops what earlier waits left unread, then reads for at most timeoutMs
  // and drops what arrives (option requests among it are still answered).
  // Returns the socket's ErrorCode: 0 when something came, kErrorTimedOut
  // when nothing did, kErrorPeerClosed once the peer has closed.
  int32_t DiscardIncoming(int32_t timeoutMs);
  void CloseConnection();
  // What the client holds received but not yet handed over: after a wait
  // that did not find its text, the newest part of what came (at most
  // KeptInputBytes of it, see WaitOptions); after one that did, what came
  // after the text.
  const std::string& HeldText() const { return StreamSocket->PendingInput; }
  // The read hook of StreamSocket: runs NegotiateTelnetBytes over the chunk,
  // sends the replies on socket in order, leaves only the data in chunk.
  void NegotiateChunk(TNetSocket& socket, std::string& chunk);

  // The longest OpenConnection may wait for the connection, in ms; -1: as
  // long as the system tries (see TNetSocket::ConnectTimeoutMs).
  int32_t ConnectTimeoutMs = -1;
  // Asked while OpenConnection waits for the connection (see
  // TNetSocket::ConnectStop); empty: the wait ends only with the connect or
  // its time-out.
  std::function<bool()> ConnectStop;
  // Applied to every connection OpenConnection makes. The receive buffer in
  // bytes bounds what one read can return (0: the system's, which it grows
  // to several megabytes). The send time-out in ms bounds how long one send
  // may block on a peer that does not read (0: no limit); the replies sent
  // from inside a read are sends too.
  int32_t ReceiveBufferBytes = 0;
  int32_t SendTimeoutMs = 0;
  std::unique_ptr<TTcpSocket> StreamSocket;
  TelnetParserState ParserState = TelnetParserState::DataState;
  uint8_t SubOption = 0;
  std::string SubBuffer;
  std::string TerminalType;
};

}  // namespace pingard
