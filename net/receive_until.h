// What TNetSocket's receive-until-terminator call is given and what it
// hands back.
#pragma once

#include <cstdint>
#include <string>

namespace pingard {

// The limits of one receive-until call.
struct ReceiveUntilLimits {
  // True: the time-out restarts for every packet, so a peer that keeps
  // talking keeps the call going. False: one time-out for the whole call.
  bool TimeoutPerPacket = true;
  // The call ends with kErrorLineTooLong once it has collected more than
  // this many bytes; 0: no limit.
  int32_t LineLimit = 0;
};

// How one receive-until call ended.
//
//   Found  ErrorCode        meaning
//   true   0                the terminator came; Text is what preceded it
//   true   10055            it came, but the pass that found it also ran
//                           past the line limit (the rest is held)
//   false  10055            the line limit was passed without it
//   false  10060 / 10054    time-out / the peer has closed
//   false  errno            the read failed
//   false  0                the terminator is empty: nothing was done
//
// Text is empty whenever Found is false, and also when the terminator was
// the first thing collected: only Found tells those apart.
struct ReceiveUntilResult {
  std::string Text;
  bool Found = false;
  int32_t ErrorCode = 0;
};

}  // namespace pingard
