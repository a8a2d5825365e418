#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "net/echo_message.h"
#include "net/icmp_socket.h"

namespace pingard {

class EchoHelper;

// One ICMP echo prober; used by one worker thread. Probe never throws for a
// network reason: false means no answer came, whatever the cause.
class TPingProber : public TNetClient {
 public:
  TPingProber();
  ~TPingProber() override;

  bool Probe(const std::string& host);
  // Reads the next datagram into Packet, waiting at most waitMs (-1: no limit).
  bool ReadReply(int32_t waitMs);
  uint16_t IPv6EchoChecksum(const std::string& message);

  // Builds the next request in Packet for the socket as it stands: draws
  // CurrentIdentifier (on a datagram socket: takes the kernel's), counts
  // SequenceCounter on, stamps CurrentTick and writes the checksum.
  void BuildRequest();

  // What a received datagram must look like to answer the request in Packet.
  EchoExpectation CurrentExpectation() const;

  std::unique_ptr<TIcmpSocket> EchoSocket;
  std::string Packet;
  int32_t SequenceCounter = 0;
  // Drawn from 0 to 32766 for every request on a raw socket. On a datagram
  // socket the kernel owns the identifier (the socket's local port), and
  // this holds that value, which may be larger.
  int32_t CurrentIdentifier = 0;
  int32_t PayloadSize = 32;
  int32_t RoundTripMs = 0;
  uint8_t RequestType = 0;
  uint8_t ReplyType = 0;
  // True: every probe asks the system's ICMP helper (net/echo_helper.h)
  // instead of sending on EchoSocket, with the same results. The prober
  // turns it on itself when the system refuses raw sockets and offers the
  // helper; tests turn it on to reach that path.
  bool UseEchoHelper = false;

 private:
  bool ProbeThroughHelper(const std::string& host);
  bool OpenEchoHelper();

  std::unique_ptr<EchoHelper> echoHelper_;
  // One generator per prober: workers never share it, so draws need no lock.
  std::mt19937 identifierGenerator_;
};

}  // namespace pingard
