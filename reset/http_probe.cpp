// The http check through libcurl, loaded when the first probe runs (as for
// the http restart method). Each probe is one request on a handle of its
// own, ended as soon as the answer's headers are in: the status is all it
// needs, and a large page is never read.
#include "reset/http_probe.h"

#include <memory>
#include <string>
#include <string_view>

#include "net/ticks.h"
#include "reset/http_request.h"
#include "reset/library_loader.h"

namespace pingard {

namespace {

// What the header callback learns of the answer.
struct ProbeAnswer {
  uint64_t StartUs = 0;
  long Status = 0;            // of the answer whose headers are in; 0: none yet
  long PendingStatus = 0;     // of the status line last seen
  uint64_t StatusLineUs = 0;  // when the first status line came (own clock)
};

// A status line "HTTP/1.1 200 OK" or "HTTP/2 200": its code, else 0.
long StatusOf(const char* data, size_t bytes) {
  const std::string_view line(data, bytes);
  if (line.substr(0, 5) != "HTTP/") return 0;
  size_t at = line.find(' ');
  if (at == std::string_view::npos) return 0;
  long status = 0;
  int digits = 0;
  for (++at; at < line.size() && digits < 3 && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
    status = status * 10 + (line[at] - '0');
  }
  return digits == 3 ? status : 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<ProbeAnswer*>(user);
  const size_t bytes = size * count;
  if (const long status = StatusOf(data, bytes); status > 0) {
    answer->PendingStatus = status;
    if (answer->StatusLineUs == 0) answer->StatusLineUs = CurrentMicroseconds();
    return bytes;
  }
  const bool blank = bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n');
  // An interim answer (100 Continue) is followed by the real one.
  if (blank && answer->PendingStatus >= 200) {
    answer->Status = answer->PendingStatus;
    return 0;  // the headers are in: the transfer ends here
  }
  return bytes;
}

// Not reached while the headers end the transfer; never reads a body.
size_t OnBody(char*, size_t, size_t, void*) {
  return 0;
}

}  // namespace

bool HttpGetOnce(const std::string& url, int32_t timeoutMs, int32_t& roundTripMs) {
  if (!HasWebScheme(url)) return false;
  std::string problem;
  const HttpLibrary* http = LoadHttpLibrary(problem);
  if (http == nullptr) return false;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(http->curl_easy_init(),
                                                             http->curl_easy_cleanup);
  if (!handle) return false;
  CURL* curl = handle.get();
  const long limitMs = timeoutMs > 0 ? static_cast<long>(timeoutMs) : 1L;
  ProbeAnswer answer;

  http->curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  http->curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  http->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  http->curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  http->curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy overrides http_proxy and the like from the environment.
  http->curl_easy_setopt(curl, CURLOPT_PROXY, "");
  http->curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  http->curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  http->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  http->curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limitMs);
  http->curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
  http->curl_easy_setopt(curl, CURLOPT_USERAGENT, "Pingard");
  http->curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  http->curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  http->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  http->curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);

  answer.StartUs = CurrentMicroseconds();
  const CURLcode result = http->curl_easy_perform(curl);
  long status = answer.Status;
  if (status == 0 && result == CURLE_OK) {
    http->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  }
  if (status <= 0 || status >= 500) return false;
  curl_off_t firstByteUs = 0;
  if (http->curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &firstByteUs) == CURLE_OK &&
      firstByteUs > 0) {
    roundTripMs = WholeMs(static_cast<uint64_t>(firstByteUs));
  } else {
    const uint64_t at = answer.StatusLineUs != 0 ? answer.StatusLineUs : CurrentMicroseconds();
    roundTripMs = WholeMs(at - answer.StartUs);
  }
  return true;
}

}  // namespace pingard
