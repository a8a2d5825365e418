#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pingard {

// The watched hosts: four rows in the window, sections Host1..Host4 in the file.
inline constexpr int32_t kHostCount = 4;

// Build-time values that differ between the editions: the default address (and
// with it the default display name) of each host row.
struct EditionDefaults {
  std::array<std::string, kHostCount> HostAddresses;
  std::array<std::string, kHostCount> DisplayNames;
};

EditionDefaults Edition104Defaults();
EditionDefaults Edition10Defaults();

inline constexpr const char* kDefaultResetHost = "192.168.168.1";
inline constexpr int32_t kDefaultMaxTimeouts = 5;

// Values that would switch the watchdog off are refused: a negative interval
// stops a worker for good while the window keeps old figures, and a host
// time-out of 0 or less waits without limit or fails every probe of a healthy
// host. An interval of 0 (probe back to back) is a documented choice.
inline constexpr int32_t kDefaultPingInterval = 2000;
inline constexpr int32_t kDefaultProbeTimeout = 1000;
inline constexpr int32_t kLeastPingInterval = 0;
inline constexpr int32_t kLeastProbeTimeout = 1;
inline bool PingIntervalAllowed(int32_t value) {
  return value >= kLeastPingInterval;
}
inline bool ProbeTimeoutAllowed(int32_t value) {
  return value >= kLeastProbeTimeout;
}

// The history's longest keeping time, days (about two years by default).
// The history store is not part of the Windows build: there it is off unless
// the file asks for it (and then the program says once that it has none).
#ifdef _WIN32
inline constexpr bool kDefaultHistoryEnabled = false;
#else
inline constexpr bool kDefaultHistoryEnabled = true;
#endif
inline constexpr int32_t kDefaultHistoryRetentionDays = 731;
inline constexpr int32_t kLeastHistoryRetentionDays = 2;
inline bool HistoryRetentionAllowed(int32_t value) {
  return value >= kLeastHistoryRetentionDays;
}
// The most history.db (with its -wal) may take, MiB.
inline constexpr int32_t kDefaultHistoryMaxSizeMiB = 64;
inline constexpr int32_t kLeastHistoryMaxSizeMiB = 4;
inline bool HistoryMaxSizeAllowed(int32_t value) {
  return value >= kLeastHistoryMaxSizeMiB;
}

// How the device is restarted, and the guard rails around the reset rule.
inline constexpr int32_t kDefaultHoldOffSeconds = 60;
inline constexpr int32_t kDefaultMaxResetsPerHour = 0;  // no limit
inline constexpr int32_t kDefaultResumeGraceSeconds = 30;
inline constexpr int32_t kDefaultVerifySeconds = 180;
inline constexpr int32_t kDefaultBackoffMaxSeconds = 1800;

// [Degraded]: how a link that answers badly is judged.
inline constexpr int32_t kDefaultDegradedWindow = 30;
inline constexpr int32_t kDefaultDegradedLossPercent = 20;
inline constexpr int32_t kDefaultDegradedRttMs = 0;  // off
inline constexpr int32_t kDefaultDegradedResetAfterSeconds = 300;
// A verdict needs at least a second; beyond a day a restart would be judged
// by an outage's end long after anyone cares, and a backoff of more than a
// day is no watchdog any more.
inline constexpr int32_t kLeastVerifySeconds = 1;
inline constexpr int32_t kMostVerifySeconds = 86400;
inline constexpr int32_t kMostBackoffMaxSeconds = 86400;
inline constexpr int32_t kTelnetPort = 23;
inline constexpr int32_t kSshPort = 22;
inline bool NotNegative(int32_t value) {
  return value >= 0;
}
inline bool PortAllowed(int32_t value) {
  return value >= 0 && value <= 65535;
}

}  // namespace pingard
