#include "reset/http_session.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "reset/http_request.h"
#include "reset/library_loader.h"
#include "reset/transcript.h"

namespace pingard {

namespace {

// The libcurl and OpenSSL table; only called once Perform has loaded it.
const HttpLibrary& Http() {
  std::string problem;
  return *LoadHttpLibrary(problem);
}

// comm.log keeps the start of the answer's body.
constexpr size_t kBodyKeptBytes = 4 * 1024;

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal, as compare takes only the characters there
  // are.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The fingerprint as lower-case hex without separators; empty when it is not
// 64 hex digits (colons and blanks between them allowed).
std::string NormalFingerprint(const std::string& text) {
  std::string hex;
  for (const char c : text) {
    if (c == ':' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // A SHA256 is 32 bytes, so 64 digits; "AB:CD" gives just "abcd" and is refused. Lower case
  // matters, as CheckLeafFingerprint compares the text exactly.
  return hex.size() == 64 ? hex : std::string();
}

// The parts of the Url the session needs: the host, and the Url without the
// user and password it may carry (as comm.log shows it).
struct UrlParts {
  std::string Host;
  std::string Shown;
  std::string User;  // as the Url has them (URL-encoded)
  std::string Password;
  bool Valid = false;
};

UrlParts ParseUrl(const std::string& url) {
  UrlParts parts;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(Http().curl_url(),
                                                             Http().curl_url_cleanup);
  if (!handle || Http().curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return parts;
  }
  auto get = [&handle](CURLUPart part, std::string& into) {
    char* text = nullptr;
    if (Http().curl_url_get(handle.get(), part, &text, 0) != CURLUE_OK) return false;
    into = text;
    Http().curl_free(text);
    return true;
  };
  if (!get(CURLUPART_HOST, parts.Host)) return parts;
  get(CURLUPART_USER, parts.User);
  get(CURLUPART_PASSWORD, parts.Password);
  Http().curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
  Http().curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
  parts.Valid = get(CURLUPART_URL, parts.Shown);
  return parts;
}

// What of the credentials a device may send back: the passwords in every
// form (the Url's is URL-encoded there and decoded before it is used), and
// the Authorization value of a basic login with either pair of credentials.
std::vector<std::string> HttpSecretForms(const RestartSettings& restart, const UrlParts& parts) {
  std::vector<std::string> secrets = SecretForms({restart.Password, parts.Password});
  if (!restart.Password.empty()) {
    secrets.push_back(BasicCredentials(restart.User, restart.Password));
  }
  if (!parts.Password.empty()) {
    secrets.push_back(BasicCredentials(UrlDecoded(parts.User), UrlDecoded(parts.Password)));
  }
  return secrets;
}

// What the callbacks of one request share with the session.
struct Exchange {
  const HttpSession* Session = nullptr;
  std::vector<std::string> StatusLines;
  bool NextIsStatus = true;
  std::string Body;
  bool BodyCut = false;     // more came than Body keeps
  std::string Fingerprint;  // normal form; empty: the chain is verified as usual
  bool FingerprintMismatch = false;
};

// The data is not null-terminated, hence the explicit length. Returning anything but the byte
// count makes curl fail the transfer, so lines that are not kept are counted too.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Every answer (an authentication challenge, then the real one) starts with
  // its status line and ends with an empty line.
  if (exchange->NextIsStatus && StartsWith(line, "HTTP/")) {
    exchange->StatusLines.push_back(line);
    exchange->NextIsStatus = false;
  }
  if (line.empty()) exchange->NextIsStatus = true;
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  const size_t room = kBodyKeptBytes - exchange->Body.size();
  if (bytes > room) exchange->BodyCut = true;
  exchange->Body.append(data, std::min(bytes, room));
  return bytes;
}

// The leaf certificate must have the configured SHA256; the chain and the
// host name are not looked at.
int CheckLeafFingerprint(X509_STORE_CTX* store, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  X509* leaf = Http().X509_STORE_CTX_get0_cert(store);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A missing certificate or a failed digest counts as a mismatch, so the handshake is refused
  // here as well.
  if (!leaf || Http().X509_digest(leaf, Http().EVP_sha256(), digest, &length) != 1) {
    exchange->FingerprintMismatch = true;
    return 0;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xa7 becomes "a7", the form NormalFingerprint gives.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  if (hex != exchange->Fingerprint) {
    exchange->FingerprintMismatch = true;
    Http().X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
  }
  return 1;
}

CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  // Perform switches curl's own verification off, which would let OpenSSL go on after a failed
  // check. Peer verification is put back so that a 0 from CheckLeafFingerprint ends the handshake.
  Http().SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  Http().SSL_CTX_set_cert_verify_callback(context, CheckLeafFingerprint, user);
  return CURLE_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A value other than 0 makes curl give up with CURLE_ABORTED_BY_CALLBACK, which Perform reports
  // as "stopped".
  return static_cast<Exchange*>(user)->Session->Terminated() ? 1 : 0;
}

}  // namespace

HttpSession::HttpSession(const SessionContext& context, uint32_t budgetMs)
    : MethodSession(context, budgetMs) {}

HttpSession::~HttpSession() {
  // Called here and not left to the base destructor: once this destructor has ended, a virtual
  // call to Perform no longer reaches this class.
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
  Exchange exchange;
  exchange.Session = this;
  if (!restart.TlsFingerprint.empty()) {
    exchange.Fingerprint = NormalFingerprint(restart.TlsFingerprint);
    if (exchange.Fingerprint.empty()) {
      return MethodOutcome::Failure("TlsFingerprint must be 64 hex digits");
    }
  }
  {
    std::string problem;
    if (!LoadHttpLibrary(problem)) return MethodOutcome::Failure(problem);
  }
  const UrlParts parts = ParseUrl(url);
  if (!parts.Valid) return MethodOutcome::Failure("Url cannot be read");
  const std::vector<std::string> secrets = HttpSecretForms(restart, parts);
  auto record = [&secrets](const std::string& text, PieceCuts cuts = {}) {
    WriteTranscript(MaskSecrets(text, secrets, cuts));
  };
  record(std::string(DryRun ? "HEAD " : post ? "POST " : "GET ") + parts.Shown);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(Http().curl_easy_init(),
                                                             Http().curl_easy_cleanup);
  if (!handle) return MethodOutcome::Failure("cannot start a request");
  CURL* curl = handle.get();
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                      Http().curl_slist_free_all);
  if (!restart.ContentType.empty()) {
    headers.reset(
        Http().curl_slist_append(nullptr, ("Content-Type: " + restart.ContentType).c_str()));
  }
  const long budgetLeft = static_cast<long>(std::max<uint32_t>(BudgetLeftMs(), 1));
  char error[CURL_ERROR_SIZE] = {};

