// A placeholder until the http check's probe is built.
#include "reset/host_probes.h"

namespace pingard {

bool HttpGetProbe(const std::string&, int32_t, int32_t& roundTripMs) {
  roundTripMs = 0;
  return false;
}

}  // namespace pingard
