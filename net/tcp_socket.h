#pragma once

#include "net/net_socket.h"

namespace pingard {

// TCP stream: receive-until-terminator (in TNetSocket), half-close on Close.
class TTcpSocket : public TNetSocket {
 public:
  ~TTcpSocket() override;
  void Close() override;
  int32_t SocketType() const override { return kSocketStream; }
  int32_t SocketProtocol() const override { return kProtocolTcp; }
};

}  // namespace pingard
