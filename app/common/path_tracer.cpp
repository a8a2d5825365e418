#include "app/common/path_tracer.h"

#include "net/path_trace.h"

namespace pingard {

PathTracer MakePathTracer() {
  return [](const std::string& target, const Event& stop) {
    TraceOptions options;
    options.Stop = [&stop] { return stop.IsSet(); };
    TraceResult trace = TracePath(target, options);
    PathHops path;
    path.Hops = std::move(trace.Hops);
    path.ReachedTarget = trace.ReachedTarget;
    return path;
  };
}

}  // namespace pingard
