#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/icmp_socket.h"

namespace pingard {

uint16_t InternetChecksum(const std::string& bytes);

// One ICMP echo prober; used by one worker thread. Probe never throws for a
// network reason: false means no answer came, whatever the cause.
class TPingProber : public TNetClient {
 public:
  TPingProber();
  ~TPingProber() override;

  bool Probe(const std::string& host);
  bool ReadReply();
  uint16_t IPv6EchoChecksum(const std::string& message);

  std::unique_ptr<TIcmpSocket> EchoSocket;
  std::string Packet;
  int32_t SequenceCounter = 0;
  int32_t CurrentIdentifier = 0;
  int32_t PayloadSize = 32;
  int32_t RoundTripMs = 0;
  uint8_t RequestType = 0;
  uint8_t ReplyType = 0;
};

}  // namespace pingard