  Http().curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  Http().curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  Http().curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Http().curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  Http().curl_easy_setopt(curl, CURLOPT_PROXY, "");
  Http().curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  Http().curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  Http().curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  Http().curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, budgetLeft);
  Http().curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, budgetLeft);
  Http().curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  Http().curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  Http().curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  Http().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  Http().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  Http().curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  Http().curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Http().curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  if (DryRun) {
    Http().curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (post) {
    Http().curl_easy_setopt(curl, CURLOPT_POST, 1L);
    Http().curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(restart.Body.size()));
    Http().curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, restart.Body.c_str());
  } else {
    Http().curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  if (headers && !DryRun) Http().curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (!restart.User.empty()) {
    Http().curl_easy_setopt(curl, CURLOPT_HTTPAUTH,
                            static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    Http().curl_easy_setopt(curl, CURLOPT_USERNAME, restart.User.c_str());
    Http().curl_easy_setopt(curl, CURLOPT_PASSWORD, restart.Password.c_str());
  }
  if (!exchange.Fingerprint.empty()) {
    // The device's own certificate, compared before anything is sent.
    Http().curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    Http().curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    if (Http().curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, OnSslContext) != CURLE_OK) {
      return MethodOutcome::Failure("TlsFingerprint needs libcurl built with OpenSSL");
    }
    Http().curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &exchange);
  }

  const CURLcode result = Http().curl_easy_perform(curl);
  for (const std::string& line : exchange.StatusLines) record(line);
  // The body ends at a cut when more came than is kept, or when the transfer
  // broke off (the budget, a stop, a device that went away).
  PieceCuts bodyCuts;
  bodyCuts.After = exchange.BodyCut || result != CURLE_OK;
  if (!exchange.Body.empty()) record(exchange.Body, bodyCuts);

  if (result == CURLE_OK) {
    long status = 0;
    Http().curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (DryRun) {
      if (DryRunStatusPasses(status)) return MethodOutcome::Success();
      if (!exchange.StatusLines.empty()) DeviceSaid = exchange.StatusLines.back();
      return MethodOutcome::Failure("status " + std::to_string(status));
    }
    if (status >= 200 && status < 400) return MethodOutcome::Success();
    return MethodOutcome::Failure("status " + std::to_string(status));
  }
  curl_off_t connectedUs = 0;
  Http().curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectedUs);
  std::string reason;
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      record(error[0] ? error : Http().curl_easy_strerror(result));
      return MethodOutcome::CannotConnect(parts.Host);
    case CURLE_OPERATION_TIMEDOUT:
      if (connectedUs == 0) {
        record(error[0] ? error : Http().curl_easy_strerror(result));
        return MethodOutcome::CannotConnect(parts.Host);
      }
      reason = "no answer within " + BudgetText();
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      reason = "stopped";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      reason = exchange.FingerprintMismatch ? "certificate fingerprint mismatch"
                                            : "certificate not trusted";
      break;
    default:
      reason = exchange.FingerprintMismatch ? "certificate fingerprint mismatch"
                                            : LowerAscii(Http().curl_easy_strerror(result));
      break;
  }
  record(error[0] ? std::string(error) : reason);
  return MethodOutcome::Failure(reason);
}

}  // namespace pingard
