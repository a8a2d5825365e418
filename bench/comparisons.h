// The whole-program comparisons, one file each: on the namespace lab, but for
// the history's, which needs only files. Each fills its Section (text, raw
// figures, goals); the driver writes it.
#pragma once

#include "bench/lab_common.h"
#include "bench/report.h"

namespace pingard::bench {

void CompareAccuracy(const RunSettings& run, Section& section);   // accuracy.cpp
void CompareFootprint(const RunSettings& run, Section& section);  // footprint.cpp
void CompareReaction(const RunSettings& run, Section& section);   // reaction.cpp
void CompareShutdown(const RunSettings& run, Section& section);   // shutdown.cpp
void CompareHistory(const RunSettings& run, Section& section);    // history.cpp
void CompareChecks(const RunSettings& run, Section& section);     // checks.cpp

}  // namespace pingard::bench
