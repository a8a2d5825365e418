#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace pingard::testsupport {

// The names of what a directory holds, sorted: what a program left behind.
inline std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pingard::testsupport
