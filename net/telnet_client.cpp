// TTelnetClient: a TCP stream whose reads answer the option negotiation.
#include "net/telnet_client.h"

namespace pingard {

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
  StreamSocket->Connect(RemoteHost, RemotePort);
  return StreamSocket->ErrorCode == 0;
}

std::string TTelnetClient::WaitForText(const std::string& text) {
  return StreamSocket->ReceiveUntil(TimeoutMs.load(), text);
}

bool TTelnetClient::SendData(const std::string& text) {
  const std::string wire = EscapeTelnetData(text);
  return StreamSocket->SendText(wire) == static_cast<int32_t>(wire.size());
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
