// TTcpSocket: the stream flavour; Close half-closes and drains first.
#include "net/tcp_socket.h"

#include "net/socket_shim.h"
#include "net/ticks.h"

namespace pingard {
namespace {

// The drain reads only what is already queued and never waits, so it
// normally ends at once; a peer that keeps streaming faster than we read
// must not keep Close (and the session that calls it) running forever.
constexpr uint32_t kMaxDrainMs = 500;

}  // namespace

TTcpSocket::~TTcpSocket() {
  TTcpSocket::Close();
}

void TTcpSocket::Close() {
  if (SocketHandle != kInvalidSocket) {
    ShutdownSending(SocketHandle);
    // Hand every byte already received or queued to the read filter (the
    // telnet client still answers what it finds) and discard it. Ends with
    // 10060 when nothing more is queued, 10054 once the peer has closed.
    const uint32_t drainStart = CurrentTick();
    do {
      ReceivePacket(0);
    } while (ErrorCode == 0 && ElapsedTicks(drainStart, CurrentTick()) < kMaxDrainMs);
  }
  TNetSocket::Close();
}

}  // namespace pingard
