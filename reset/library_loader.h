// libssh, libcurl and OpenSSL are loaded when the first session of a method
// that needs them runs, not when a program starts: a user of the telnet method
// never maps them (libcurl alone brings some thirty libraries along). Each
// library is loaded at most once per process and stays loaded; its functions
// are called through a table typed from the library's own declarations.
#pragma once

// Calls go through pointers, which curl's type-checking macros do not accept.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string>

namespace pingard {

// The sonames the programs are built against.
inline constexpr const char* kSshLibraryName = "libssh.so.4";
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";
inline constexpr const char* kSslLibraryName = "libssl.so.3";
inline constexpr const char* kCryptoLibraryName = "libcrypto.so.3";

// The functions called, one X(name) each.
// clang-format off
#define PINGARD_SSH_FUNCTIONS(X)  \
  X(ssh_channel_free)             \
  X(ssh_channel_get_exit_status)  \
  X(ssh_channel_is_closed)        \
  X(ssh_channel_is_eof)           \
  X(ssh_channel_new)              \
  X(ssh_channel_open_session)     \
  X(ssh_channel_read_nonblocking) \
  X(ssh_channel_request_exec)     \
  X(ssh_clean_pubkey_hash)        \
  X(ssh_connect)                  \
  X(ssh_disconnect)               \
  X(ssh_free)                     \
  X(ssh_get_error)                \
  X(ssh_get_fd)                   \
  X(ssh_get_fingerprint_hash)     \
  X(ssh_get_publickey_hash)       \
  X(ssh_get_server_publickey)     \
  X(ssh_is_connected)             \
  X(ssh_key_free)                 \
  X(ssh_new)                      \
  X(ssh_options_set)              \
  X(ssh_pki_import_privkey_file)  \
  X(ssh_set_blocking)             \
  X(ssh_string_free_char)         \
  X(ssh_userauth_none)            \
  X(ssh_userauth_password)        \
  X(ssh_userauth_publickey)
#define PINGARD_CURL_FUNCTIONS(X) \
  X(curl_easy_cleanup)            \
  X(curl_easy_getinfo)            \
  X(curl_easy_init)               \
  X(curl_easy_perform)            \
  X(curl_easy_setopt)             \
  X(curl_easy_strerror)           \
  X(curl_free)                    \
  X(curl_global_init)             \
  X(curl_slist_append)            \
  X(curl_slist_free_all)          \
  X(curl_url)                     \
  X(curl_url_cleanup)             \
  X(curl_url_get)                 \
  X(curl_url_set)
#define PINGARD_SSL_FUNCTIONS(X)      \
  X(SSL_CTX_set_cert_verify_callback) \
  X(SSL_CTX_set_verify)
#define PINGARD_CRYPTO_FUNCTIONS(X) \
  X(EVP_sha256)                     \
  X(X509_STORE_CTX_get0_cert)       \
  X(X509_STORE_CTX_set_error)       \
  X(X509_digest)
// clang-format on

#define PINGARD_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;

// The libssh functions the ssh method calls.
struct SshLibrary {
  PINGARD_SSH_FUNCTIONS(PINGARD_FUNCTION_POINTER)
};

// The libcurl functions the http method calls, and the OpenSSL functions its
// certificate check calls inside libcurl's TLS context.
struct HttpLibrary {
  PINGARD_CURL_FUNCTIONS(PINGARD_FUNCTION_POINTER)
  PINGARD_SSL_FUNCTIONS(PINGARD_FUNCTION_POINTER)
  PINGARD_CRYPTO_FUNCTIONS(PINGARD_FUNCTION_POINTER)
};

#undef PINGARD_FUNCTION_POINTER

// The table, loaded on the first call; nullptr when a library or one of its
// functions is missing, with problem set to a short reason ("cannot load
// libssh.so.4"). Later calls give the first call's answer. Thread-safe.
const SshLibrary* LoadSshLibrary(std::string& problem);

// As LoadSshLibrary; curl_global_init has run once before the table is given out.
const HttpLibrary* LoadHttpLibrary(std::string& problem);

}  // namespace pingard
