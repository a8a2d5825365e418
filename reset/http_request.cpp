#include "reset/http_request.h"

#include <algorithm>
#include <cctype>

namespace pingard {

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string CheckHttpRequest(const RestartSettings& restart, bool& post) {
  const std::string& url = restart.Url;
  // Without "://" the sum wraps round to 2, so "device/x" yields "de", which is refused below.
  const std::string scheme = LowerAscii(url.substr(0, url.find("://") + 3));
  if (scheme != "http://" && scheme != "https://") {
    return "Url must start with http:// or https://";
  }
  const std::string method = restart.HttpMethod.empty() ? "post" : LowerAscii(restart.HttpMethod);
  post = method == "post";
  if (!post && method != "get") return "HttpMethod must be POST or GET";
  return {};
}

}  // namespace pingard
