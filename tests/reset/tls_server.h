// openssl s_server with a self-signed certificate on loopback: an HTTPS
// peer whose certificate no system trusts (-www answers every GET with 200).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/lab/lab.h"

namespace pingard::resettest {

class TlsServer {
 public:
  TlsServer() {
    cert_ = dir_.File("cert.pem");
    const std::string key = dir_.File("key.pem");
    testlab::RunOrThrow({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                         "-out", cert_, "-days", "2", "-subj", "/CN=lab-device"});
    port_ = testlab::FreeLoopbackPort();
    testlab::StartOptions start;
    start.LogPath = dir_.File("s_server.log");
    processes_.Start({"openssl", "s_server", "-quiet", "-accept",
                      "127.0.0.1:" + std::to_string(port_), "-cert", cert_, "-key", key, "-www"},
                     start);
    if (!testlab::WaitForTcpListener(port_, 5000)) ADD_FAILURE() << "s_server does not listen";
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  uint16_t Port() const { return port_; }
  // "AB:CD:..." as openssl shows it.
  std::string Fingerprint() const {
    const std::string out =
        testlab::RunOrThrow({"openssl", "x509", "-in", cert_, "-noout", "-fingerprint", "-sha256"});
    std::string value = out.substr(out.find('=') + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }

 private:
  testlab::TempDirectory dir_;
  testlab::ProcessSet processes_;
  std::string cert_;
  uint16_t port_ = 0;
};

}  // namespace pingard::resettest
