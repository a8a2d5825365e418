#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/tcp_socket.h"

namespace pingard {

enum class TTelnetParserState {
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

class TTelnetClient : public TNetClient {
 public:
  TTelnetClient();
  ~TTelnetClient() override;

  bool OpenConnection();
  std::string WaitForText(const std::string& text);
  void SendData(const std::string& text);
  void CloseConnection();
  void NegotiateChunk(TNetSocket& socket, std::string& chunk);

  std::unique_ptr<TTcpSocket> StreamSocket;
  TTelnetParserState ParserState = TTelnetParserState::DataState;
  uint8_t SubOption = 0;
  std::string SubBuffer;
  std::string TerminalType;
};

}  // namespace pingard
