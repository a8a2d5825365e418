// Traces one path and prints one line:
//   carrier=datagram|raw|helper|none end=NAME error=CODE reached=0|1 hops=A,B,,D
// Used by the tests that need another user (nobody) or another system's
// program (the Windows build under Wine).
//
//   pingard_trace_tool TARGET
#include <cstdio>
#include <string>

#include "net/path_trace.h"

namespace {

const char* CarrierName(pingard::TraceCarrier carrier) {
  switch (carrier) {
    case pingard::TraceCarrier::Datagram:
      return "datagram";
    case pingard::TraceCarrier::Raw:
      return "raw";
    case pingard::TraceCarrier::EchoHelper:
      return "helper";
    case pingard::TraceCarrier::None:
      break;
  }
  return "none";
}

const char* EndName(pingard::TraceEnd end) {
  switch (end) {
    case pingard::TraceEnd::ReachedTarget:
      return "reached";
    case pingard::TraceEnd::Unreachable:
      return "unreachable";
    case pingard::TraceEnd::HopsExhausted:
      return "hops";
    case pingard::TraceEnd::BudgetSpent:
      return "budget";
    case pingard::TraceEnd::Stopped:
      return "stopped";
    case pingard::TraceEnd::NoProbe:
      break;
  }
  return "noprobe";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pingard_trace_tool TARGET\n");
    return 2;
  }
  const pingard::TraceResult trace = pingard::TracePath(argv[1]);
  std::string hops;
  for (size_t i = 0; i < trace.Hops.size(); ++i) hops += (i > 0 ? "," : "") + trace.Hops[i];
  std::printf("carrier=%s end=%s error=%d reached=%d hops=%s\n", CarrierName(trace.Carrier),
              EndName(trace.End), static_cast<int>(trace.ErrorCode), trace.ReachedTarget ? 1 : 0,
              hops.c_str());
  return 0;
}
