/*
 * Holds the string and status rules that the libcurl and WinHTTP sessions share. CheckHttpRequest
 * has to run first, since DryRunUrl relies on the "://" it proved present; DryRunStatusPasses
 * judges the answer last.
 */
#include "reset/http_request.h"

#include <algorithm>
#include <cctype>

namespace pingard {

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool HasWebScheme(const std::string& url) {
  // Without "://", npos + 3 wraps to 2, so two characters are compared and neither scheme matches.
  const std::string scheme = LowerAscii(url.substr(0, url.find("://") + 3));
  return scheme == "http://" || scheme == "https://";
}

std::string CheckHttpRequest(const RestartSettings& restart, bool& post) {
  if (!HasWebScheme(restart.Url)) return "Url must start with http:// or https://";
  const std::string method = restart.HttpMethod.empty() ? "post" : LowerAscii(restart.HttpMethod);
  // Stays unwritten when the scheme is refused.
  post = method == "post";
  if (!post && method != "get") return "HttpMethod must be POST or GET";
  return {};
}

std::string DryRunUrl(const std::string& url) {
  const size_t authority = url.find("://") + 3;
  // min turns npos into the length, so a missing path becomes empty.
  const size_t pathStart = std::min(url.find_first_of("/?#", authority), url.size());
  const size_t pathEnd = std::min(url.find_first_of("?#", pathStart), url.size());
  std::string path = url.substr(pathStart, pathEnd - pathStart);
  while (!path.empty() && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
  return url.substr(0, pathStart) + directory + kDryRunName;
}

bool DryRunStatusPasses(long status) {
  return status != 401 && status != 403 && status != 407;
}

}  // namespace pingard
