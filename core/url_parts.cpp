#include "core/url_parts.h"

#include <algorithm>

namespace pingard {

namespace {

// Where the authority begins (after "://", or 0) and ends (at "/", "?", "#"
// or the text's end), and where its host begins (after the last "@" in it).
struct AuthorityBounds {
  size_t Start = 0;
  size_t Host = 0;
  size_t End = 0;
};

AuthorityBounds BoundsOf(const std::string& url) {
  AuthorityBounds bounds;
  const size_t scheme = url.find("://");
  bounds.Start = scheme == std::string::npos ? 0 : scheme + 3;
  bounds.End = std::min(url.find_first_of("/?#", bounds.Start), url.size());
  const size_t at = url.rfind('@', bounds.End == 0 ? 0 : bounds.End - 1);
  bounds.Host =
      at != std::string::npos && at >= bounds.Start && at < bounds.End ? at + 1 : bounds.Start;
  return bounds;
}

}  // namespace

std::string UrlAuthority(const std::string& url) {
  const AuthorityBounds bounds = BoundsOf(url);
  return url.substr(bounds.Host, bounds.End - bounds.Host);
}

std::string UrlHost(const std::string& url) {
  const std::string authority = UrlAuthority(url);
  if (!authority.empty() && authority.front() == '[') {
    return authority.substr(0, authority.find(']') + 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string UrlWithoutUserInfo(const std::string& url) {
  if (url.find("://") == std::string::npos) return url;
  const AuthorityBounds bounds = BoundsOf(url);
  return url.substr(0, bounds.Start) + url.substr(bounds.Host);
}

}  // namespace pingard
