// The http check on Windows, through WinHTTP: one GET without proxy,
// redirects, cookies or the user's Windows logon, ended once the answer's
// headers are in (the body is never read).
#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <string>

#include "net/ticks.h"
#include "platform/wide_text.h"
#include "reset/http_probe.h"
#include "reset/http_request.h"
#include "reset/internet_handle_win.h"

namespace pingard {

bool HttpGetOnce(const std::string& url, int32_t timeoutMs, int32_t& roundTripMs) {
  if (!HasWebScheme(url)) return false;
  const int limitMs = timeoutMs > 0 ? timeoutMs : 1;
  const std::wstring wideUrl = WideFromUtf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts) ||
      parts.dwHostNameLength == 0) {
    return false;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty() || target[0] != L'/') target.insert(0, L"/");

  const uint64_t startUs = CurrentMicroseconds();
  InternetHandle session(::WinHttpOpen(L"Pingard", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.Get() == nullptr) return false;
  // Resolving and connecting each within the time-out; what is left of it
  // after the request went out is the wait for the answer.
  ::WinHttpSetTimeouts(session.Get(), limitMs, limitMs, limitMs, limitMs);
  InternetHandle connection(::WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
  if (connection.Get() == nullptr) return false;
  InternetHandle request(
      ::WinHttpOpenRequest(connection.Get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (request.Get() == nullptr) return false;
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                     sizeof noRedirects);
  DWORD noLogon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &noLogon, sizeof noLogon);

  // Some WinHTTPs read the answer's headers within the send already.
  DWORD waitMs = static_cast<DWORD>(limitMs);
  ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &waitMs,
                     sizeof waitMs);
  const uint64_t sentUs = CurrentMicroseconds();
  if (!::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return false;
  }
  // At least a moment: headers that came within the send are taken at once.
  const uint64_t spentMs = (CurrentMicroseconds() - startUs) / 1000u;
  DWORD leftMs = spentMs + 1 >= static_cast<uint64_t>(limitMs)
                     ? 1
                     : static_cast<DWORD>(static_cast<uint64_t>(limitMs) - spentMs);
  ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &leftMs,
                     sizeof leftMs);
  ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &leftMs, sizeof leftMs);
  if (!::WinHttpReceiveResponse(request.Get(), nullptr)) return false;
  const uint64_t headersUs = CurrentMicroseconds();

  DWORD status = 0;
  DWORD bytes = sizeof status;
  if (!::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  if (status == 0 || status >= 500) return false;
  roundTripMs = WholeMs(headersUs - sentUs);
  return true;
}

}  // namespace pingard
