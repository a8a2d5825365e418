#pragma once

#include <string>

#include "core/defaults.h"

namespace pingard {

// What differs between the two editions of the program. Each program target
// picks its edition when it is built; nothing here is read at run time.
struct Edition {
  std::string VersionLine;    // About box: "verze ..."
  std::string BuildDateLine;  // About box: empty when the edition shows no build date
  std::string PublisherLine;  // About box: notice with year and publisher
  std::string RightsLine;     // About box: empty when the edition has no such line
  std::string WebLine;        // About box: web address, with or without "www: "
  std::string EmailLine;      // About box: "email: " and the address
  bool HasBanner = false;     // main window: banner above the status bar
  bool HasLogo = false;       // About box: the publisher's logo picture
  int MainClientHeight = 0;   // main window client area (the menu bar not counted)
  int AboutClientHeight = 0;  // About box client area
  EditionDefaults Defaults;   // default addresses and display names of the hosts
};

Edition Edition104();
Edition Edition10();

// Both editions share these.
inline constexpr int kMainClientWidth = 268;
inline constexpr int kAboutClientWidth = 194;
inline constexpr int kStatusBarHeight = 19;
inline constexpr int kBannerHeight = 69;

}  // namespace pingard
