// The http method on Windows, through WinHTTP: one request to Url, without
// redirects, proxies or the user's Windows logon, with the credentials sent
// only when the device asks for them (basic or digest).
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/url_parts.h"
#include "platform/wide_text.h"
#include "reset/http_request.h"
#include "reset/http_session.h"
#include "reset/internet_handle_win.h"
#include "reset/transcript.h"

namespace pingard {

namespace {

// comm.log keeps the start of the answer's body.
constexpr size_t kBodyKeptBytes = 4 * 1024;
// The longest wait between two looks at the budget and a stop request.
constexpr uint32_t kWatchMs = 50;

// The Url as comm.log shows it: without the user and password it may carry,
// with "/" for an empty path.
std::string ShownUrl(const std::string& url) {
  const std::string shown = UrlWithoutUserInfo(url);
  const size_t end = shown.find_first_of("/?#", shown.find("://") + 3);
  if (end == std::string::npos) return shown + "/";
  return shown[end] == '/' ? shown : shown.substr(0, end) + "/" + shown.substr(end);
}

// What the status callback and the watcher share with the request.
struct Exchange {
  // Tells an unreachable device from a silent one when time runs out. Atomic, as WinHTTP may call
  // OnStatus on a thread of its own.
  std::atomic<bool> Connected{false};
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  // The flag Perform registers also reports the start of a connection attempt, so the status is
  // checked. The context is the address of the Exchange.
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER && context != 0) {
    reinterpret_cast<Exchange*>(context)->Connected.store(true);
  }
}

std::wstring QueryHeader(HINTERNET request, DWORD what) {
  // The first call only asks for the size and leaves it in bytes; a missing header leaves 0.
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // On success bytes no longer counts the terminator: for "200" the first call asks for 8 bytes,
  // the second leaves 6, and the text is cut to 3 characters.
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

}  // namespace

HttpSession::HttpSession(const SessionContext& context, uint32_t budgetMs)
    : MethodSession(context, budgetMs) {}

HttpSession::~HttpSession() {
  // Called while this class's part of the object still exists, as a virtual call to Perform would
  // not reach it afterwards.
  StopAndWait();
}

MethodOutcome HttpSession::Perform() {
  const RestartSettings& restart = Restart();
  bool post = true;
  if (const std::string problem = CheckHttpRequest(restart, post); !problem.empty()) {
    return MethodOutcome::Failure(problem);
  }
  // A dry run asks with HEAD beside the Url, never the Url itself.
  const std::string url = DryRun ? DryRunUrl(restart.Url) : restart.Url;
  const wchar_t* verb = DryRun ? L"HEAD" : post ? L"POST" : L"GET";
  if (!restart.TlsFingerprint.empty()) {
    // WinHTTP offers the device's certificate only once the request is on its
    // way; a fingerprint could not be compared before anything is sent.
    return MethodOutcome::Failure("TlsFingerprint is not supported in this build");
  }

  std::wstring wideUrl = WideFromUtf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = static_cast<DWORD>(-1);
  parts.dwPasswordLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts) ||
      parts.dwHostNameLength == 0) {
    return MethodOutcome::Failure("Url cannot be read");
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty() || target[0] != L'/') target.insert(0, L"/");
  const std::string urlUser =
      Utf8FromWide(std::wstring(parts.lpszUserName, parts.dwUserNameLength));
  const std::string urlPassword =
      Utf8FromWide(std::wstring(parts.lpszPassword, parts.dwPasswordLength));
  const std::string user = restart.User.empty() ? urlUser : restart.User;
  const std::string password = restart.User.empty() ? urlPassword : restart.Password;
  // The passwords in every form, and the Authorization value of a basic
  // login (with the Url's credentials as they are and decoded).
  std::vector<std::string> secrets = SecretForms({restart.Password, urlPassword});
  if (!password.empty()) {
    secrets.push_back(BasicCredentials(user, password));
    secrets.push_back(BasicCredentials(UrlDecoded(user), UrlDecoded(password)));
  }
  auto record = [&secrets](const std::string& text, PieceCuts cuts = {}) {
    WriteTranscript(MaskSecrets(text, secrets, cuts));
  };
  record(std::string(DryRun ? "HEAD " : post ? "POST " : "GET ") + ShownUrl(url));
  const std::string hostText = Utf8FromWide(host);

  InternetHandle session(::WinHttpOpen(L"Pingard", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.Get() == nullptr) return MethodOutcome::Failure("cannot start a request");
  const int budgetLeft = static_cast<int>(std::max<uint32_t>(BudgetLeftMs(), 1));
  ::WinHttpSetTimeouts(session.Get(), budgetLeft, budgetLeft, budgetLeft, budgetLeft);
  InternetHandle connection(::WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
  if (connection.Get() == nullptr) return MethodOutcome::CannotConnect(hostText);
  // The request handle is closed by whoever comes first: the request when it
  // is done, or the watcher when the budget is spent or a stop comes, which
  // makes a call blocked in it return.
  std::mutex requestMutex;
  const HINTERNET request =
      ::WinHttpOpenRequest(connection.Get(), verb, target.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (request == nullptr) return MethodOutcome::Failure("cannot start a request");
  Exchange exchange;
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  DWORD noLogon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  ::WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &noLogon, sizeof noLogon);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&exchange);
  ::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  ::WinHttpSetStatusCallback(request, OnStatus, WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0);

  std::atomic<bool> done{false};
  bool closed = false;  // guarded by requestMutex
  std::atomic<bool> cutOff{false};
  std::thread watcher([&] {
    while (!done.load() && !Terminated() && BudgetLeftMs() > 0) {
      Pause(std::min(kWatchMs, BudgetLeftMs()));
    }
    std::lock_guard<std::mutex> lock(requestMutex);
    if (!closed) {
      cutOff.store(true);
      closed = true;
      ::WinHttpCloseHandle(request);
    }
  });
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(requestMutex);
      done.store(true);
      if (!closed) ::WinHttpCloseHandle(request);
      closed = true;
    }
    watcher.join();
  };

  std::wstring headers;
  if (!restart.ContentType.empty() && !DryRun) {
    headers = L"Content-Type: " + WideFromUtf8(restart.ContentType) + L"\r\n";
  }
  const std::string body = post && !DryRun ? restart.Body : std::string();
  DWORD status = 0;
  DWORD error = ERROR_SUCCESS;
  bool triedCredentials = false;
  std::string kept;
  std::string statusLine;
  for (;;) {
    const bool sent =
        ::WinHttpSendRequest(
            request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
            static_cast<DWORD>(headers.size()),
            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) &&
        ::WinHttpReceiveResponse(request, nullptr);
    if (!sent) {
      error = ::GetLastError();
      break;
    }
    const std::wstring version = QueryHeader(request, WINHTTP_QUERY_VERSION);
    const std::wstring code = QueryHeader(request, WINHTTP_QUERY_STATUS_CODE);
    const std::wstring text = QueryHeader(request, WINHTTP_QUERY_STATUS_TEXT);
    statusLine = Utf8FromWide(version + L" " + code + (text.empty() ? L"" : L" " + text));
    record(statusLine);
    status = static_cast<DWORD>(std::wcstoul(code.c_str(), nullptr, 10));
    // The device asks for credentials: basic or digest, once.
    DWORD supported = 0;
    DWORD first = 0;
    DWORD authTarget = 0;
    if (status == 401 && !user.empty() && !triedCredentials &&
        ::WinHttpQueryAuthSchemes(request, &supported, &first, &authTarget) &&
        (supported & (WINHTTP_AUTH_SCHEME_BASIC | WINHTTP_AUTH_SCHEME_DIGEST)) != 0) {
      triedCredentials = true;
      const DWORD chosen = (supported & WINHTTP_AUTH_SCHEME_DIGEST) != 0
                               ? WINHTTP_AUTH_SCHEME_DIGEST
                               : WINHTTP_AUTH_SCHEME_BASIC;
      ::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, chosen,
                              WideFromUtf8(user).c_str(), WideFromUtf8(password).c_str(), nullptr);
      // The challenge's body is read and dropped before the next try.
      char drop[4096];
      DWORD got = 0;
      while (::WinHttpReadData(request, drop, sizeof drop, &got) && got != 0) {
      }
      continue;
    }
    char buffer[4096];
    DWORD got = 0;
    while (kept.size() < kBodyKeptBytes &&
           ::WinHttpReadData(request, buffer, sizeof buffer, &got) && got != 0) {
      kept.append(buffer, std::min<size_t>(got, kBodyKeptBytes - kept.size()));
    }
    break;
  }
  finish();
  // The body ends at a cut when it filled what is kept (more may have come)
  // or the request broke off.
  PieceCuts bodyCuts;
  bodyCuts.After = kept.size() >= kBodyKeptBytes || error != ERROR_SUCCESS || cutOff.load();
  if (!kept.empty()) record(kept, bodyCuts);

  if (error == ERROR_SUCCESS) {
    if (DryRun) {
      if (DryRunStatusPasses(static_cast<long>(status))) return MethodOutcome::Success();
      DeviceSaid = statusLine;
      return MethodOutcome::Failure("status " + std::to_string(status));
    }
    if (status >= 200 && status < 400) return MethodOutcome::Success();
    return MethodOutcome::Failure("status " + std::to_string(status));
  }
  const bool connected = exchange.Connected.load();
  if (cutOff.load()) {
    if (Terminated()) return MethodOutcome::Failure("stopped");
    if (!connected) return MethodOutcome::CannotConnect(hostText);
    const std::string reason = "no answer within " + BudgetText();
    record(reason);
    return MethodOutcome::Failure(reason);
  }
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
      record("cannot connect (WinHTTP error " + std::to_string(error) + ")");
      return MethodOutcome::CannotConnect(hostText);
    case ERROR_WINHTTP_TIMEOUT:
      if (!connected) {
        record("connection timed out");
        return MethodOutcome::CannotConnect(hostText);
      }
      record("no answer within " + BudgetText());
      return MethodOutcome::Failure("no answer within " + BudgetText());
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      record("certificate not trusted");
      return MethodOutcome::Failure("certificate not trusted");
    default: {
      const std::string reason = "request failed (WinHTTP error " + std::to_string(error) + ")";
      record(reason);
      return MethodOutcome::Failure(reason);
    }
  }
}

}  // namespace pingard
