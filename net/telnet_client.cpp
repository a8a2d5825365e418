// TTelnetClient: a TCP stream whose reads answer the option negotiation.
#include "net/telnet_client.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "net/socket_errors.h"

namespace pingard {

namespace {

// The read saw the end of the connection: the peer closed it (the end of the
// stream) or it broke (a reset, or the system gave up on it). Nothing more
// can arrive on it. A send time-out (EAGAIN) is not among these: the peer
// may still read and answer.
bool ConnectionGone(int32_t errorCode) {
  switch (errorCode) {
    case kErrorPeerClosed:
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

}  // namespace

TTelnetClient::TTelnetClient() {
  StreamSocket = std::make_unique<TTcpSocket>();
  StreamSocket->ReadFilter = [this](TNetSocket& socket, std::string& chunk) {
    NegotiateChunk(socket, chunk);
  };
  TimeoutMs = 60000;
  RemotePort = "telnet";
  SubBuffer.clear();
  SubOption = 0;
  TerminalType = "PINGARD";
  ParserState = TelnetParserState::DataState;
}

TTelnetClient::~TTelnetClient() {
  // Closing drains the connection through NegotiateChunk, which uses this
  // object's members: do it while they all still exist, not from the
  // socket's own destructor after some of them are gone.
  if (!StreamSocket) return;
  CloseConnection();
  StreamSocket->ReadFilter = nullptr;
}

bool TTelnetClient::OpenConnection() {
  ParserState = TelnetParserState::DataState;
  StreamSocket->Close();
  StreamSocket->PendingInput.clear();
  StreamSocket->Bind(LocalInterface, "0");
  StreamSocket->ConnectTimeoutMs = ConnectTimeoutMs;
  StreamSocket->ConnectStop = ConnectStop;
  StreamSocket->Connect(RemoteHost, RemotePort);
  if (StreamSocket->ErrorCode != 0) return false;
  // Neither touches ErrorCode.
  if (ReceiveBufferBytes > 0) StreamSocket->SetReceiveBufferSize(ReceiveBufferBytes);
  if (SendTimeoutMs > 0) StreamSocket->SetSendTimeout(SendTimeoutMs);
  return true;
}

std::string TTelnetClient::WaitForText(const std::string& text) {
  return StreamSocket->ReceiveUntil(TimeoutMs.load(), text);
}

WaitResult TTelnetClient::WaitForText(const std::string& text, const WaitOptions& options) {
  const bool bounded = options.BudgetMs >= 0;
  const ReceiveUntilLimits limits{/*TimeoutPerPacket=*/!bounded, options.HeldInputLimit};
  WaitResult result;
  static_cast<ReceiveUntilResult&>(result) = StreamSocket->ReceiveUntilTerminator(
      bounded ? options.BudgetMs : TimeoutMs.load(), text, limits);
  std::string& held = StreamSocket->PendingInput;
  result.HeldBytes = result.Text.size() + held.size();
  if (!result.Found) {
    // The older bytes go, so that a peer that never sends the text cannot
    // make the client hold ever more of what it sends.
    const size_t keep = std::max(options.KeptInputBytes, text.empty() ? 0 : text.size() - 1);
    if (held.size() > keep) held.erase(0, held.size() - keep);
    result.ConnectionEnded = ConnectionGone(result.ErrorCode);
  }
  return result;
}

bool TTelnetClient::SendData(const std::string& text) {
  const std::string wire = EscapeTelnetData(text);
  return StreamSocket->SendText(wire) == static_cast<int32_t>(wire.size());
}

int32_t TTelnetClient::DiscardIncoming(int32_t timeoutMs) {
  StreamSocket->PendingInput.clear();
  StreamSocket->ReceivePacket(timeoutMs);
  return StreamSocket->ErrorCode;
}

void TTelnetClient::CloseConnection() {
  StreamSocket->Close();
}

void TTelnetClient::NegotiateChunk(TNetSocket& socket, std::string& chunk) {
  TelnetParser parser{ParserState, SubOption, std::move(SubBuffer)};
  TelnetChunkOutcome outcome = NegotiateTelnetBytes(std::move(parser), chunk, TerminalType);
  ParserState = outcome.Parser.State;
  SubOption = outcome.Parser.SubOption;
  SubBuffer = std::move(outcome.Parser.SubBuffer);
  for (const std::string& reply : outcome.Replies) {
    // A reply that cannot be sent leaves its error in ErrorCode, which ends
    // the wait in progress; the connection is broken, so stop there.
    if (socket.SendText(reply) == -1) break;
  }
  chunk = std::move(outcome.Data);
}

}  // namespace pingard
