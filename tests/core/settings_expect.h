// Expectations on the settings a file, a page or a dialog hands back, for
// the settings tests of the core and of each window.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "core/settings.h"

namespace pingard::test {

// Each of the [Degraded] values in got is want's.
inline void ExpectDegraded(const DegradedSettings& got, const DegradedSettings& want) {
  EXPECT_EQ(got.Window, want.Window);
  EXPECT_EQ(got.LossPercent, want.LossPercent);
  EXPECT_EQ(got.RttMs, want.RttMs);
  EXPECT_EQ(got.Reset, want.Reset);
  EXPECT_EQ(got.ResetAfterSeconds, want.ResetAfterSeconds);
}

// Each host's check and the check's fields in got are want's.
inline void ExpectSameChecks(const Settings& got, const Settings& want) {
  for (size_t n = 0; n < got.Hosts.size(); ++n) {
    EXPECT_EQ(got.Hosts[n].Check, want.Hosts[n].Check) << "host " << n;
    EXPECT_EQ(got.Hosts[n].Port, want.Hosts[n].Port) << "host " << n;
    EXPECT_EQ(got.Hosts[n].Query, want.Hosts[n].Query) << "host " << n;
    EXPECT_EQ(got.Hosts[n].Url, want.Hosts[n].Url) << "host " << n;
  }
}

}  // namespace pingard::test
