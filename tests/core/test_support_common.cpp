/*
 * Builds test values that need no platform calls: edition defaults whose hosts are loopback
 * addresses, and CR LF text from a list of lines.
 */
#include "tests/core/test_support.h"

namespace pingard::test {

EditionDefaults LoopbackDefaults() {
  EditionDefaults defaults;
  defaults.HostAddresses = {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"};
  defaults.DisplayNames = {"d1", "d2", "d3", "AP"};
  return defaults;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace pingard::test
