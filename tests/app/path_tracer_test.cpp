// The tracer the programs hand to the controller: the network layer's trace
// as PathHops, ended by the controller's stop event.
#include "app/common/path_tracer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/path_trace.h"
#include "platform/event.h"

namespace pingard {
namespace {

// Why this system carries no trace here; empty when it does.
std::string NoCarrier() {
  const TraceResult trace = TracePath("127.0.0.1");
  if (trace.Carrier != TraceCarrier::None) return "";
  return "no ICMP socket nor helper here (error " + std::to_string(trace.ErrorCode) +
         "): allow ping_group_range or run as root; CI runs as root";
}

TEST(PathTracerTest, TracesLoopbackAndStopsWhenTheEventIsSet) {
  const std::string missing = NoCarrier();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const PathTracer tracer = MakePathTracer();

  Event running(Event::Mode::Manual, false);
  const PathHops loopback = tracer("127.0.0.1", running);
  EXPECT_EQ(loopback.Hops, std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(loopback.ReachedTarget);

  Event stopped(Event::Mode::Manual, true);
  const PathHops none = tracer("127.0.0.1", stopped);
  EXPECT_TRUE(none.Hops.empty());
  EXPECT_FALSE(none.ReachedTarget);

  // The controller hands over an address; a name is not looked up.
  const PathHops named = tracer("localhost", running);
  EXPECT_TRUE(named.Hops.empty());
  EXPECT_FALSE(named.ReachedTarget);
}

}  // namespace
}  // namespace pingard
